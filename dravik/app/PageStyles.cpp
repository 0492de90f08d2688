#include "dravik/app/PageStyles.h"

#include "shared/ui/ListBox.h"

#include <QPainterPathStroker>

#include <algorithm>
#include <array>
#include <iterator>

namespace dravik {

namespace {

using ui::kFill;
using ui::PartKind;
using ui::StylePart;

constexpr int kCentre = Qt::AlignCenter;
constexpr int kRight = Qt::AlignRight | Qt::AlignVCenter;

// ---- glyphs, drawn in a 24 x 24 box and filled in the colour of their part's style

QPainterPath Stroked(const QPainterPath& line, qreal width)
{
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(line).simplified();
}

QPainterPath Polyline(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    path.moveTo(*points.begin());
    for (auto point = std::next(points.begin()); point != points.end(); ++point)
        path.lineTo(*point);
    return path;
}

QPainterPath ArrowGlyph() { return Stroked(Polyline({{8, 4}, {16, 12}, {8, 20}}), 3); }

QPainterPath LedGlyph()
{
    QPainterPath bulb;
    bulb.addEllipse(QPointF(12, 9), 7, 7);
    QPainterPath base;
    base.addRoundedRect(QRectF(8.5, 17, 7, 5), 1.5, 1.5);
    return bulb.united(base);
}

QPainterPath EditGlyph()
{
    QPainterPath pencil;
    pencil.addPolygon(QPolygonF({{3, 21}, {4.5, 15.5}, {16, 4}, {20, 8}, {8.5, 19.5}, {3, 21}}));
    return pencil;
}

QPainterPath DeleteGlyph()
{
    QPainterPath bin;
    bin.addPolygon(QPolygonF({{6, 9}, {18, 9}, {17, 22}, {7, 22}, {6, 9}}));
    bin = bin.united(Stroked(Polyline({{4, 6}, {20, 6}}), 2));
    return bin.united(Stroked(Polyline({{10, 4}, {14, 4}}), 2));
}


// A switch with its lever on: what a module of states reads.
QPainterPath StateGlyph()
{
    QPainterPath frame;
    frame.addRoundedRect(QRectF(2, 7, 20, 10), 5, 5);
    QPainterPath lever;
    lever.addEllipse(QPointF(17, 12), 3, 3);
    return Stroked(frame, 2).united(lever);
}

// The power sign: what a module of commands drives.
QPainterPath CommandGlyph()
{
    QPainterPath arc;
    arc.arcMoveTo(QRectF(4, 4, 16, 16), 60);
    arc.arcTo(QRectF(4, 4, 16, 16), 60, -300);
    return Stroked(arc, 2.5).united(Stroked(Polyline({{12, 2}, {12, 11}}), 2.5));
}

// Rising bars: what a module of measures counts.
QPainterPath MeasureGlyph()
{
    QPainterPath bars;
    bars.addRect(QRectF(3, 14, 4, 8));
    bars.addRect(QRectF(10, 8, 4, 14));
    bars.addRect(QRectF(17, 3, 4, 19));
    return bars;
}

QPainterPath LinkedGlyph()
{
    QPainterPath left;
    left.addRoundedRect(QRectF(2, 8, 12, 8), 4, 4);
    QPainterPath right;
    right.addRoundedRect(QRectF(10, 8, 12, 8), 4, 4);
    return Stroked(left, 2).united(Stroked(right, 2));
}

// A warning triangle with its mark cut out.
QPainterPath WarningGlyph()
{
    QPainterPath triangle;
    triangle.addPolygon(QPolygonF({{12, 2}, {23, 21}, {1, 21}, {12, 2}}));
    QPainterPath mark;
    mark.addRect(QRectF(11, 8, 2, 7));
    mark.addRect(QRectF(11, 17, 2, 2));
    return triangle.subtracted(mark);
}

// A bell: the alarm a link raises without an action.
QPainterPath AlarmGlyph()
{
    QPainterPath bell;
    bell.moveTo(4, 18);
    bell.cubicTo(6, 15, 6, 12, 6, 10);
    bell.cubicTo(6, 5, 9, 3, 12, 3);
    bell.cubicTo(15, 3, 18, 5, 18, 10);
    bell.cubicTo(18, 12, 18, 15, 20, 18);
    bell.closeSubpath();
    QPainterPath clapper;
    clapper.addEllipse(QPointF(12, 20.5), 2.5, 2.5);
    return bell.united(clapper);
}

QPainterPath TickGlyph() { return Stroked(Polyline({{4, 12}, {10, 18}, {20, 6}}), 3); }

QPainterPath CrossGlyph()
{
    return Stroked(Polyline({{6, 6}, {18, 18}}), 3).united(Stroked(Polyline({{18, 6}, {6, 18}}), 3));
}

// ---- the parts, by kind

constexpr StylePart Text(const char16_t* name, int x, int y, int width, int height, int pixels, bool bold,
                         int alignment = 0, const char16_t* style = u"")
{
    return {name, PartKind::Text, u"", x, y, width, height, pixels, bold, alignment, style};
}

constexpr StylePart Icon(const char16_t* name, int x, int y, int size)
{
    return {name, PartKind::Icon, u"", x, y, size, size, 0, false, 0, u"", false};
}

constexpr StylePart Glyph(const char16_t* name, const char16_t* parent, int x, int y, int width, int height,
                          const char16_t* style, QPainterPath (*glyph)(), bool visible = true)
{
    return {name, PartKind::Path, parent, x, y, width, height, 0, false, 0, style, visible, false, glyph};
}

constexpr StylePart Button(const char16_t* name, int x, int y, QPainterPath (*glyph)(), bool visible)
{
    return {name, PartKind::Button, u"", x, y, 38, 30, 0, false, 0, u"ButtonItemStyle", visible, false, glyph};
}

constexpr StylePart Row(const char16_t* name, int x, int y)
{
    return {name, PartKind::Group, u"", x, y, 120, 22};
}

// A tile's face: it fills the tile inside a margin of 4 and takes the clicks no button takes.
constexpr StylePart Face(const char16_t* style)
{
    return {u"background", PartKind::Icon, u"", 4, 4, kFill, kFill, 0, false, 0, style, true, true};
}

template <size_t A, size_t B>
constexpr std::array<StylePart, A + B> Join(const std::array<StylePart, A>& a, const std::array<StylePart, B>& b)
{
    std::array<StylePart, A + B> joined{};
    std::copy(a.begin(), a.end(), joined.begin());
    std::copy(b.begin(), b.end(), joined.begin() + A);
    return joined;
}

// The function icons of a set in their row: ShowSetFunctions places the shown ones side by side from its left.
constexpr std::array kFunctionIcons = {
    Glyph(u"functionstate", u"functions", 0, 0, 26, 22, u"IconFunctionState", StateGlyph, false),
    Glyph(u"functioncommand", u"functions", 30, 0, 26, 22, u"IconFunctionCommand", CommandGlyph, false),
    Glyph(u"functionmeasure", u"functions", 60, 0, 26, 22, u"IconFunctionMeasure", MeasureGlyph, false),
    Glyph(u"linked", u"functions", 90, 0, 26, 22, u"IconLinked", LinkedGlyph, false),
};

// A set in a list about 313 wide: name and address badge on the left, the icons of state at the right edge.
constexpr auto kSetListItem = Join(std::array{
    Text(u"name", 14, 6, 230, 32, 18, true),
    Text(u"address", 14, 44, 40, 24, 14, true, kCentre, u"LabelAddressStyle"),
    Row(u"functions", 64, 45),
    Button(u"lightbutton", 224, 40, LedGlyph, false),
    Icon(u"commstatus", 268, 8, 22),
    Icon(u"breakerstate", 268, 46, 22),
    Glyph(u"arrow", u"", 294, 26, 14, 26, u"PathArrowStyle", ArrowGlyph),
}, kFunctionIcons);

// A set as a tile of 211 x 121 (or 123): name and badge on top, the icons below, the buttons at the bottom.
constexpr auto kSetGridItem = Join(std::array{
    Face(u"PanelTileStyle"),
    Text(u"name", 14, 10, 146, 26, 16, true),
    Text(u"address", 162, 12, 36, 22, 13, true, kCentre, u"LabelAddressStyle"),
    Row(u"functions", 14, 46),
    Icon(u"breakerstate", 150, 46, 22),
    Icon(u"commstatus", 176, 46, 22),
    Button(u"lightbutton", 14, 80, LedGlyph, false),
    Button(u"editbutton", 116, 80, EditGlyph, true),
    Button(u"deletebutton", 160, 80, DeleteGlyph, true),
}, kFunctionIcons);

// A module in a list about 313 wide: its model and id on the left, the LED box and the icon at the right edge.
constexpr std::array kModuleItem = {
    Text(u"name", 14, 6, 230, 28, 17, true),
    Text(u"id", 14, 34, 230, 22, 13, false),
    StylePart{u"lightbutton", PartKind::CheckBox, u"", 224, 17, 30, 30, 0, false, 0, u"", false},
    Icon(u"commstatus", 268, 21, 22),
    Glyph(u"arrow", u"", 294, 19, 14, 26, u"PathArrowStyle", ArrowGlyph),
};

constexpr std::array kSetGridAdd = {
    Face(u"PanelTileAddStyle"),
    Glyph(u"plus", u"", 87, 22, 36, 36, u"PathAddStyle", AddGlyph),
    Text(u"text", 10, 68, kFill, 28, 14, true, kCentre),
};

constexpr StylePart Line(const char16_t* name, int x, int y, int width)
{
    return {name, PartKind::Icon, u"", x, y, width, 1, 0, false, 0, u"PanelSeparatorStyle"};
}

// One side of a link: the module's set and name over its id, or the mark of a module the project lacks.
#define LINK_SIDE(side, x)                                                                                        \
    Text(u"name" side, x + 12, 8, 320, 28, 16, true), Line(u"hseparator" side, x + 12, 39, 320),                   \
        Text(u"id" side, x + 12, 44, 320, 24, 13, false),                                                         \
        Glyph(u"iconko" side, u"", x + 12, 27, 24, 24, u"PathWarningStyle", WarningGlyph, false),                \
        Text(u"textko" side, x + 44, 22, 290, 34, 14, true, 0, u"LabelLinkKoStyle")

constexpr std::array kLinkItem = {
    LINK_SIDE(u"left", 0),
    Glyph(u"linkarrow", u"", 346, 27, 14, 26, u"PathArrowStyle", ArrowGlyph),
    LINK_SIDE(u"right", 366),
    Glyph(u"iconalarmright", u"", 690, 27, 24, 24, u"PathAlarmStyle", AlarmGlyph, false),
    Button(u"editbutton", 724, 24, EditGlyph, true),
    Button(u"deletebutton", 770, 24, DeleteGlyph, true),
};
#undef LINK_SIDE

// The live view's currents gauge: the container's marks of In and Ir, each gauge's bars and current; the LED of an
// alarm cell.
constexpr std::array kCurrentGauges = {
    StylePart{u"inomtext", PartKind::Text, u"", 313, 122, 70, 30, 12, false, kCentre},
    StylePart{u"irtext", PartKind::Text, u"", 0, 122, 70, 30, 12, false, kCentre, u"", false},
    StylePart{u"irline", PartKind::Icon, u"", 0, 0, 1, 118, 0, false, 0, u"GaugeMarkLine", false},
};
constexpr std::array kCurrentGauge = {
    StylePart{u"okbar", PartKind::Icon, u"", 2, 4, 0, 17, 0, false, 0, u"GaugeOkBar", false},
    StylePart{u"prealarmbar", PartKind::Icon, u"", 2, 4, 0, 17, 0, false, 0, u"GaugePrealarmBar", false},
    StylePart{u"alarmbar", PartKind::Icon, u"", 2, 4, 0, 17, 0, false, 0, u"GaugeAlarmBar", false},
    Text(u"text", 6, 0, 308, 25, 14, true, kRight),
};
constexpr std::array kLedCell = {
    StylePart{u"ledon", PartKind::Icon, u"", 200, 7, 13, 13, 0, false, 0, u"LedOn", false},
    StylePart{u"ledoff", PartKind::Icon, u"", 200, 7, 13, 13, 0, false, 0, u"LedOff", false},
};

// A judged cell of the USB wizard's tables (27 high): the icon, then the text, in a "layout" that the page makes
// as wide as what it shows.
constexpr StylePart JudgedLayout() { return {u"layout", PartKind::Group, u"", 0, 0, 0, 27}; }
constexpr StylePart JudgedText() { return {u"text", PartKind::Text, u"layout", 24, 0, 0, 27, 13}; }
constexpr std::array kTableCellOk = {
    JudgedLayout(),
    Glyph(u"icon", u"layout", 4, 5, 17, 17, u"PathCellOkStyle", TickGlyph),
    JudgedText(),
};
constexpr std::array kTableCellKo = {
    JudgedLayout(),
    Glyph(u"icon", u"layout", 4, 5, 17, 17, u"PathCellKoStyle", CrossGlyph),
    JudgedText(),
};

#define STYLE(name, parts) {name, parts.data(), parts.size()}
const ui::StyleDecl kStyles[] = {
    STYLE(u"ListItemModuleSetListStyle", kSetListItem),
    STYLE(u"ListItemModuleSetGridStyle", kSetGridItem),
    STYLE(u"ListItemModuleSetGridAddStyle", kSetGridAdd),
    STYLE(u"ListItemModuleStyle", kModuleItem),
    STYLE(u"ListItemLinkStyle", kLinkItem),
    STYLE(u"PanelCurrentGaugesContainerStyle", kCurrentGauges),
    STYLE(u"PanelCurrentGaugeStyle", kCurrentGauge),
    STYLE(u"LabelTableCellLedStyle", kLedCell),
    STYLE(u"LabelTableCellOkStyle", kTableCellOk),
    STYLE(u"LabelTableCellKoStyle", kTableCellKo),
};
#undef STYLE

} // namespace

QPainterPath AddGlyph()
{
    return Stroked(Polyline({{12, 3}, {12, 21}}), 4).united(Stroked(Polyline({{3, 12}, {21, 12}}), 4));
}

QPainterPath MoreGlyph()
{
    QPainterPath dots;
    for (qreal x : {5.0, 12.0, 19.0})
        dots.addEllipse(QPointF(x, 12), 2.2, 2.2);
    return dots;
}

QPainterPath CloseGlyph() { return CrossGlyph(); }

QPainterPath HelpGlyph()
{
    QPainterPath hook;
    hook.moveTo(6.5, 8);
    hook.cubicTo(6.5, 2.5, 17.5, 2.5, 17.5, 8);
    hook.cubicTo(17.5, 12, 12, 12, 12, 16);
    QPainterPath dot;
    dot.addEllipse(QPointF(12, 21), 2, 2);
    return Stroked(hook, 3).united(dot);
}

void DeclarePageStyles()
{
    static const bool declared = [] {
        ui::DeclareStyles(kStyles, std::size(kStyles));
        return true;
    }();
    (void)declared;
}

} // namespace dravik
