#include "pelorn/app/SrchList.h"

namespace pelorn {

// The firmware upgrade of the checked rows runs on the upgrade page; until that page exists the button has no
// way in.
void TSearchListForm::FirmwareButtonClick() {}

} // namespace pelorn
