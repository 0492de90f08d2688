// The settings page's view of the real update engine: the check it asks for and the installer it starts.

#include "tests/shared/SwUpdatrFixture.h"
#include "tolvane/shell/Settings.h"

using namespace tolvane;

namespace {

using SettingsUpdaterTest = UpdaterFixture;

// The engine wraps the fixture's updater, so each step is read back from it: a user check sets the
// pending action and its targets, and a rescan that finds the indexed installer makes the engine
// installer-ready.
TEST_F(SettingsUpdaterTest, CheckRequestAndInstallerGoThroughTheUpdateThread)
{
    TUpdaterThreadEngine engine(updater);
    engine.Request(uaUserCheck, 2);
    EXPECT_EQ(updater.PendingAction(), uaUserCheck);
    EXPECT_EQ(updater.NotificationTargets(), 2);
    EXPECT_EQ(engine.State(), usChecking);

    const QString marker = tmpPath(QStringLiteral("args"));
    // The script writes its arguments, each followed by "|", to a temporary file and then renames
    // it, so the marker appears only when complete and the wait below never reads a half-written
    // file.
    const QByteArray script = "#!/bin/sh\nprintf '%s|' \"$@\" > '" + QFile::encodeName(marker) + ".tmp'\nmv '" +
                              QFile::encodeName(marker) + ".tmp' '" + QFile::encodeName(marker) + "'\nexit 0\n";
    const QString path = QDir(repo()).filePath(QStringLiteral("setup.exe"));
    WriteFile(path, Versioned(QStringLiteral("Tevra;tolvane"), QStringLiteral("1.18.0.0"), QStringLiteral("1"), script));
    Index(QStringLiteral("setup.exe"), Md5(path));
    updater.Request(uaLocalRescan, 0);
    ASSERT_TRUE(updater.Tick());
    ASSERT_EQ(engine.State(), usInstallerReady);
    EXPECT_FALSE(engine.GetInstallerVersionText(1).isEmpty());

    ASSERT_TRUE(engine.RunInstaller(true));
    ASSERT_TRUE(testsupport::waitFor([&] { return QFile::exists(marker); }));
    // The installer receives /upgrade and then /run.
    EXPECT_EQ(ReadFile(marker), QByteArray("/upgrade|/run|"));
}

} // namespace
