#pragma once

// The device lists of Pelorn's pages: one item per project device in the style "ListItemDeviceStyle", ordered by
// the devices' padded address texts, with the communication icon of the device.

#include <QString>

namespace ui {
class ListBox;
class ListBoxItem;
}

namespace pelorn {

class TDevice;

// A device in a list (78 high): "model" (the model text), "address" (the plain address text), "name" and
// "commstatus" (the communication icon, hidden until the device was polled).
inline const QString kDeviceItemStyle = QStringLiteral("ListItemDeviceStyle");

// Declares the item style for the whole program (once; TPage's constructor does it).
void DeclareDeviceItemStyle();

// A new item of list for device, appended: tag the device, text the address text (padded or plain), bindings
// "model", "address" and "name".
ui::ListBoxItem* CreateDeviceItem(ui::ListBox* list, TDevice* device, bool paddedText);
// The item's "name" binding: the device's name on one line, each line break a space (a name read from a project
// may hold them, and the row has room for one line), cut with "\u2026" to the row and whole in the item's hint.
void SetDeviceItemName(ui::ListBoxItem* item, const QString& name);
// The device an item of such a list carries.
TDevice* DeviceOfItem(const ui::ListBoxItem* item);
// The item's communication icon follows its device's communication status.
void UpdateDeviceItem(ui::ListBoxItem* item);
// Moves the item to its place by CompareDevicesByAddress: before the first other item whose device orders at or
// after its own, so an item goes in front of equal addresses.
void PlaceDeviceItem(ui::ListBoxItem* item);

} // namespace pelorn
