/*
 * Shows a module set's function icons on its list item or tile: each of the four icons is shown or
 * hidden by what the set reports, the shown ones are packed to the left at a fixed pitch, and the
 * row "functions" is resized to hold them.
 */
#include "dravik/app/SetItems.h"

#include "dravik/field/ModuleSets.h"
#include "shared/ui/ListBox.h"

namespace dravik {

namespace {

// The pitch of the function icons in their row.
constexpr int kFunctionPitch = 30;

} // namespace

void ShowSetFunctions(ui::ListBoxItem* item, const TModuleSet& set)
{
    const struct {
        const char* binding;
        bool shown;
    } icons[] = {
        {"functionstate", set.HasFunction(0, 0xFFFF)},
        {"functioncommand", set.HasFunction(1, 0xFFFF)},
        {"functionmeasure", set.HasFunction(2, 0xFFFF) || set.HasFunction(3, 0xFFFF)},
        {"linked", set.HasLinks()},
    };
    // The count of icons placed so far gives each next x: with state and linked shown, linked
    // lands at 30 and the row becomes 60 wide.
    int shown = 0;
    for (const auto& icon : icons) {
        const QString name = QString::fromLatin1(icon.binding);
        item->SetBindingVisible(name, icon.shown);
        if (QWidget* part = item->FindBinding(name); part && icon.shown)
            part->move(kFunctionPitch * shown++, part->y());
    }
    if (QWidget* row = item->FindBinding(QStringLiteral("functions")))
        row->resize(kFunctionPitch * shown, row->height());
}

} // namespace dravik
