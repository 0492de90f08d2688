#pragma once

// What the pages show of a module set on its list item or tile (styles of PageStyles.h).

namespace ui {
class ListBoxItem;
}

namespace dravik {

class TModuleSet;

// Shows the set's function icons: "functionstate" (capability word 0), "functioncommand" (word 1),
// "functionmeasure" (words 2 and 3) and "linked" (a module takes part in a link), the shown ones side by side from
// the left of the row "functions", which becomes 30 wide per shown icon.
void ShowSetFunctions(ui::ListBoxItem* item, const TModuleSet& set);

// The "commstatus" icon of a communication state: hidden for 0 (not known yet), "IconCommunicationOk" for 1,
// "IconCommunicationKo" for any other. A style that did not change is not set again.
void ShowCommStatus(ui::ListBoxItem* item, int status);

} // namespace dravik
