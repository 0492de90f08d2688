/*
 * Sets up the racks page as a classifier page over TRackKind, passing its page name and all the
 * texts the page shows for titles, warnings, errors and hint lines.
 */
#include "tolvane/config/Racks.h"

namespace tolvane {

namespace {
// Aggregate initialization fills TClassifierTexts by position, so reordering these lines moves
// each text into another field.
const TClassifierTexts kTexts{
    u"Racks",
    u"Panel boards",
    u"Panel board settings",
    u"By disabling a panel board, it will not show in this interface, but data is retained and will still be "
    u"available for download.",
    u"By erasing a panel board you are permanently removing data. This operation cannot be undone.",
    u"A panel board with the same name is already present.\nPlease insert a different name.",
    u"An error occured saving panel board configuration.\n%s",
    u"Panel board saved",
    u"Panel board erased",
    u"Panel board enabled",
    u"Panel board disabled",
};
}

TRacksForm::TRacksForm(TMainForm& mainForm)
    : TClassifierPage<TRackKind>(mainForm, QStringLiteral("RacksForm"), kTexts, 32, true)
{
}

} // namespace tolvane
