#pragma once

#include <memory>

class TSplashForm;

namespace dravik {

class TMainForm;
class TMenuForm;

// The forms of the program besides the main window. The pages and modal forms belong to the main window; the
// splash window is top-level and belongs to this record.
struct TForms {
    TForms();
    ~TForms();
    TForms(TForms&&) noexcept;
    TForms& operator=(TForms&&) noexcept;
    std::unique_ptr<TSplashForm> splash;
    TMenuForm* menu = nullptr;
};

// Creates every form after the main window in the program's fixed order (which is also the order in which they
// receive the application's messages), each with CreateForm (FormCreate, then its English texts), and hands the
// main window the forms it shows itself. A page's library adds its form here, at its place in the order.
TForms CreateForms(TMainForm& mainForm);

} // namespace dravik
