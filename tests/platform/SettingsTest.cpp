#include "platform/Settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using platform::MachineSettings;
using platform::UserSettings;

namespace {

class Settings : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, machineDir());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, userDir());
    }

    QString machineDir() const { return m_dir.filePath(QStringLiteral("machine")); }
    QString userDir() const { return m_dir.filePath(QStringLiteral("user")); }

    // What an installer leaves in the machine scope.
    void writeMachineFile(const QByteArray& content)
    {
        const QString folder = machineDir() + QStringLiteral("/Software/Tevra");
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile f(folder + QStringLiteral("/Tolvane.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    QTemporaryDir m_dir;
    const QString company = QStringLiteral("Tevra");
    const QString key = QStringLiteral("Tolvane");
};

} // namespace

TEST(SettingsKeyPath, FollowsTheRegistryLayout)
{
    EXPECT_EQ(platform::settingsKeyPath(QStringLiteral("Tevra"), QStringLiteral("Tolvane")),
              QStringLiteral("Software/Tevra/Tolvane"));
}

TEST_F(Settings, MachineValuesAreRead)
{
    writeMachineFile("[General]\nDataDir=/srv/tolvane data\nAllowPreRelease=1\nAllowInternal=yes\nBig=4294967295\n");
    const MachineSettings machine(company, key);
    EXPECT_EQ(machine.fileName(), machineDir() + QStringLiteral("/Software/Tevra/Tolvane.ini"));
    EXPECT_EQ(machine.readString(QStringLiteral("DataDir")), QStringLiteral("/srv/tolvane data"));
    EXPECT_EQ(machine.readString(QStringLiteral("datadir")), QStringLiteral("/srv/tolvane data"));
    EXPECT_TRUE(machine.contains(QStringLiteral("ALLOWPRERELEASE")));
    EXPECT_EQ(machine.readInteger(QStringLiteral("AllowPreRelease")), 1);
    EXPECT_EQ(machine.readInteger(QStringLiteral("AllowInternal")), std::nullopt); // not a number
    EXPECT_EQ(machine.readInteger(QStringLiteral("Big")), -1);                     // all 32 bits set
    EXPECT_EQ(machine.readString(QStringLiteral("Missing")), std::nullopt);
    EXPECT_FALSE(machine.contains(QStringLiteral("Missing")));
}

TEST_F(Settings, UserValuesRoundTripAndStayApartFromMachineValues)
{
    writeMachineFile("[General]\nLanguageId=1031\n");
    {
        UserSettings user(company, key);
        EXPECT_EQ(user.readInteger(QStringLiteral("LanguageId")), std::nullopt); // no fallback to the machine
        EXPECT_TRUE(user.writeInteger(QStringLiteral("LanguageId"), 1040));
        EXPECT_TRUE(user.writeString(QStringLiteral("ComPort"), QStringLiteral("auto")));
        EXPECT_TRUE(QFile::exists(userDir() + QStringLiteral("/Software/Tevra/Tolvane.ini")));
    }
    UserSettings again(company, key);
    EXPECT_EQ(again.readInteger(QStringLiteral("languageid")), 1040);
    EXPECT_EQ(again.readString(QStringLiteral("ComPort")), QStringLiteral("auto"));
    // a rewrite under another spelling keeps one value
    EXPECT_TRUE(again.writeInteger(QStringLiteral("LANGUAGEID"), 2057));
    EXPECT_EQ(UserSettings(company, key).readInteger(QStringLiteral("LanguageId")), 2057);
    EXPECT_EQ(MachineSettings(company, key).readInteger(QStringLiteral("LanguageId")), 1031);
}

TEST_F(Settings, UnwritableUserStoreIsReported)
{
    // A file where the company folder should be: the store cannot be created.
    ASSERT_TRUE(QDir().mkpath(userDir()));
    QFile blocker(userDir() + QStringLiteral("/Software"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    UserSettings user(company, key);
    EXPECT_FALSE(user.writeInteger(QStringLiteral("LanguageId"), 1040));
}
