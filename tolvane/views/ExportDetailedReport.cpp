// The export page's detailed report: the checked devices, one section each.
#include "tolvane/views/Export.h"

void TExportForm::CreateDetailedReport(const QString&)
{
    throw TPageError(QStringLiteral("The detailed report is not available"));
}
