#pragma once
// Whether the desktop's window manager can put a window into full screen: it
// announces itself on the root window (_NET_SUPPORTING_WM_CHECK) and lists
// _NET_WM_STATE_FULLSCREEN among the hints it supports. On a bare X server
// (no window manager, as under Xvfb) a window asked for full screen keeps its
// size and place, so the interface has to make its full screen itself.
// Main thread only.

#include <optional>

namespace cdk {

bool windowManagerCanFullScreen();
// Tests: a fixed answer; nullopt asks the X server again.
void setWindowManagerCanFullScreenForTesting(std::optional<bool> answer);

}  // namespace cdk
