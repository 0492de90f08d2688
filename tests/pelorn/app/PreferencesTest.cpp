/*
 * Exercises LoadPreferences and SavePreferences against a throwaway profile. HOME and the
 * QSettings user path point into a temporary folder, and a TUiTextHandler reads an Italian and an
 * English language file from a program folder there. Tests plant values with raw QSettings, load
 * them into a TPreferences and check the fields, then save and read the key back through
 * platform::UserSettings or raw QSettings. Loading also selects a language, and the handler's
 * change callback records what DataDir held at that moment. SetUp must run before any load or
 * save, since both dereference uiTexts.
 */
#include "pelorn/app/Preferences.h"
#include "platform/Settings.h"
#include "shared/UiTextHandler.h"
#include "tests/support/ConfiguratorTesting.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

using pelorn::global::TPreferences;

namespace {

// A temporary profile: home, user values, an Italian and an English language file beside the program.
class Preferences : public ::testing::Test {
protected:
    // HOME and the settings path are redirected before any settings object is opened. The language
    // files are written before the handler is built from the program folder and the base name
    // Pelorn, matching the Pelorn.ITA.lng and Pelorn.ENG.lng names.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // ScopedEnv puts HOME back when the fixture is destroyed. m_home is declared after m_dir,
        // so it is destroyed first and HOME is restored before the folder goes.
        m_home = std::make_unique<testsupport::ScopedEnv>("HOME", m_dir.path().toUtf8());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, path("user"));
        QDir().mkpath(path("program"));
        writeFile(path("program/Pelorn.ITA.lng"), "[Identification]\nLanguageId=1040\nLanguageName=Italiano\n");
        writeFile(path("program/Pelorn.ENG.lng"), "[Identification]\nLanguageId=2057\nLanguageName=English\n");
        uiTexts = std::make_unique<TUiTextHandler>(path("program"), QStringLiteral("Pelorn"));
        // Each notification appends the DataDir of that moment. A null entry shows the language
        // was selected before DataDir was read.
        uiTexts->SetTextsChangedNotifier([this] { notifiedWithDataDir.push_back(prefs.DataDir); });
    }

    QString path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    // The ASSERT inside this void helper ends only the helper, not the test.
    static void writeFile(const QString& file, const QByteArray& content)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // A value as an installer or an earlier run left it; path levels separated by '/'.
    void store(const QString& valuePath, const QString& text)
    {
        // Opened with the same organisation path and application name that the tests read back
        // through UserSettings("Tevra", "Pelorn").
        QSettings raw(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Software/Tevra"),
                      QStringLiteral("Pelorn"));
        // QSettings takes each '/' as a group separator. The tests then read such values under
        // names like "Search\Modbus RTU".
        raw.setValue(valuePath, text);
    }
    bool load() { return pelorn::LoadPreferences(prefs, *uiTexts, QStringLiteral("Tevra"), QStringLiteral("Pelorn")); }
    bool save(bool languageOnly)
    {
        return pelorn::SavePreferences(prefs, *uiTexts, QStringLiteral("Tevra"), QStringLiteral("Pelorn"),
                                       languageOnly);
    }
    platform::UserSettings stored() const { return platform::UserSettings(QStringLiteral("Tevra"), QStringLiteral("Pelorn")); }
    // Keeps the order that values returns; the expected lists in the tests are alphabetical.
    static QStringList names(const std::vector<platform::SettingsKey::Value>& values)
    {
        QStringList out;
        for (const auto& value : values)
            out.append(value.name);
        return out;
    }

    std::unique_ptr<TUiTextHandler> uiTexts;
    TPreferences prefs;
    // Filled by the callback set in SetUp, one entry per language change.
    std::vector<QString> notifiedWithDataDir;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<testsupport::ScopedEnv> m_home;
};

TEST_F(Preferences, AFirstRunTakesTheDefaultsAndItsCloseWritesEverythingButTheLanguage)
{
    // With an Italian locale and no stored LanguageId, the load is expected to pick the Italian
    // file.
    testsupport::ScopedLocale italian("it_IT");
    ASSERT_TRUE(load());
    // the user's default language, selected before the other values were read
    EXPECT_EQ(uiTexts->LanguageId(), 1040);
    EXPECT_EQ(notifiedWithDataDir, std::vector<QString>{QString()});

    // The default DataDir is the documents location; the next line also requires it to be
    // non-empty.
    EXPECT_EQ(prefs.DataDir, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    EXPECT_FALSE(prefs.DataDir.isEmpty());
    EXPECT_FALSE(prefs.ForceFwUpgrade);
    const TPreferences::TSearch& s = prefs.Search;
    EXPECT_EQ(s.Protocol, 0);
    EXPECT_EQ(s.ModbusRtu.ComPort, QString());
    EXPECT_EQ(s.ModbusRtu.BaudRate, 19200);
    EXPECT_EQ(s.ModbusRtu.Parity, 2);
    EXPECT_EQ(s.ModbusRtu.Timeout, 500);
    EXPECT_FALSE(s.ModbusRtu.AllCombinations);
    EXPECT_EQ(s.ModbusRtu.AddressFrom, 1);
    EXPECT_EQ(s.ModbusRtu.AddressTo, 15);
    EXPECT_FALSE(s.ModbusRtu.AllAddresses);
    EXPECT_EQ(s.ModbusTcp.IpAddress, QString());
    EXPECT_EQ(s.ModbusTcp.ReadTimeout, 1500);
    EXPECT_EQ(s.ModbusTcp.AddressFrom, 1);
    EXPECT_EQ(s.ModbusTcp.AddressTo, 15);
    EXPECT_FALSE(s.ModbusTcp.AllAddresses);
    EXPECT_EQ(s.MBus.ComPort, QString());
    EXPECT_EQ(s.MBus.BaudRate, 2400);
    EXPECT_FALSE(s.MBus.SecondaryAddressing);
    EXPECT_EQ(s.MBus.AddressFrom, 1);
    EXPECT_EQ(s.MBus.AddressTo, 15);
    EXPECT_FALSE(s.MBus.AllAddresses);

    // A full save writes only DataDir at the root, so neither LanguageId nor ForceFwUpgrade is
    // written.
    ASSERT_TRUE(save(false));
    const platform::UserSettings user = stored();
    EXPECT_EQ(names(user.values(QString())), QStringList{QStringLiteral("DataDir")});
    EXPECT_EQ(names(user.values(QStringLiteral("Search"))), QStringList{QStringLiteral("Protocol")});
    const QStringList rtu = {QStringLiteral("AddressFrom"), QStringLiteral("AddressTo"),
                             QStringLiteral("AllAddresses"), QStringLiteral("AllCombinations"),
                             QStringLiteral("BaudRate"), QStringLiteral("ComPort"), QStringLiteral("Parity"),
                             QStringLiteral("Timeout")};
    EXPECT_EQ(names(user.values(QStringLiteral("Search\\Modbus RTU"))), rtu);
    const QStringList tcp = {QStringLiteral("AddressFrom"), QStringLiteral("AddressTo"),
                             QStringLiteral("AllAddresses"), QStringLiteral("IpAddress"),
                             QStringLiteral("ReadTimeout")};
    EXPECT_EQ(names(user.values(QStringLiteral("Search\\Modbus TCP"))), tcp);
    const QStringList mbus = {QStringLiteral("AddressFrom"), QStringLiteral("AddressTo"),
                              QStringLiteral("AllAddresses"), QStringLiteral("BaudRate"), QStringLiteral("ComPort"),
                              QStringLiteral("SecondaryAddressing")};
    EXPECT_EQ(names(user.values(QStringLiteral("Search\\M-Bus"))), mbus);
    // Booleans are stored as text, false as "0".
    EXPECT_EQ(user.readString(QStringLiteral("Search\\M-Bus"), QStringLiteral("SecondaryAddressing")),
              QStringLiteral("0"));
}

TEST_F(Preferences, ALanguageOnlySaveWritesTheCurrentLanguageIdAlone)
{
    // No language file has id 2064. The call returns 0, and the save below is still expected to
    // write 1040.
    ASSERT_EQ(uiTexts->SelectLanguage(2064, false), 0);
    // Set so the check below can show that a language-only save leaves DataDir unwritten.
    prefs.DataDir = QStringLiteral("/projects");
    ASSERT_TRUE(save(true));
    const platform::UserSettings user = stored();
    ASSERT_EQ(user.values(QString()).size(), 1u);
    EXPECT_EQ(user.readInteger(QStringLiteral("LanguageId")), 1040);
    EXPECT_FALSE(user.hasSection(QStringLiteral("Search")));
}

// Each case starts from an empty key; the stored values are read with their defaults and bounds.
TEST_F(Preferences, ValuesAreBoundedAndAnUnreadableOneTakesItsOwnDefault)
{
    using Field = std::function<int(const TPreferences&)>;
    // Each Field pulls one value out of prefs as an int; bytes and bools are cast so every row can
    // be compared alike.
    const Field protocol = [](const TPreferences& p) { return p.Search.Protocol; };
    const Field rtuFrom = [](const TPreferences& p) { return int(p.Search.ModbusRtu.AddressFrom); };
    const Field rtuTo = [](const TPreferences& p) { return int(p.Search.ModbusRtu.AddressTo); };
    const Field rtuBaud = [](const TPreferences& p) { return int(p.Search.ModbusRtu.BaudRate); };
    const Field rtuParity = [](const TPreferences& p) { return p.Search.ModbusRtu.Parity; };
    const Field rtuTimeout = [](const TPreferences& p) { return p.Search.ModbusRtu.Timeout; };
    const Field rtuAllCombinations = [](const TPreferences& p) { return int(p.Search.ModbusRtu.AllCombinations); };
    const Field tcpTo = [](const TPreferences& p) { return int(p.Search.ModbusTcp.AddressTo); };
    const Field mbusFrom = [](const TPreferences& p) { return int(p.Search.MBus.AddressFrom); };
    const Field mbusTo = [](const TPreferences& p) { return int(p.Search.MBus.AddressTo); };
    const Field force = [](const TPreferences& p) { return int(p.ForceFwUpgrade); };
    struct Case {
        std::vector<std::pair<const char*, const char*>> stored;
        std::vector<std::pair<Field, int>> read;
    };
    // Worked bounds. Protocol 7 becomes 2 and -1 becomes 0. RTU From 20 with To 10 lifts To to 20.
    // From 300 is cut to 255 and also lifts the default To of 15. TCP From 40 lifts To to 40.
    // M-Bus caps at 250. BaudRate 65537, which is 0x10001, keeps its low 16 bits, giving 1. Parity
    // 3 becomes 2. "yes" reads as false and "2" as true.
    const Case cases[] = {
        {{{"Search/Protocol", "7"}}, {{protocol, 2}}},
        {{{"Search/Protocol", "-1"}}, {{protocol, 0}}},
        {{{"Search/Modbus RTU/AddressFrom", "0"}}, {{rtuFrom, 1}, {rtuTo, 15}}},
        {{{"Search/Modbus RTU/AddressFrom", "20"}, {"Search/Modbus RTU/AddressTo", "10"}}, {{rtuFrom, 20}, {rtuTo, 20}}},
        {{{"Search/Modbus RTU/AddressFrom", "300"}}, {{rtuFrom, 255}, {rtuTo, 255}}}, // the default 15 bounded too
        {{{"Search/Modbus TCP/AddressFrom", "40"}}, {{tcpTo, 40}}},
        {{{"Search/M-Bus/AddressTo", "300"}}, {{mbusFrom, 1}, {mbusTo, 250}}},
        {{{"Search/M-Bus/AddressFrom", "251"}}, {{mbusFrom, 250}, {mbusTo, 250}}},
        {{{"Search/Modbus RTU/BaudRate", "65537"}}, {{rtuBaud, 1}}}, // low 16 bits
        {{{"Search/Modbus RTU/Parity", "3"}}, {{rtuParity, 2}}},
        // a value that is no number takes its default and the values after it still load
        {{{"Search/Modbus RTU/BaudRate", "fast"}, {"Search/Modbus RTU/Parity", "1"},
          {"Search/Modbus RTU/Timeout", "250"}, {"Search/Modbus RTU/AllCombinations", "1"}},
         {{rtuBaud, 19200}, {rtuParity, 1}, {rtuTimeout, 250}, {rtuAllCombinations, 1}}},
        {{{"Search/Protocol", "two"}, {"Search/Modbus RTU/AddressTo", "99"}}, {{protocol, 0}, {rtuTo, 99}}},
        {{{"Search/Modbus RTU/AllCombinations", "yes"}}, {{rtuAllCombinations, 0}}},
        {{{"ForceFwUpgrade", "2"}}, {{force, 1}}},
        // names match whatever their case in the file, at every level (one spelling of a name per file)
        {{{"search/MODBUS RTU/addressfrom", "30"}, {"search/PROTOCOL", "1"}, {"forcefwupgrade", "1"}},
         {{rtuFrom, 30}, {rtuTo, 30}, {protocol, 1}, {force, 1}}},
    };
    // Case index printed with each failure.
    int n = 0;
    for (const Case& c : cases) {
        // Removing the file gives each case an empty key, so only that case's values are stored.
        QFile::remove(stored().fileName());
        for (const auto& [valuePath, text] : c.stored)
            store(QString::fromLatin1(valuePath), QString::fromLatin1(text));
        // A fresh TPreferences, so a field the load leaves alone cannot keep the previous case's
        // value.
        prefs = TPreferences();
        EXPECT_TRUE(load()) << "case " << n;
        for (const auto& [field, value] : c.read)
            EXPECT_EQ(field(prefs), value) << "case " << n;
        ++n;
    }
}

TEST_F(Preferences, ForceFwUpgradeAndTheLanguageAreNeverWrittenByTheCloseAndStoredSpellingsStay)
{
    // Lower-case and upper-case spellings that a full save must keep instead of adding new names.
    store(QStringLiteral("forcefwupgrade"), QStringLiteral("1"));
    store(QStringLiteral("LANGUAGEID"), QStringLiteral("2057"));
    store(QStringLiteral("search/modbus tcp/IPADDRESS"), QStringLiteral("10.0.0.5:1502"));
    ASSERT_TRUE(load());
    EXPECT_TRUE(prefs.ForceFwUpgrade);
    EXPECT_EQ(uiTexts->LanguageId(), 2057);
    EXPECT_EQ(prefs.Search.ModbusTcp.IpAddress, QStringLiteral("10.0.0.5:1502"));

    prefs.ForceFwUpgrade = false;
    ASSERT_EQ(uiTexts->SelectLanguage(1040, false), 0);
    prefs.Search.ModbusTcp.IpAddress = QStringLiteral("gw.local");
    ASSERT_TRUE(save(false));
    const platform::UserSettings user = stored();
    // Still "1" although prefs now says false, and 2057 although 1040 was selected: the full save
    // wrote neither.
    EXPECT_EQ(user.readString(QStringLiteral("ForceFwUpgrade")), QStringLiteral("1"));
    EXPECT_EQ(user.readInteger(QStringLiteral("LanguageId")), 2057);
    // one value, under the spelling the file had
    EXPECT_EQ(names(user.values(QStringLiteral("Search"))), QStringList{QStringLiteral("Protocol")});
    // Read raw so the exact spelling on disk is checked, not a case-blind match.
    QSettings raw(user.fileName(), QSettings::IniFormat);
    EXPECT_EQ(raw.value(QStringLiteral("search/modbus tcp/IPADDRESS")).toString(), QStringLiteral("gw.local"));
    // The new address replaced the old value instead of sitting beside it under the usual
    // spelling.
    EXPECT_FALSE(raw.contains(QStringLiteral("Search/Modbus TCP/IpAddress")));
}

// Every field goes to its own value and comes back from it.
TEST_F(Preferences, WhatTheCloseWritesTheNextStartReads)
{
    TPreferences& p = prefs;
    // A comma and spaces in the path check that the text survives the trip unchanged.
    p.DataDir = QStringLiteral("/home/u/Pelorn projects, 2026");
    // Aggregate order per protocol follows the tuples below. Every value differs from its default,
    // so a field that was not written would show up as a mismatch.
    p.Search = {1,
                {QStringLiteral("/dev/ttyUSB0"), 38400, 1, 700, true, 3, 9, true},
                {QStringLiteral("10.0.0.7:1502"), 2500, 4, 11, true},
                {QStringLiteral("/dev/ttyS1"), 9600, true, 5, 12, true}};
    ASSERT_TRUE(save(false));
    // Copied before the reset so the loaded values have something to be compared with.
    const TPreferences written = p;
    p = TPreferences();
    ASSERT_TRUE(load());
    EXPECT_EQ(p.DataDir, written.DataDir);
    // Each protocol's fields are packed into a tuple, so one EXPECT compares them all in order.
    const auto rtu = [](const TPreferences& x) {
        const auto& r = x.Search.ModbusRtu;
        return std::make_tuple(r.ComPort, r.BaudRate, r.Parity, r.Timeout, r.AllCombinations, r.AddressFrom,
                               r.AddressTo, r.AllAddresses);
    };
    const auto tcp = [](const TPreferences& x) {
        const auto& t = x.Search.ModbusTcp;
        return std::make_tuple(t.IpAddress, t.ReadTimeout, t.AddressFrom, t.AddressTo, t.AllAddresses);
    };
    const auto mbus = [](const TPreferences& x) {
        const auto& m = x.Search.MBus;
        return std::make_tuple(m.ComPort, m.BaudRate, m.SecondaryAddressing, m.AddressFrom, m.AddressTo,
                               m.AllAddresses);
    };
    EXPECT_EQ(p.Search.Protocol, 1);
    EXPECT_EQ(rtu(p), rtu(written));
    EXPECT_EQ(tcp(p), tcp(written));
    EXPECT_EQ(mbus(p), mbus(written));
}

TEST_F(Preferences, AnUnreadableKeyGivesTheDefaultsAndFalseAndAnUnwritableOneFalse)
{
    // Creates a folder with the ini file's own name, so the key can be neither read nor written.
    ASSERT_TRUE(QDir().mkpath(stored().fileName())); // a folder where the key's file belongs
    testsupport::ScopedLocale german("de_DE");
    EXPECT_FALSE(load());
    EXPECT_EQ(uiTexts->LanguageId(), 2057); // German has no file: English (United Kingdom)
    // A failed load still leaves the defaults, for example BaudRate 19200 and M-Bus AddressTo 15.
    EXPECT_EQ(prefs.Search.ModbusRtu.BaudRate, 19200);
    EXPECT_EQ(prefs.Search.MBus.AddressTo, 15);
    EXPECT_FALSE(save(false));
    // Both save modes report failure on the same key.
    EXPECT_FALSE(save(true));
}

} // namespace
