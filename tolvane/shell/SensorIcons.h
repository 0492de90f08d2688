#pragma once

namespace ui {
class ListBoxItem;
}

namespace tolvane {

// The two live icons of a device list entry whose Tag is a TSensor: "commstatus" (communication) and
// "breakerstate" (breaker state). Reads only what the communication thread keeps current; takes no lock. A style
// is applied only when it changes, and a selected entry's changed icon takes the selected look. Returns how many
// icon styles it applied.
int UpdateSensorIcons(ui::ListBoxItem& item);

} // namespace tolvane
