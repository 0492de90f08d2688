/*
 * Maps the preference record onto the user settings store in both directions through one row list,
 * SearchRows, which a Reader walks to load and a Writer walks to save, so each search key,
 * section, default and bound is named once. LoadPreferences reads and selects the language before
 * anything else, then DataDir, ForceFwUpgrade and the search rows. SavePreferences writes either
 * the language id alone or DataDir and the search rows. Row order matters on load: each address-to
 * bound comes from the address-from field the Reader has just stored.
 */
#include "pelorn/app/Preferences.h"

#include "platform/LanguageIds.h"
#include "platform/Settings.h"
#include "shared/UiTextHandler.h"

#include <QStandardPaths>

#include <algorithm>
#include <climits>
#include <type_traits>

namespace pelorn {

namespace {

// Read and written with no section argument, apart from the named search sections below.
const QString kLanguageId = QStringLiteral("LanguageId");
const QString kDataDir = QStringLiteral("DataDir");

// An inclusive clamp range for a numeric row; the Reader applies it, the Writer accepts and
// ignores it.
struct Bounds {
    int low;
    int high;
};

// The search values in the order they are read and written. A last address is bounded by the first address as
// it stands when its row comes, that is as read.
template <typename Search, typename Row>
void SearchRows(Search& search, Row&& row)
{
    // The three protocol sections share the "Search\\" prefix; the plain "Search" section holds
    // only Protocol.
    const QString searchSection = QStringLiteral("Search");
    const QString rtu = QStringLiteral("Search\\Modbus RTU");
    const QString tcp = QStringLiteral("Search\\Modbus TCP");
    const QString mbus = QStringLiteral("Search\\M-Bus");
    const QString comPort = QStringLiteral("ComPort");
    const QString baudRate = QStringLiteral("BaudRate");
    const QString addressFrom = QStringLiteral("AddressFrom");
    const QString addressTo = QStringLiteral("AddressTo");
    const QString allAddresses = QStringLiteral("AllAddresses");

    // Protocol is clamped to 0..2, so a stored 7 loads as 2 and a stored -1 as 0.
    row(searchSection, QStringLiteral("Protocol"), search.Protocol, 0, Bounds{0, 2});

    // Each row passes the section, the key, the field, a default and optionally bounds; string and
    // bool rows take four arguments, numeric rows four or five.
    auto& r = search.ModbusRtu;
    row(rtu, comPort, r.ComPort, QString());
    row(rtu, baudRate, r.BaudRate, 19200);
    row(rtu, QStringLiteral("Parity"), r.Parity, 2, Bounds{0, 2});
    row(rtu, QStringLiteral("Timeout"), r.Timeout, 500);
    row(rtu, QStringLiteral("AllCombinations"), r.AllCombinations, false);
    row(rtu, addressFrom, r.AddressFrom, 1, Bounds{1, 255});
    // With a stored AddressFrom of 20 and AddressTo of 10, AddressFrom loads first as 20, so
    // AddressTo is clamped up to 20.
    row(rtu, addressTo, r.AddressTo, 15, Bounds{r.AddressFrom, 255});
    row(rtu, allAddresses, r.AllAddresses, false);

    auto& t = search.ModbusTcp;
    row(tcp, QStringLiteral("IpAddress"), t.IpAddress, QString());
    row(tcp, QStringLiteral("ReadTimeout"), t.ReadTimeout, 1500);
    row(tcp, addressFrom, t.AddressFrom, 1, Bounds{1, 255});
    row(tcp, addressTo, t.AddressTo, 15, Bounds{t.AddressFrom, 255});
    row(tcp, allAddresses, t.AllAddresses, false);

    auto& m = search.MBus;
    row(mbus, comPort, m.ComPort, QString());
    row(mbus, baudRate, m.BaudRate, 2400);
    row(mbus, QStringLiteral("SecondaryAddressing"), m.SecondaryAddressing, false);
    row(mbus, addressFrom, m.AddressFrom, 1, Bounds{1, 250});
    row(mbus, addressTo, m.AddressTo, 15, Bounds{m.AddressFrom, 250});
    row(mbus, allAddresses, m.AllAddresses, false);
}

// Keeps bool fields out of the numeric template, so they reach the 0/1 overload instead of a
// clamped integer one.
template <typename T>
concept Number = std::is_integral_v<T> && !std::is_same_v<T, bool>;

// A value that is missing or no number takes its default; bounds then apply; a narrower field keeps the low bits.
struct Reader {
    const platform::UserSettings& user;

    void operator()(const QString& section, const QString& name, QString& field, const QString& def) const
    {
        // A missing string takes the given default.
        field = user.readString(section, name).value_or(def);
    }
    void operator()(const QString& section, const QString& name, bool& field, bool def) const
    {
        // Any nonzero stored integer loads as true; a missing value falls back to 1 or 0 from the
        // default.
        field = user.readInteger(section, name).value_or(def ? 1 : 0) != 0;
    }
    template <Number T>
    void operator()(const QString& section, const QString& name, T& field, int def,
                    Bounds bounds = {INT_MIN, INT_MAX}) const
    {
        // The clamp works on int before the cast, so with the default bounds a stored 70000 for
        // the 16-bit BaudRate becomes 70000 - 65536 = 4464.
        field = T(std::clamp(user.readInteger(section, name).value_or(def), bounds.low, bounds.high));
    }
};

// Stops at the first failed write.
struct Writer {
    platform::UserSettings& user;
    // Turns false at the first failed write and stays false for the rest of the walk.
    bool ok = true;

    void operator()(const QString& section, const QString& name, const QString& field, const QString&)
    {
        // The && short-circuits, so once a write has failed no later write is attempted.
        ok = ok && user.writeString(section, name, field);
    }
    void operator()(const QString& section, const QString& name, bool field, bool)
    {
        ok = ok && user.writeInteger(section, name, field ? 1 : 0);
    }
    template <Number T>
    void operator()(const QString& section, const QString& name, T field, int, Bounds = {})
    {
        // Every numeric field is widened to int for storage; the bounds play no part in writing.
        ok = ok && user.writeInteger(section, name, int(field));
    }
};

} // namespace

// Every value is read from the settings of company and key; the return value reports only whether
// they could be read.
bool LoadPreferences(global::TPreferences& preferences, TUiTextHandler& uiTexts, const QString& company,
                     const QString& key)
{
    const platform::UserSettings user(company, key);
    // A missing language id falls back to the user's default language id.
    const int languageId = user.readInteger(kLanguageId).value_or(platform::userDefaultLanguageId());
    // The true argument asks for notification, so forms can re-read their texts before the rest
    // loads.
    uiTexts.SelectLanguage(uint16_t(languageId), true);

    const Reader read{user};
    // DataDir defaults to the user's Documents folder when no value is stored.
    read(QString(), kDataDir, preferences.DataDir,
         QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    read(QString(), QStringLiteral("ForceFwUpgrade"), preferences.ForceFwUpgrade, false);
    SearchRows(preferences.Search, read);
    // Checked after the reads, which have already given every field its default, so callers get a
    // usable record even on false.
    return user.readable();
}

bool SavePreferences(const global::TPreferences& preferences, const TUiTextHandler& uiTexts, const QString& company,
                     const QString& key, bool languageOnly)
{
    platform::UserSettings user(company, key);
    // Language-only saves write nothing else and return that single write's result.
    if (languageOnly)
        return user.writeInteger(kLanguageId, uiTexts.LanguageId());
    Writer write{user};
    // The default argument is unused by the Writer; ForceFwUpgrade is deliberately not among the
    // written rows.
    write(QString(), kDataDir, preferences.DataDir, QString());
    SearchRows(preferences.Search, write);
    return write.ok;
}

} // namespace pelorn
