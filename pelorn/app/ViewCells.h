#pragma once

#include "pelorn/field/Variable.h"
#include "shared/ui/ValueTable.h"

#include <QString>

#include <cstdint>
#include <initializer_list>
#include <optional>

class QLabel;
class QWidget;

namespace pelorn {

class TDevice;

// The cell rules of the Parvik and Lumaro live views: what a cell, a title, a tariff caption or a sign panel shows
// for the variables of the shown meter.

// One variable of the shown meter as a refresh reads it: one consistent copy of its state, taken once. No variable
// when the meter lacks it.
struct TMeasure {
    const TVariable* Variable = nullptr;
    TVariableState State;

    bool Present() const { return Variable != nullptr; }
    bool Valid() const { return Variable != nullptr && State.Valid != 0; }
    uint32_t UInt() const { return Variable ? Variable->UIntOf(State.Value) : 0u; }
    int32_t Int() const { return int32_t(UInt()); }
    double Float() const { return Variable ? Variable->FloatOf(State.Value) : 0.0; }
    // The value with unit as the variable formats it; notAvailable while it holds none or is absent.
    QString Format(const QString& unit, const QString& notAvailable) const;
};
TMeasure ReadMeasure(const TDevice* device, const QString& name);

// What a cell shows for a measure the meter does not have: asked of the text handler whenever the texts change
// (the field layer's own copy is fixed before a language is chosen).
QString MeasureNotAvailableText();

// A plain cell: the value without unit, empty while the variable holds none; notAvailable when the meter lacks it.
QString PlainCellText(const TMeasure& measure, const QString& notAvailable);

// "KTA" x "KTV", the product of the transformer ratios; none unless both hold a value.
std::optional<double> TransformerRatio(const TDevice* device);

// How the energy counters are shown under a ratio: the counters count in units of 10^-Decimals of the table's unit
// (prefix + "Wh").
struct TEnergyScale {
    bool Known = false; // a ratio is known; otherwise the cells are not available
    int Decimals = 0;
    QString Prefix;     // "", "k" or "M"
};
TEnergyScale EnergyScaleOf(std::optional<double> ratio);
// A primary energy cell: the raw count scaled to the table's unit, "%.*lf" in the user's number format.
QString EnergyCellText(const TMeasure& energy, const TEnergyScale& scale, const QString& notAvailable);

// "k" for a ratio of 5000 and above, else none; the power values themselves are never rescaled.
QString PowerPrefix(std::optional<double> ratio);
// A power cell: the value and unit text (none when empty) once a ratio is known, empty while the variable holds
// no value; notAvailable without a ratio or variable.
QString PowerCellText(const TMeasure& power, bool ratioKnown, const QString& unitText, const QString& notAvailable);

// The active tariff, 0 for T1, or -1. Parvik: "Active tariff 1/2" while "Ext input Cfg" selects tariffs with its
// input (bit 0x40 clear). Lumaro: "Active tariff 1/2" plus twice "Active tariff 3/4" when that holds a value.
int ParvikActiveTariff(const TDevice* device);
int LumaroActiveTariff(const TDevice* device);

// Run hours from a minute counter, "hours.minutes" ("%u.%02u", always with a point).
QString RunHoursText(const TMeasure& minutes, const QString& notAvailable);

// The units of the pulse counter by the value of "Pulse unit"; an empty one has no unit.
inline constexpr uint32_t kPulseUnitCount = 24;
extern const char16_t* const kPulseUnits[kPulseUnitCount];
// The pulse counter with its unit; notAvailable without a known, non-empty unit.
QString PulseCellText(const TMeasure& counter, const TMeasure& unit, const QString& notAvailable);

// A power-factor sign panel: shown for 1 (inductive) and 2 (capacitive) with the matching style, hidden otherwise.
void ShowPfSign(QWidget* panel, const TMeasure& sign);

// A table title whose unit carries the prefix of the moment: the language's format ("Active energy [%sWh]") is
// fetched when the texts change and filled at every refresh. An empty translation gives an empty title.
struct TPrefixTitle {
    TPrefixTitle() = default;
    TPrefixTitle(QLabel* label, const char16_t* key, const char16_t* englishDefault)
        : Label(label), Key(key), EnglishDefault(englishDefault)
    {
    }

    QLabel* Label = nullptr;
    const char16_t* Key = nullptr;
    const char16_t* EnglishDefault = nullptr;
    QString Format;

    void LoadText();
    void Show(const QString& prefix) const;
};

// The tariff captions of a tab: for each pattern ("EaT%dTagLabel") and tariff t = 1 .. tariffs, the caption whose
// "on" part shows exactly while t - 1 is the active tariff. Captions are looked up once; those the form lacks are
// skipped.
class TTariffMarks {
public:
    TTariffMarks(std::initializer_list<const char16_t*> patterns, int tariffs);
    void Show(const QWidget* form, int active);

private:
    ui::TLabelLookup m_labels;
    int m_tariffs;
};

// Declares "LabelTableCellOnStyle" (a table caption with its "on" mark, hidden at first); every live view's
// constructor calls it before building its captions.
void DeclareViewStyles();

} // namespace pelorn
