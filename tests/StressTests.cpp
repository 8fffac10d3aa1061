// Everything a host may do at once: the audio thread processes while other threads
// automate every parameter, read the analysis values and save and restore state, and
// the message thread opens and closes editors. Run under ThreadSanitizer by CI; the
// duration comes from CORVALISK_STRESS_SECONDS (default 2).

#include "tests/AudioThread.h"
#include "tests/TestSupport.h"
#include "tools/host/MessageLoop.h"

#include <thread>

using namespace corvalisk::test;

TEST (Stress, AudioAutomationStateAndEditorsTogether)
{
    const auto seconds = juce::SystemStats::getEnvironmentVariable ("CORVALISK_STRESS_SECONDS", "2").getDoubleValue();
    CorvaliskAudioProcessor processor;
    prepare (processor, 48000.0, 2, 256);

    std::atomic<bool> running { true }, analysisNotFinite { false };
    std::atomic<long> parameterChanges { 0 }, analysisReads { 0 }, stateRoundTrips { 0 };
    auto audio = std::make_unique<AudioThread> (processor);

    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back (
            [&, t]
            {
                juce::Random random (10 + t);
                const auto& parameters = processor.getParameters();
                while (running)
                {
                    auto* parameter = parameters[random.nextInt (parameters.size())];
                    parameter->beginChangeGesture();
                    parameter->setValueNotifyingHost (random.nextFloat());
                    parameter->endChangeGesture();
                    ++parameterChanges;
                }
            });

    threads.emplace_back (
        [&]
        {
            while (running)
            {
                for (const auto value : processor.getAnalysisValues().inOrder)
                    if (! std::isfinite (value))
                        analysisNotFinite = true;
                ++analysisReads;
                std::this_thread::yield();
            }
        });

    threads.emplace_back (
        [&]
        {
            while (running)
            {
                juce::MemoryBlock state;
                processor.getStateInformation (state);
                processor.setStateInformation (state.getData(), (int) state.getSize());
                ++stateRoundTrips;
            }
        });

    long editors = 0;
    const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        corvalisk::runMessagesFor (50);
        editor->createComponentSnapshot (editor->getLocalBounds());
        ++editors;
    }

    running = false;
    for (auto& thread : threads)
        thread.join();
    const auto blocks = audio->blocks();
    const auto bounded = audio->outputStayedBounded();
    audio.reset();

    EXPECT_TRUE (bounded);
    EXPECT_FALSE (analysisNotFinite);
    EXPECT_GT (blocks, 0);
    EXPECT_GT (stateRoundTrips, 0);
    std::cout << "stress: " << blocks << " blocks, " << parameterChanges << " parameter changes, " << analysisReads
              << " analysis reads, " << stateRoundTrips << " state round trips, " << editors << " editors\n";
}
