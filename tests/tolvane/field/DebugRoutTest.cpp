/*
 * Checks that DebugPrint writes lines prefixed with "Tolvane: " to stderr only when DEBUGPRINT is
 * set, by rerunning this binary as a child under a gtest filter. It also checks that UiText
 * returns the default until a text source is installed, and again after that source is cleared.
 */
#include "shared/MiscRout.h"
#include "shared/UiText.h"
#include "tolvane/field/DebugRout.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <vector>

using namespace tolvane;

// Runs in a child process only: the switch is read once per process.
TEST(DebugPrint, ChildWritesTraces)
{
    // Without the marker variable this test is being run directly, so it skips and is only run by
    // the parent test.
    if (qEnvironmentVariableIsEmpty("DEBUGROUT_CHILD"))
        GTEST_SKIP() << "run by DebugPrint.PrefixedLinesOnlyWhenEnabled";
    const uint8_t frame[] = {0x01, 0x03, 0x02};
    DebugPrint("  -> %s", qUtf8Printable(HexDump(frame, 3)));
    DebugPrint("RES = %04X %s", 0x201u, "[città]");
}

TEST(DebugPrint, PrefixedLinesOnlyWhenEnabled)
{
    for (bool enabled : {true, false}) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DEBUGROUT_CHILD"), QStringLiteral("1"));
        if (enabled)
            env.insert(QStringLiteral("DEBUGPRINT"), QStringLiteral("1"));
        else
            env.remove(QStringLiteral("DEBUGPRINT"));
        child.setProcessEnvironment(env);
        // Reruns this same executable limited to the child test, so its stderr holds only the two
        // trace lines; "01 03 02" comes from HexDump of the three frame bytes.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=DebugPrint.ChildWritesTraces")});
        ASSERT_TRUE(child.waitForFinished(30000));
        ASSERT_EQ(child.exitCode(), 0);
        const QString err = QString::fromUtf8(child.readAllStandardError());
        if (enabled)
            EXPECT_EQ(err, QStringLiteral("Tolvane:   -> 01 03 02\nTolvane: RES = 0201 [città]\n"));
        else
            EXPECT_TRUE(err.isEmpty()) << err.toStdString();
    }
}

TEST(UiText, DefaultUntilSourceInstalled)
{
    const QString s = QStringLiteral("Common"), k = QStringLiteral("Key"), d = QStringLiteral("Default");
    EXPECT_EQ(UiText(s, k, d), d);
    SetUiTextSource([](const QString& section, const QString& key, const QString& def) {
        return key == u"Key" ? section + u'/' + key : def;
    });
    EXPECT_EQ(UiText(s, k, d), QStringLiteral("Common/Key"));
    EXPECT_EQ(UiText(s, QStringLiteral("Other"), d), d);
    // An empty function removes the source, so UiText falls back to the default again.
    SetUiTextSource({});
    EXPECT_EQ(UiText(s, k, d), d);
}
