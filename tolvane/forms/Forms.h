#pragma once

#include <QString>

#include <functional>
#include <memory>

class TSplashForm;

namespace tolvane {

class TLoginForm;
class TLogoutForm;
class TMainForm;
class TMenuForm;
class TWaitForm;

// The forms of the program besides the main window. The pages belong to the main window; the splash and wait
// windows are top-level and belong to this record.
struct TForms {
    TForms();
    ~TForms();
    TForms(TForms&&) noexcept;
    TForms& operator=(TForms&&) noexcept;
    std::unique_ptr<TSplashForm> splash;
    std::unique_ptr<TWaitForm> wait;
    TMenuForm* menu = nullptr;
    TLoginForm* login = nullptr;
    TLogoutForm* logout = nullptr;
};

// Creates every form after the main window in the program's fixed order (which is also the order in which they
// receive the application's messages), runs each page's FormCreate and hands the main window the forms it shows.
TForms CreateForms(TMainForm& mainForm, const std::function<QString()>& productName);

} // namespace tolvane
