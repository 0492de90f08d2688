#pragma once

// The named parts of Dravik's item styles (their looks are in the page style of the resource library).

#include <QPainterPath>
#include <QString>

namespace dravik {

// A module set in a list (78 high): "name", "address", "arrow", "lightbutton" (button), "commstatus",
// "breakerstate", and in the row "functions" the icons "functionstate", "functioncommand", "functionmeasure",
// "linked".
inline const QString kSetListItemStyle = QStringLiteral("ListItemModuleSetListStyle");
// A module set as a tile of a grid (any size around 211 x 121): the list item's parts but "arrow", on a clickable
// "background" that fills the tile, plus the buttons "editbutton" and "deletebutton".
inline const QString kSetGridItemStyle = QStringLiteral("ListItemModuleSetGridStyle");
// The tile that adds a set: a clickable "background", the glyph "plus" and the caption "text".
inline const QString kSetGridAddStyle = QStringLiteral("ListItemModuleSetGridAddStyle");

// A module of a set in a list (64 high): "name" (the model), "id" (the id code), "lightbutton" (a check box),
// "arrow", "commstatus".
inline const QString kModuleItemStyle = QStringLiteral("ListItemModuleStyle");

// A push-and-link association in a list about 820 wide: per side ("left" the trigger, "right" the action) "name",
// "id", "hseparator", "iconko", "textko" (each name with the side appended), then "iconalarmright" and the buttons
// "editbutton" and "deletebutton".
inline const QString kLinkItemStyle = QStringLiteral("ListItemLinkStyle");

// The plus sign of the commands that add (24 x 24).
QPainterPath AddGlyph();
// The question mark of the help icons, the three dots of a "more" button, the cross of a close button (24 x 24).
QPainterPath HelpGlyph();
QPainterPath MoreGlyph();
QPainterPath CloseGlyph();

// The live view's protection tab: "PanelCurrentGaugesContainerStyle" ("inomtext", "irtext", "irline"),
// "PanelCurrentGaugeStyle" ("okbar", "prealarmbar", "alarmbar", "text"), "LabelTableCellLedStyle" ("ledon", "ledoff").

// The USB wizard's judged cells "LabelTableCellOkStyle" and "LabelTableCellKoStyle" ("layout" holding "icon" and
// "text").

// Declares the styles above for the whole program (once; TPage's constructor does it, so every page finds them).
void DeclarePageStyles();

} // namespace dravik
