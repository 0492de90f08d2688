#pragma once

#include "shared/ui/Messages.h"

namespace tolvane {

// Tolvane's pages name the kit's messages unqualified.
using ui::FindForm;
using ui::Forms;
using ui::IsAppMessage;
using ui::kTextsChangedMessage;
using ui::RegisterForm;
using ui::SendToAllForms;
using ui::SendToForm;
using ui::TAppMessage;
using ui::WM_APP;

// wParam 0: the download icon, 1: the software-update icon; lParam 1 shows it, 0 hides it
inline constexpr QEvent::Type kTopIconsMessage = QEvent::Type(WM_APP + 5);
// Between a host page and an embedded device panel; wParam is the device (a TSensor*), or 0.
inline constexpr int WM_SHOW_DEVICE = WM_APP + 2; // show that device; 0 lets go of any device
inline constexpr int WM_LOAD_DEVICE = WM_APP + 3; // fill the fields from the device's settings
inline constexpr int WM_SAVE_DEVICE = WM_APP + 4; // write the fields into the edited copy
inline constexpr QEvent::Type kShowDeviceMessage = QEvent::Type(WM_SHOW_DEVICE);
inline constexpr QEvent::Type kLoadDeviceMessage = QEvent::Type(WM_LOAD_DEVICE);
inline constexpr QEvent::Type kSaveDeviceMessage = QEvent::Type(WM_SAVE_DEVICE);

} // namespace tolvane
