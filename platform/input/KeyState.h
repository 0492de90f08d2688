#pragma once

// Which Shift key is held: Qt reports both Shift keys alike, so the left one is followed by its native scan code
// through an application event filter. Main thread.
namespace platform {

// Installs the filter on the running application (once; later calls do nothing).
void FollowLeftShift();
// The left Shift key is held down; false after the application lost the focus.
bool LeftShiftDown();
// Tests press and release the key here.
void SetLeftShiftDown(bool down);

} // namespace platform
