#include <gtest/gtest.h>

#include <QStandardPaths>
#include <QtGlobal>
#include <cstdlib>

#ifdef SUITE_TEST_UI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv)
{
    // Tests never touch the real profile, and a UI binary never needs a display.
    QStandardPaths::setTestModeEnabled(true);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Where tests find source files and built programs; CTest's per-test environment cannot carry a list.
    if (qEnvironmentVariableIsEmpty("SUITE_SOURCE_DIR"))
        qputenv("SUITE_SOURCE_DIR", SUITE_SOURCE_DIR);
    if (qEnvironmentVariableIsEmpty("SUITE_BINARY_DIR"))
        qputenv("SUITE_BINARY_DIR", SUITE_BINARY_DIR);
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
