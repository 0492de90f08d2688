#pragma once

namespace tolvane {

// Declares the named parts of Tolvane's item styles and styled panels (once; every page's construction asks).
void DeclarePageStyles();

} // namespace tolvane
