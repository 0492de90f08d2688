/*
 * Builds the measure groups page from the generic classifier page, giving it its object name and
 * the fixed English texts it shows.
 */
#include "tolvane/config/Groups.h"

namespace tolvane {

namespace {
// The strings fill TClassifierTexts in order, so they must keep the order the struct declares; the
// save-error text keeps its %s.
const TClassifierTexts kTexts{
    u"Groups",
    u"Measure groups",
    u"Group settings",
    u"By disabling a group, it will not show in this interface, but data is retained and will still be available "
    u"for download.",
    u"By erasing a group you are permanently removing data. This operation cannot be undone.",
    u"A group with the same name is already present.\nPlease insert a different name.",
    u"An error occured saving group configuration.\n%s",
    u"Measure group saved",
    u"Measure group erased",
    u"Measure group enabled",
    u"Measure group disabled",
};
}

TGroupsForm::TGroupsForm(TMainForm& mainForm)
    : TClassifierPage<TGroupKind>(mainForm, QStringLiteral("GroupsForm"), kTexts, 255, true)
{
}

} // namespace tolvane
