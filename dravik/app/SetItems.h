#pragma once

// What the pages show of a module set on its list item or tile (styles of PageStyles.h).

#include "shared/ui/ListBox.h"

namespace dravik {

class TModuleSet;

// Shows the set's function icons: "functionstate" (capability word 0), "functioncommand" (word 1),
// "functionmeasure" (words 2 and 3) and "linked" (a module takes part in a link), the shown ones side by side from
// the left of the row "functions", which becomes 30 wide per shown icon.
void ShowSetFunctions(ui::ListBoxItem* item, const TModuleSet& set);

using ui::ShowCommStatus;

} // namespace dravik
