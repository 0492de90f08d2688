/*
 * Tests the machine and user settings stores: names and sections match without regard to case,
 * user writes persist apart from machine values, and unreadable or unwritable stores are reported.
 * The fixture points the INI system and user paths of QSettings into a fresh temporary directory,
 * so each test's stores are files under it. MachineSettings reads a file the test writes by hand,
 * and UserSettings round-trips through new instances that reread the file.
 */
#include "platform/Settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <optional>
#include <utility>
#include <vector>

using platform::MachineSettings;
using platform::UserSettings;

namespace {

// Fixture whose temporary directory holds a "machine" and a "user" tree, one for each settings
// scope.
class Settings : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without a valid temporary directory the paths below would point nowhere usable, so the
        // test stops here.
        ASSERT_TRUE(m_dir.isValid());
        // QSettings::setPath is process-wide, so each SetUp re-points both scopes at this test's
        // own directory and no test sees another's files.
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, machineDir());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, userDir());
    }

    QString machineDir() const { return m_dir.filePath(QStringLiteral("machine")); }
    QString userDir() const { return m_dir.filePath(QStringLiteral("user")); }

    // What an installer leaves in the machine scope.
    void writeMachineFile(const QByteArray& content)
    {
        // Mirrors the layout that settingsKeyPath yields: the company is a folder and the key is
        // the file name with ".ini", as MachineValuesAreRead checks through fileName().
        const QString folder = machineDir() + QStringLiteral("/Software/Tevra");
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile f(folder + QStringLiteral("/Tolvane.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The file is flushed and closed when f goes out of scope, before any MachineSettings
        // reads it.
        f.write(content);
    }

    // Deleted with all its contents when the fixture is destroyed.
    QTemporaryDir m_dir;
    const QString company = QStringLiteral("Tevra");
    const QString key = QStringLiteral("Tolvane");
};

} // namespace

TEST(SettingsKeyPath, FollowsTheRegistryLayout)
{
    // Levels are joined with forward slashes.
    EXPECT_EQ(platform::settingsKeyPath(QStringLiteral("Tevra"), QStringLiteral("Tolvane")),
              QStringLiteral("Software/Tevra/Tolvane"));
}

TEST_F(Settings, MachineValuesAreRead)
{
    // Big is 4294967295, that is 0xFFFFFFFF, which readInteger returns as the 32-bit signed value
    // -1.
    writeMachineFile("[General]\nDataDir=/srv/tolvane data\nAllowPreRelease=1\nAllowInternal=yes\nBig=4294967295\n");
    const MachineSettings machine(company, key);
    EXPECT_EQ(machine.fileName(), machineDir() + QStringLiteral("/Software/Tevra/Tolvane.ini"));
    EXPECT_EQ(machine.readString(QStringLiteral("DataDir")), QStringLiteral("/srv/tolvane data"));
    // Value names match without regard to case.
    EXPECT_EQ(machine.readString(QStringLiteral("datadir")), QStringLiteral("/srv/tolvane data"));
    EXPECT_TRUE(machine.contains(QStringLiteral("ALLOWPRERELEASE")));
    EXPECT_EQ(machine.readInteger(QStringLiteral("AllowPreRelease")), 1);
    // Text that is not a number gives nullopt, not 0.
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
        // The user scope reads only its own file, even when the machine file holds the same name.
        EXPECT_EQ(user.readInteger(QStringLiteral("LanguageId")), std::nullopt); // no fallback to the machine
        EXPECT_TRUE(user.writeInteger(QStringLiteral("LanguageId"), 1040));
        EXPECT_TRUE(user.writeString(QStringLiteral("ComPort"), QStringLiteral("auto")));
        // The file exists while user is still alive, so a write reaches disk before the object is
        // destroyed.
        EXPECT_TRUE(QFile::exists(userDir() + QStringLiteral("/Software/Tevra/Tolvane.ini")));
    }
    // A new instance rereads the file, which shows that the values persisted.
    UserSettings again(company, key);
    EXPECT_EQ(again.readInteger(QStringLiteral("languageid")), 1040);
    EXPECT_EQ(again.readString(QStringLiteral("ComPort")), QStringLiteral("auto"));
    // a rewrite under another spelling keeps one value
    EXPECT_TRUE(again.writeInteger(QStringLiteral("LANGUAGEID"), 2057));
    EXPECT_EQ(UserSettings(company, key).readInteger(QStringLiteral("LanguageId")), 2057);
    // Writing the user value leaves the machine file's 1031 untouched.
    EXPECT_EQ(MachineSettings(company, key).readInteger(QStringLiteral("LanguageId")), 1031);
}

TEST_F(Settings, UnwritableUserStoreIsReported)
{
    // A file where the company folder should be: the store cannot be created.
    ASSERT_TRUE(QDir().mkpath(userDir()));
    // A plain file named Software stands where the company folder must be created, so the store's
    // folder cannot be made and the write returns false.
    QFile blocker(userDir() + QStringLiteral("/Software"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    UserSettings user(company, key);
    EXPECT_FALSE(user.writeInteger(QStringLiteral("LanguageId"), 1040));
}

TEST_F(Settings, SectionsAreSubkeysMatchedWithoutRegardToCaseAtEveryLevel)
{
    {
        UserSettings user(company, key);
        // A backslash separates subkey levels in a section.
        EXPECT_TRUE(user.writeString(QStringLiteral("Search\\Modbus RTU"), QStringLiteral("ComPort"), QStringLiteral("COM3")));
        EXPECT_TRUE(user.writeInteger(QStringLiteral("Search"), QStringLiteral("Protocol"), 1));
        EXPECT_TRUE(user.writeString(QStringLiteral("DataDir"), QStringLiteral("/data, old")));
    }
    const UserSettings user(company, key);
    struct Case {
        const char* section;
        const char* name;
        std::optional<QString> text;
    };
    // The cases show that a forward slash also separates levels, that leading, trailing and
    // doubled separators are ignored, and that an empty section means the key's own values.
    const Case cases[] = {
        {"Search\\Modbus RTU", "ComPort", QStringLiteral("COM3")},
        {"SEARCH\\modbus rtu", "COMPORT", QStringLiteral("COM3")},
        {"search/Modbus RTU", "comport", QStringLiteral("COM3")},
        {"\\Search\\\\Modbus RTU\\", "ComPort", QStringLiteral("COM3")},
        {"Search", "protocol", QStringLiteral("1")},
        {"", "datadir", QStringLiteral("/data, old")},
        {"Search", "ComPort", std::nullopt},                // a value of a subsection is not the section's
        {"Modbus RTU", "ComPort", std::nullopt},            // nor one of the key's
        {"Search\\Modbus TCP", "ComPort", std::nullopt},
        {"Search", "Modbus RTU\\ComPort", std::nullopt},    // a value name holds no level
    };
    for (const Case& c : cases) {
        const QString section = QString::fromLatin1(c.section);
        const QString name = QString::fromLatin1(c.name);
        EXPECT_EQ(user.readString(section, name), c.text) << c.section << " / " << c.name;
        EXPECT_EQ(user.contains(section, name), c.text.has_value()) << c.section << " / " << c.name;
    }
    EXPECT_TRUE(user.hasSection(QStringLiteral("search\\MODBUS RTU")));
    // The empty section is the key itself, which always counts as present.
    EXPECT_TRUE(user.hasSection(QString()));
    EXPECT_FALSE(user.hasSection(QStringLiteral("Search\\M-Bus")));
}

TEST_F(Settings, RewritingUnderAnotherSpellingKeepsOneValueAndItsSpelling)
{
    {
        UserSettings user(company, key);
        ASSERT_TRUE(user.writeInteger(QStringLiteral("Search\\M-Bus"), QStringLiteral("BaudRate"), 2400));
        // The second write lands on the same value, and the listing keeps the first spelling,
        // "BaudRate".
        ASSERT_TRUE(user.writeInteger(QStringLiteral("SEARCH\\m-bus"), QStringLiteral("baudrate"), 9600));
        ASSERT_TRUE(user.writeString(QStringLiteral("search\\M-Bus\\New"), QStringLiteral("x"), QStringLiteral("1")));
        // Value names holding a slash, a backslash or nothing are rejected with false.
        EXPECT_FALSE(user.writeString(QStringLiteral("Search"), QStringLiteral("a/b"), QStringLiteral("1")));
        EXPECT_FALSE(user.writeString(QStringLiteral("Search"), QStringLiteral("a\\b"), QStringLiteral("1")));
        EXPECT_FALSE(user.writeString(QStringLiteral("Search"), QString(), QStringLiteral("1")));
    }
    const UserSettings user(company, key);
    const auto values = user.values(QStringLiteral("Search\\M-Bus"));
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].name, QStringLiteral("BaudRate"));
    EXPECT_EQ(values[0].data, QStringLiteral("9600"));
    EXPECT_TRUE(user.hasSection(QStringLiteral("Search\\M-Bus\\new")));
    // values() lists only a section's direct values, not those of its subsections.
    EXPECT_EQ(user.values(QStringLiteral("Search")).size(), 0u);

    // Removing under another spelling removes the stored value; a value that is not there counts as removed.
    UserSettings writer(company, key);
    EXPECT_TRUE(writer.remove(QStringLiteral("search\\m-bus"), QStringLiteral("BAUDRATE")));
    // The value is already gone, and removing an absent value still returns true.
    EXPECT_TRUE(writer.remove(QStringLiteral("Search\\M-Bus"), QStringLiteral("BaudRate")));
    EXPECT_FALSE(writer.contains(QStringLiteral("Search\\M-Bus"), QStringLiteral("BaudRate")));
    EXPECT_FALSE(UserSettings(company, key).contains(QStringLiteral("Search\\M-Bus"), QStringLiteral("BaudRate")));
}

// What an installer leaves: a section listed with its values and their data, in the store's order.
TEST_F(Settings, ValuesOfASectionComeWithTheirData)
{
    // The quotes around Pelorn's data keep the comma inside one value, read back as "a, b".
    writeMachineFile("[General]\nDataDir=/srv\n[Managed products]\nTolvane=Tolvane\nDravik=Dravik Key\n"
                     "Pelorn=\"a, b\"\n");
    const MachineSettings machine(company, key);
    ASSERT_TRUE(machine.readable());
    std::vector<std::pair<QString, QString>> listed;
    for (const auto& value : machine.values(QStringLiteral("managed PRODUCTS")))
        listed.emplace_back(value.name, value.data);
    // The expected listing is ordered by name, not by the order of lines in the file.
    const std::vector<std::pair<QString, QString>> expected = {
        {QStringLiteral("Dravik"), QStringLiteral("Dravik Key")},
        {QStringLiteral("Pelorn"), QStringLiteral("a, b")},
        {QStringLiteral("Tolvane"), QStringLiteral("Tolvane")},
    };
    EXPECT_EQ(listed, expected);
    EXPECT_TRUE(machine.values(QStringLiteral("Missing")).empty());
    // The [General] group holds the key's own values, here only DataDir.
    ASSERT_EQ(machine.values(QString()).size(), 1u); // the key's own values
    EXPECT_EQ(machine.values(QString())[0].data, QStringLiteral("/srv"));
}

TEST_F(Settings, AKeyFileThatCannotBeReadIsReportedAndReadsAsEmpty)
{
    // No file exists yet, which reads as an empty but readable key.
    EXPECT_TRUE(UserSettings(company, key).readable()); // a missing file is an empty key
    // A directory where the INI file belongs makes the store unreadable, and reads then give
    // nullopt.
    ASSERT_TRUE(QDir().mkpath(userDir() + QStringLiteral("/Software/Tevra/Tolvane.ini")));
    const UserSettings user(company, key);
    EXPECT_FALSE(user.readable());
    EXPECT_EQ(user.readString(QStringLiteral("DataDir")), std::nullopt);
}
