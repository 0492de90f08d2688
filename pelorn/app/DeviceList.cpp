/*
 * Builds and keeps the device rows of list boxes. Each item carries its TDevice as its tag and
 * shows model, address and one-line name bindings, plus an icon that UpdateDeviceItem refreshes
 * from the device's communication status. DeclareDeviceItemStyle registers the item style once,
 * before any item uses it. PlaceDeviceItem keeps rows ordered by CompareDevicesByAddress, reading
 * each row's device back through DeviceOfItem.
 */
#include "pelorn/app/DeviceList.h"

#include "pelorn/field/Device.h"
#include "shared/ui/ListBox.h"

#include <array>

namespace pelorn {

namespace {

using ui::PartKind;
using ui::StylePart;

// The parts of the item style in declaration order: three text parts stacked in the left column,
// then the single Icon part at the right.
constexpr std::array kDeviceItem = {
    StylePart{u"model", PartKind::Text, u"", 14, 6, 240, 26, 16, true},
    StylePart{u"address", PartKind::Text, u"", 14, 32, 240, 20, 13, false},
    StylePart{u"name", PartKind::Text, u"", 14, 52, 240, 22, 13, false},
    StylePart{u"commstatus", PartKind::Icon, u"", 270, 28, 22, 22, 0, false, 0, u"", false},
};

const ui::StyleDecl kStyles[] = {{u"ListItemDeviceStyle", kDeviceItem.data(), kDeviceItem.size()}};

} // namespace

void DeclareDeviceItemStyle()
{
    // The static's initializer runs once per program, so repeated calls (one per page constructor)
    // declare the styles a single time.
    static const bool declared = [] {
        ui::DeclareStyles(kStyles, std::size(kStyles));
        return true;
    }();
    (void)declared;
}

ui::ListBoxItem* CreateDeviceItem(ui::ListBox* list, TDevice* device, bool paddedText)
{
    auto* item = new ui::ListBoxItem(list);
    item->SetText(device->GetAddressText(paddedText));
    // The tag is what DeviceOfItem and the ordering comparator read back, so an item without it
    // has no device.
    ui::SetTagObject(item, device);
    item->SetStyleName(kDeviceItemStyle);
    // The product name a meter reports is as long as it says.
    item->SetFittedBinding(QStringLiteral("model"), device->GetModelName());
    item->SetBinding(QStringLiteral("address"), device->GetAddressText(false));
    // The name goes through SetDeviceItemName, so a new item already shows its name on one line.
    SetDeviceItemName(item, device->Name);
    return item;
}

void SetDeviceItemName(ui::ListBoxItem* item, const QString& name)
{
    QString line = name;
    // CRLF pairs are replaced first so that one break becomes one space, not two; for example
    // "A\r\nB" gives "A B", and a lone "\n" or "\r" is handled by the loop.
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (QChar& c : line)
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    item->SetFittedBinding(QStringLiteral("name"), line);
}

TDevice* DeviceOfItem(const ui::ListBoxItem* item)
{
    // A null item gives a null device; otherwise the tag set by CreateDeviceItem is read back as
    // the device.
    return item ? reinterpret_cast<TDevice*>(ui::Tag(item)) : nullptr;
}

void UpdateDeviceItem(ui::ListBoxItem* item)
{
    // Items without a device are left unchanged; the status is read relaxed because only its
    // current value is shown.
    if (const TDevice* device = DeviceOfItem(item))
        ui::ShowCommStatus(item, device->CommStatus.load(std::memory_order_relaxed));
}

void PlaceDeviceItem(ui::ListBoxItem* item)
{
    ui::PlaceInOrder(item, [](const ui::ListBoxItem* a, const ui::ListBoxItem* b) {
        return CompareDevicesByAddress(DeviceOfItem(a), DeviceOfItem(b));
    });
}

} // namespace pelorn
