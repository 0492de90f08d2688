/*
 * Finds the editor's universal configuration dialog among the program's forms by its name.
 */
#include "dravik/app/EditorPages.h"

#include "shared/ui/Messages.h"

namespace dravik {

TUnivConfigDialog* FindUnivConfigDialog()
{
    // A form found under that name that is not this dialog type also gives null.
    return dynamic_cast<TUnivConfigDialog*>(ui::FindForm(kUnivConfigFormName));
}

} // namespace dravik
