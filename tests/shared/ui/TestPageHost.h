#pragma once

// A main window of the page kit for its tests: 890 x 640, titled "Product", with no menu page.

#include "shared/ui/PageHost.h"

namespace testsupport {

class TestPageHost : public ui::PageHost {
public:
    TestPageHost() : ui::PageHost(Qt::Window) { resize(890, 640); }
    void ShowMainMenu() override {}
    QWidget* MenuScene() const override { return nullptr; }

protected:
    QString ProductName() const override { return QStringLiteral("Product"); }
};

} // namespace testsupport
