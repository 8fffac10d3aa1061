#pragma once

namespace corvalisk
{

/** Runs the framework's messages on the message thread for a while (timers, repaints, a hosted
    plug-in's calls). The framework is built without modal loops, as the plug-in needs it, so the
    tools and the tests run its loop through this. */
void runMessagesFor (int milliseconds);

} // namespace corvalisk
