/*
 * Turns a device's variables into the texts and marks shown in the family view cells. ReadMeasure
 * takes a variable and its current state once, and the text helpers format that snapshot, falling
 * back to the not-available text when the variable is missing or invalid. Energy cells are scaled
 * by the transformer ratio (KTA times KTV), which picks both the decimals and the unit prefix;
 * power cells take a prefix from the same ratio. The tariff helpers return -1 when no tariff is
 * known, and TTariffMarks::Show then lights no mark.
 */
#include "pelorn/app/ViewCells.h"

#include "pelorn/field/Device.h"
#include "platform/Format.h"
#include "shared/UiText.h"
#include "shared/ui/Controls.h"
#include "shared/ui/ListBox.h"

#include <QLabel>

#include <cmath>
#include <iterator>
#include <vector>

namespace pelorn {

namespace {

// Reads the UTF-16 text up to its terminating zero.
QString S(const char16_t* text) { return QString::fromUtf16(text); }

const QString kSection = QStringLiteral("View");
const QString kOnPart = QStringLiteral("on");

} // namespace

QString TMeasure::Format(const QString& unit, const QString& notAvailable) const
{
    // Without a variable the result is the caller's not-available text, whatever the state holds.
    return Variable ? Variable->FormatState(State, unit, notAvailable) : notAvailable;
}

TMeasure ReadMeasure(const TDevice* device, const QString& name)
{
    TMeasure measure;
    // A null device yields a measure with no variable and a default state.
    measure.Variable = device ? device->GetVariable(name) : nullptr;
    if (measure.Variable)
        measure.State = measure.Variable->GetState();
    return measure;
}

QString MeasureNotAvailableText()
{
    return UiText(QStringLiteral("Commmon"), QStringLiteral("MeasureNotAvailable"), QStringLiteral("-"));
}

QString PlainCellText(const TMeasure& measure, const QString& notAvailable)
{
    // Formats with no unit; a measure that is not present gives the caller's text instead.
    return measure.Present() ? measure.Format(QString(), QString()) : notAvailable;
}

std::optional<double> TransformerRatio(const TDevice* device)
{
    const TMeasure kta = ReadMeasure(device, QStringLiteral("KTA"));
    const TMeasure ktv = ReadMeasure(device, QStringLiteral("KTV"));
    // Either transformer variable missing or invalid leaves the ratio unknown, so energy and power
    // cells show the not-available text.
    if (!kta.Valid() || !ktv.Valid())
        return std::nullopt;
    return double(kta.UInt()) * ktv.Float();
}

TEnergyScale EnergyScaleOf(std::optional<double> ratio)
{
    if (!ratio)
        return {};
    static constexpr double kThresholds[] = {-1.0, 10.0, 100.0, 1000.0, 10000.0, 100000.0};
    int n = int(std::size(kThresholds)) - 1;
    // n ends at the highest threshold the ratio reaches; a NaN ratio reaches none and ends at -1.
    // Ratio 250: n = 2, 0 decimals, "k". Ratio 12: n = 1, 1 decimal, "k". Ratio 1000: n = 3, 2
    // decimals, "M".
    while (n >= 0 && !(*ratio >= kThresholds[n]))
        --n;
    // Truncating division: a ratio below -1 (n = -1) gets 3 decimals and "k".
    static const QString kPrefixes[] = {QString(), QStringLiteral("k"), QStringLiteral("M")};
    return {true, 2 - n % 3, kPrefixes[n / 3 + 1]};
}

QString EnergyCellText(const TMeasure& energy, const TEnergyScale& scale, const QString& notAvailable)
{
    if (!scale.Known || !energy.Valid())
        return notAvailable;
    // The raw counter is divided by 10 to the decimals: 12345 with 2 decimals shows "123.45". A
    // failed format gives the not-available text.
    const double value = double(energy.UInt()) / std::pow(10.0, scale.Decimals);
    return platform::formatPrintf(QStringLiteral("%.*lf"), scale.Decimals, value).value_or(notAvailable);
}

QString PowerPrefix(std::optional<double> ratio)
{
    // Only ratios of 5000 or more get "k"; an unknown ratio gets no prefix.
    return ratio && *ratio >= 5000.0 ? QStringLiteral("k") : QString();
}

QString PowerCellText(const TMeasure& power, bool ratioKnown, const QString& unitText, const QString& notAvailable)
{
    return power.Present() && ratioKnown ? power.Format(unitText, QString()) : notAvailable;
}

int ParvikActiveTariff(const TDevice* device)
{
    const TMeasure input = ReadMeasure(device, QStringLiteral("Ext input Cfg"));
    const TMeasure tariff = ReadMeasure(device, QStringLiteral("Active tariff 1/2"));
    // Bit 0x40 set: the external input counts measurement pulses and selects no tariff.
    if (!input.Valid() || (input.UInt() & 0x40) != 0 || !tariff.Valid())
        return -1;
    return tariff.Int();
}

int LumaroActiveTariff(const TDevice* device)
{
    const TMeasure low = ReadMeasure(device, QStringLiteral("Active tariff 1/2"));
    if (!low.Valid())
        return -1;
    const TMeasure high = ReadMeasure(device, QStringLiteral("Active tariff 3/4"));
    // Tariff 3/4 adds 2 when valid: low 1 and high 1 give 3; an invalid high counts as 0.
    return low.Int() + (high.Valid() ? 2 * high.Int() : 0);
}

QString RunHoursText(const TMeasure& minutes, const QString& notAvailable)
{
    if (!minutes.Valid())
        return notAvailable;
    const uint32_t v = minutes.UInt();
    // Minutes as hours and two-digit minutes: 125 gives "2.05".
    return QStringLiteral("%1.%2").arg(v / 60).arg(v % 60, 2, 10, QLatin1Char('0'));
}

const char16_t* const kPulseUnits[kPulseUnitCount] = {
    u"Wh",  u"kWh", u"MWh", u"varh", u"kvarh", u"Mvarh", u"VAh", u"kVAh", u"MVAh", u"m³", u"km³", u"Mm³",
    u"Nm³", u"kNm³", u"MNm³", u"J",   u"kJ",    u"MJ",    u"cal", u"kcal", u"g",    u"kg", u"",    u"T",
};

QString PulseCellText(const TMeasure& counter, const TMeasure& unit, const QString& notAvailable)
{
    // Unit codes past the table or on its empty entry show the not-available text rather than a
    // unitless number.
    if (!unit.Valid() || unit.UInt() >= kPulseUnitCount || kPulseUnits[unit.UInt()][0] == 0)
        return notAvailable;
    return counter.Format(S(kPulseUnits[unit.UInt()]), notAvailable);
}

void ShowPfSign(QWidget* panel, const TMeasure& sign)
{
    if (!panel)
        return;
    const uint32_t value = sign.Valid() ? sign.UInt() : 0u;
    // Values 1 and 2 show the panel with the inductive or capacitive style; any other value or an
    // invalid sign hides it.
    const bool shown = value == 1 || value == 2;
    if (shown) {
        const QString style =
            value == 1 ? QStringLiteral("PanelInductivePfStyle") : QStringLiteral("PanelCapacitivePfStyle");
        // The style is set only when it differs, so repeated refreshes leave the panel alone.
        if (ui::StyleLookup(panel) != style)
            ui::SetStyleLookup(panel, style);
    }
    panel->setVisible(shown);
}

void TPrefixTitle::LoadText() { Format = UiText(kSection, S(Key), S(EnglishDefault)); }

void TPrefixTitle::Show(const QString& prefix) const
{
    // An empty format clears the label; the English default is passed along with the format and
    // the prefix.
    const QString text = Format.isEmpty() ? QString() : platform::formatChecked(Format, S(EnglishDefault), prefix);
    if (Label && Label->text() != text)
        Label->setText(text);
}

namespace {
std::vector<QString> MarkNames(std::initializer_list<const char16_t*> patterns, int tariffs)
{
    std::vector<QString> names;
    // Names are pattern-major: two patterns and 2 tariffs give pattern 1 with 1, pattern 1 with 2,
    // pattern 2 with 1, pattern 2 with 2.
    for (const char16_t* pattern : patterns)
        for (int t = 1; t <= tariffs; ++t)
            names.push_back(S(pattern).replace(QStringLiteral("%d"), QString::number(t)));
    return names;
}
} // namespace

TTariffMarks::TTariffMarks(std::initializer_list<const char16_t*> patterns, int tariffs)
    : m_labels(MarkNames(patterns, tariffs), false), m_tariffs(tariffs)
{
}

void TTariffMarks::Show(const QWidget* form, int active)
{
    for (size_t i = 0; i < m_labels.Count(); ++i)
        if (QLabel* caption = m_labels.Get(form, i))
            ui::SetPartVisible(caption, kOnPart, int(i) % m_tariffs == active);
}

void DeclareViewStyles()
{
    // A bar at the caption's left edge marks the tariff that runs now.
    static const ui::StylePart kOnCaption[] = {
        {u"on", ui::PartKind::Icon, u"", 3, 5, 4, ui::kFill, 0, false, 0, u"PanelTableCellOnStyle", false},
    };
    static const ui::StyleDecl kStyles[] = {{u"LabelTableCellOnStyle", kOnCaption, std::size(kOnCaption)}};
    ui::DeclareStyles(kStyles, std::size(kStyles));
}

} // namespace pelorn
