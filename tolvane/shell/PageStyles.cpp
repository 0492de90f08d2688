/*
 * Defines constant tables of named parts for Tolvane's list-item styles and styled panels. It
 * gathers them into one table of style declarations and hands that table to the kit once per
 * process. Each part names a binding that code can later look up, together with its kind and its
 * place in the item. A part whose third field names another part, as with the sensor's function
 * icons, is positioned inside that group. Bindings declared with no style name, such as commstatus
 * and breakerstate, get their style at run time.
 */
#include "tolvane/shell/PageStyles.h"

#include "shared/ui/ListBox.h"

#include <iterator>

namespace tolvane {

namespace {

using ui::PartKind;
using ui::StylePart;
// Alignment values for the text parts that set one. kRight aligns right and centres vertically.
constexpr int kRight = Qt::AlignRight | Qt::AlignVCenter;
constexpr int kCentre = Qt::AlignCenter;

// Entries of 78 pixels: name above, a second line below, icons at the right edge of the 321-pixel list.
constexpr StylePart kRackItem[] = {
    {u"name", PartKind::Text, u"", 12, 8, 260, 30, 20, true},
    {u"description", PartKind::Text, u"", 12, 40, 270, 28, 14},
    {u"disabled", PartKind::Icon, u"", 284, 10, 22, 22, 0, false, 0, u"IconDisabled", false},
};
// A load entry: a path part at the far left, the name beside it, and the lock and disabled icons
// side by side at the right edge.
constexpr StylePart kLoadItem[] = {
    {u"path", PartKind::Path, u"", 8, 6, 28, 28},
    {u"name", PartKind::Text, u"", 44, 0, 220, 40, 16, true},
    {u"lock", PartKind::Icon, u"", 262, 10, 20, 20, 0, false, 0, u"IconLock", false},
    {u"disabled", PartKind::Icon, u"", 286, 10, 20, 20, 0, false, 0, u"IconDisabled", false},
};
// The disabled icon sits under the communication icon at the same x. commstatus names no style, so
// its look comes from code that sets it at run time.
constexpr StylePart kGatewayItem[] = {
    {u"name", PartKind::Text, u"", 12, 8, 260, 30, 20, true},
    {u"hostname", PartKind::Text, u"", 12, 40, 260, 28, 14},
    {u"commstatus", PartKind::Icon, u"", 284, 10, 22, 22, 0, false, 0, u"", false},
    {u"disabled", PartKind::Icon, u"", 284, 44, 22, 22, 0, false, 0, u"IconDisabled", false},
};
// The three function icons are children of the "functions" group. Their x values of 0, 30 and 60,
// each 26 wide, fit inside its width of 90. commstatus and breakerstate name no style;
// UpdateSensorIcons sets theirs for every sensor entry.
constexpr StylePart kSensorItem[] = {
    {u"name", PartKind::Text, u"", 12, 6, 236, 28, 18, true},
    {u"auxtext", PartKind::Text, u"", 12, 34, 150, 20, 13},
    {u"load", PartKind::Text, u"", 12, 54, 236, 20, 13},
    {u"functions", PartKind::Group, u"", 162, 52, 90, 22, 0, false, 0, u"", false},
    {u"functionmeasure", PartKind::Icon, u"functions", 0, 2, 26, 18, 0, false, 0, u"IconFunctionMeasure"},
    {u"functionstate", PartKind::Icon, u"functions", 30, 2, 26, 18, 0, false, 0, u"IconFunctionState"},
    {u"functioncommand", PartKind::Icon, u"functions", 60, 2, 26, 18, 0, false, 0, u"IconFunctionCommand"},
    {u"commstatus", PartKind::Icon, u"", 280, 8, 24, 24, 0, false, 0, u"", false},
    {u"breakerstate", PartKind::Icon, u"", 280, 42, 24, 24, 0, false, 0, u"", false},
    {u"disabled", PartKind::Icon, u"", 252, 8, 22, 22, 0, false, 0, u"IconDisabled", false},
};
// Export and config entries carry a single text part each.
constexpr StylePart kExportItem[] = {
    {u"name", PartKind::Text, u"", 32, 0, 270, 40, 15},
};
constexpr StylePart kConfigItem[] = {
    {u"text", PartKind::Text, u"", 4, 0, 152, 20, 12},
};
// Styled panels of the device pages.
constexpr StylePart kCurrentsGaugePanel[] = {
    {u"inomtext", PartKind::Text, u"", 150, 122, 70, 30, 11, false, kRight},
    {u"irtext", PartKind::Text, u"", 100, 122, 50, 30, 11, false, kCentre, u"", false},
    {u"irline", PartKind::Icon, u"", 120, 0, 1, 120, 0, false, 0, u"GaugeMarkLine", false},
};
// All three bars are declared at the same place with width 0, so nothing of them shows until a
// width is given to them.
constexpr StylePart kCurrentsGauge[] = {
    {u"okbar", PartKind::Icon, u"", 2, 4, 0, 17, 0, false, 0, u"GaugeOkBar", false},
    {u"prealarmbar", PartKind::Icon, u"", 2, 4, 0, 17, 0, false, 0, u"GaugePrealarmBar", false},
    {u"alarmbar", PartKind::Icon, u"", 2, 4, 0, 17, 0, false, 0, u"GaugeAlarmBar", false},
    {u"text", PartKind::Text, u"", 4, 0, 156, 25, 12, true, kRight},
};
// Both LEDs share one rectangle, so the two overlap exactly.
constexpr StylePart kLedCell[] = {
    {u"ledOn", PartKind::Icon, u"", 200, 7, 13, 13, 0, false, 0, u"LedOn", false},
    {u"ledOff", PartKind::Icon, u"", 200, 7, 13, 13, 0, false, 0, u"LedOff"},
};

// The macro pairs each style name with its table and that table's element count, so no count is
// kept by hand.
#define STYLE(name, parts) {name, parts, std::size(parts)}
constexpr ui::StyleDecl kStyles[] = {
    STYLE(u"ListItemRackStyle", kRackItem),
    STYLE(u"ListItemLoadStyle", kLoadItem),
    STYLE(u"ListItemGatewayStyle", kGatewayItem),
    STYLE(u"ListItemSensorStyle", kSensorItem),
    STYLE(u"ListItemExportStyle", kExportItem),
    STYLE(u"ListItemConfigStyle", kConfigItem),
    STYLE(u"CurrentsGaugePanel", kCurrentsGaugePanel),
    STYLE(u"CurrentsGauge", kCurrentsGauge),
    STYLE(u"LabelValuesLedTableCell", kLedCell),
};
#undef STYLE

} // namespace

void DeclarePageStyles()
{
    // A function-local static runs the declaration on the first call only. A concurrent first call
    // waits for that one initialisation, and every later page's call does nothing.
    static const bool declared = [] {
        ui::DeclareStyles(kStyles, std::size(kStyles));
        return true;
    }();
    (void)declared;
}

} // namespace tolvane
