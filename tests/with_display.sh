#!/usr/bin/env bash
# Runs a command on a fresh virtual display. JUCE 7 only looks up (never creates) the
# window-manager atoms it sets on its windows; a bare Xvfb has none, and setting a
# property named by a missing atom kills the client. A desktop's window manager creates
# them; here they are interned up front, on a server that keeps them (-noreset).
set -euo pipefail
if [ -z "${CORVALISK_DISPLAY_READY:-}" ]; then
    exec env CORVALISK_DISPLAY_READY=1 xvfb-run -a -s "-noreset -screen 0 2560x1600x24" "$0" "$@"
fi
for atom in WM_PROTOCOLS WM_DELETE_WINDOW WM_TAKE_FOCUS WM_CHANGE_STATE WM_STATE _NET_WM_PING _NET_WM_STATE \
    _NET_WM_STATE_HIDDEN _NET_WM_STATE_FULLSCREEN _NET_WM_STATE_SKIP_TASKBAR _NET_WM_STATE_ABOVE \
    _NET_WM_WINDOW_TYPE _NET_WM_WINDOW_TYPE_NORMAL _NET_WM_WINDOW_TYPE_COMBO _NET_WM_ALLOWED_ACTIONS \
    _NET_WM_ACTION_RESIZE _NET_WM_ACTION_FULLSCREEN _NET_WM_ACTION_MINIMIZE _NET_WM_ACTION_CLOSE \
    _NET_FRAME_EXTENTS _NET_WORKAREA _MOTIF_WM_HINTS; do
    xprop -root -f CORVALISK_ATOM 32a -set CORVALISK_ATOM "$atom"
done
xprop -root -remove CORVALISK_ATOM
"$@"
