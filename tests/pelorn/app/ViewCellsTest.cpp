// The cell rules of the live views on the real register tables of the meter families.

#include "pelorn/app/ViewCells.h"

#include "pelorn/field/Device.h"
#include "pelorn/field/ModelSpecs.h"
#include "pelorn/field/Models.h"
#include "pelorn/field/Variable.h"
#include "shared/UiText.h"
#include "shared/ui/Controls.h"
#include "shared/ui/ListBox.h"
#include "tests/support/TestSupport.h"

#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace pelorn;

namespace {

// The caller's not-available text for the cell functions, unlike MeasureNotAvailableText's "-".
const QString kNa = QStringLiteral("n/a");

// The literals are UTF-8, so names and units with "±" or "³" compare as written.
QString S(const char* text) { return QString::fromUtf8(text); }

// A meter of the family of objectCode with no variable read yet.
class Meter {
public:
    // The model carries the family's register table from FindModelSpec. The device keeps &m_model,
    // and m_model is declared before m_device, so it is destroyed after the device.
    explicit Meter(uint16_t objectCode)
    {
        m_model.Name = QStringLiteral("Meter");
        m_model.ObjectCode = objectCode;
        m_model.Spec = FindModelSpec(objectCode);
        m_device.reset(TDevice::Create(QStringLiteral("m"), &m_model, 1, 0, 0, 0));
    }
    TDevice* operator->() const { return m_device.get(); }
    const TDevice* get() const { return m_device.get(); }

    // As the variables loop stores a value read (by the variable's value type).
    void Set(const char* name, double value)
    {
        TVariable* v = m_device->GetVariable(S(name));
        ASSERT_NE(v, nullptr) << name;
        // Double variables take the value as it is. Any other type is cut through int64_t to
        // uint32_t, so a fraction is dropped and a negative value wraps.
        if (v->Spec->ValueType == vtDouble)
            v->SetFloat(value);
        else
            v->SetUInt(uint32_t(int64_t(value)));
        // Read result 0 marks the variable read. A variable never set this way stays "present but
        // never read", as the plain and energy cells show.
        v->SetReadResult(0);
    }
    // Only used with names the family table has; the variable's value becomes not valid, giving
    // the n/a cases.
    void Invalidate(const char* name) { m_device->GetVariable(S(name))->SetNotValid(); }
    TMeasure Read(const char* name) const { return ReadMeasure(get(), S(name)); }

private:
    TModel m_model;
    std::unique_ptr<TDevice> m_device;
};

} // namespace

TEST(ViewCells, EnergyScaleTitleAndCellByTransformerRatio)
{
    struct Case {
        std::optional<double> kta, ktv;
        const char* locale;
        const char* title;
        const char* cell;
    };
    // Ea+ is 123456 and the ratio is KTA×KTV, so missing either gives no ratio: a Wh title and an
    // n/a cell. Ratio 1 gives "1234.56" kWh, 10 gives one decimal, and 100 gives none. From 2000
    // the unit is MWh with two decimals, dropping to none at 100×1000. Ratio 1×-2 gives three
    // decimals, and the Italian locale gives a decimal comma.
    const Case cases[] = {
        {std::nullopt, 1.0, nullptr, "Active energy [Wh]", "n/a"},
        {1.0, std::nullopt, nullptr, "Active energy [Wh]", "n/a"},
        {1.0, 1.0, nullptr, "Active energy [kWh]", "1234.56"},
        {5.0, 1.9, nullptr, "Active energy [kWh]", "1234.56"},  // 9.5: still two decimals
        {10.0, 1.0, nullptr, "Active energy [kWh]", "12345.6"},
        {100.0, 1.0, nullptr, "Active energy [kWh]", "123456"},
        {2000.0, 1.0, nullptr, "Active energy [MWh]", "1234.56"},
        {10000.0, 1.0, nullptr, "Active energy [MWh]", "12345.6"},
        {100.0, 1000.0, nullptr, "Active energy [MWh]", "123456"},
        {1.0, -2.0, nullptr, "Active energy [kWh]", "123.456"},  // below -1: three decimals
        {1.0, 1.0, "it_IT.UTF-8", "Active energy [kWh]", "1234,56"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.title << " " << c.cell);
        std::optional<testsupport::ScopedLocale> locale;
        if (c.locale)
            locale.emplace(c.locale);
        Meter meter(0x7006);
        meter.Set("Ea+", 123456);
        if (c.kta)
            meter.Set("KTA", *c.kta);
        if (c.ktv)
            meter.Set("KTV", *c.ktv);
        const TEnergyScale scale = EnergyScaleOf(TransformerRatio(meter.get()));
        QLabel label;
        // The title keeps the label, the text key and a default format whose %s takes the prefix;
        // LoadText must run before Show.
        TPrefixTitle title{&label, u"ActiveEnergy", u"Active energy [%sWh]"};
        title.LoadText();
        title.Show(scale.Prefix);
        EXPECT_EQ(label.text(), S(c.title));
        EXPECT_EQ(EnergyCellText(meter.Read("Ea+"), scale, kNa), S(c.cell));
    }
}

TEST(ViewCells, TitlesFollowTheLanguageAndAnEmptyTranslationStaysEmpty)
{
    struct Case {
        const char* translation;
        const char* shown;
    };
    // "%d" does not fit the prefix, so the default format is used. An empty translation leaves the
    // label empty, not the default and not its earlier "before".
    const Case cases[] = {
        {"Energia attiva [%sWh]", "Energia attiva [kWh]"},
        {"Energia attiva [%d]", "Active energy [kWh]"},  // a format that does not fit falls back
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.translation);
        SetUiTextSource([&](const QString& section, const QString& key, const QString& def) {
            return section == u"View" && key == u"ActiveEnergy" ? S(c.translation) : def;
        });
        QLabel label(QStringLiteral("before"));
        TPrefixTitle title{&label, u"ActiveEnergy", u"Active energy [%sWh]"};
        title.LoadText();
        // The source is cleared before Show, so the shown text is the one the title loaded.
        SetUiTextSource({});
        title.Show(QStringLiteral("k"));
        EXPECT_EQ(label.text(), S(c.shown));
    }
}

TEST(ViewCells, PowerPrefixAndCellsByRatio)
{
    struct Case {
        double kta;
        bool valid;
        const char* prefix;
        const char* pmd;
    };
    // The kilo prefix starts at KTA 5000 (4999 has none). With KTV invalid there is no ratio, so
    // there is no prefix, and the cell is n/a although PMD P T1 was read.
    const Case cases[] = {
        {4999, true, "", "12.50 W"},
        {5000, true, "k", "12.50 kW"},
        {8000, true, "k", "12.50 kW"},
        {1, true, "", "12.50 W"},
        {8000, false, "", "n/a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kta);
        Meter meter(0x7112);
        meter.Set("KTA", c.kta);
        meter.Set("KTV", 1.0);
        if (!c.valid)
            meter.Invalidate("KTV");
        meter.Set("PMD P T1", 12.5);
        const std::optional<double> ratio = TransformerRatio(meter.get());
        const QString prefix = PowerPrefix(ratio);
        EXPECT_EQ(prefix, S(c.prefix));
        EXPECT_EQ(PowerCellText(meter.Read("PMD P T1"), ratio.has_value(), prefix + QStringLiteral("W"), kNa),
                  S(c.pmd));
        // A kind without unit, and a variable the meter lacks.
        EXPECT_EQ(PowerCellText(meter.Read("PMD P T1"), ratio.has_value(), QString(), kNa),
                  c.valid ? QStringLiteral("12.50") : kNa);
        EXPECT_EQ(PowerCellText(meter.Read("PMD P T9"), ratio.has_value(), QString(), kNa), kNa);
    }
}

TEST(ViewCells, PowerFactorSignPanel)
{
    struct Case {
        std::optional<double> sign;
        bool shown;
        const char* style;
    };
    // 1 is inductive and 2 capacitive; 0, 3 and not-valid hide the panel. The order matters: the
    // hidden rows come after 2, so they show the capacitive style is kept.
    const Case cases[] = {
        {1, true, "PanelInductivePfStyle"},
        {2, true, "PanelCapacitivePfStyle"},
        {0, false, "PanelCapacitivePfStyle"},  // hidden panels keep their last style
        {3, false, "PanelCapacitivePfStyle"},
        {std::nullopt, false, "PanelCapacitivePfStyle"},
    };
    Meter meter(0x7006);
    QWidget form;
    auto* panel = new QWidget(&form);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sign.value_or(-1));
        if (c.sign)
            meter.Set("PF±", *c.sign);
        else
            meter.Invalidate("PF±");
        ShowPfSign(panel, meter.Read("PF±"));
        EXPECT_EQ(panel->isVisibleTo(&form), c.shown);
        EXPECT_EQ(ui::StyleLookup(panel), S(c.style));
    }
}

TEST(ViewCells, ActiveTariffByFamilyRule)
{
    struct Case {
        uint16_t objectCode;
        std::optional<double> tariff12, tariff34, extInput;
        int active;
    };
    // The result is a zero-based tariff index, -1 when unknown. For Lumaro it is 1/2 plus twice
    // 3/4: 0+2=2 and 1+2=3. A missing 3/4 counts as 0, but a missing 1/2 gives -1.
    const Case cases[] = {
        // Parvik: the external input selects tariffs while bit 0x40 is clear.
        {0x7006, 1, std::nullopt, 0x00, 1},
        {0x7006, 0, std::nullopt, 0x02, 0},
        {0x7006, 1, std::nullopt, 0x40, -1},
        {0x7006, 1, std::nullopt, std::nullopt, -1},
        {0x7006, std::nullopt, std::nullopt, 0x00, -1},
        // Lumaro: 1/2 and twice 3/4; the external input takes no part.
        {0x7112, 0, 1, std::nullopt, 2},
        {0x7112, 1, 1, std::nullopt, 3},
        {0x7112, 1, std::nullopt, std::nullopt, 1},
        {0x7112, std::nullopt, 1, std::nullopt, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.objectCode << " " << c.tariff12.value_or(-1) << " "
                                        << c.tariff34.value_or(-1) << " " << c.extInput.value_or(-1));
        Meter meter(c.objectCode);
        if (c.tariff12)
            meter.Set("Active tariff 1/2", *c.tariff12);
        if (c.tariff34)
            meter.Set("Active tariff 3/4", *c.tariff34);
        if (c.extInput)
            meter.Set("Ext input Cfg", *c.extInput);
        // Parvik codes lie below 0x7100 and Lumaro codes from it, which picks the rule.
        const bool parvik = c.objectCode < 0x7100;
        EXPECT_EQ(parvik ? ParvikActiveTariff(meter.get()) : LumaroActiveTariff(meter.get()), c.active);
    }
}

TEST(ViewCells, TariffMarksShowTheOnPartOfTheActiveTariffOnly)
{
    // The view styles are declared before the captions take the on style and its parts.
    DeclareViewStyles();
    QWidget form;
    // T3 of the second pattern is missing: it is skipped.
    const char* names[] = {"EaT1TagLabel", "EaT2TagLabel", "EaT3TagLabel", "ErT1TagLabel", "ErT2TagLabel"};
    for (const char* name : names) {
        auto* caption = new QLabel(&form);
        caption->setObjectName(S(name));
        ui::SetStyleLookup(caption, QStringLiteral("LabelTableCellOnStyle"));
        ui::ApplyStyleParts(caption, QStringLiteral("LabelTableCellOnStyle"));
    }
    const auto on = [&](const char* name) {
        return ui::PartVisible(form.findChild<QLabel*>(S(name)), QStringLiteral("on"));
    };
    // Two patterns with three tariffs. The index is zero-based, so index 1 marks T2 of each
    // pattern, and -1 marks none.
    TTariffMarks marks({u"EaT%dTagLabel", u"ErT%dTagLabel"}, 3);
    // Going from 2 to 1 to -1 shows that each Show turns off the marks of the tariff shown before.
    for (int active : {2, 1, -1}) {
        SCOPED_TRACE(active);
        marks.Show(&form, active);
        EXPECT_EQ(on("EaT1TagLabel"), active == 0);
        EXPECT_EQ(on("EaT2TagLabel"), active == 1);
        EXPECT_EQ(on("EaT3TagLabel"), active == 2);
        EXPECT_EQ(on("ErT2TagLabel"), active == 1);
    }
}

TEST(ViewCells, PlainRunHoursAndPulseCells)
{
    Meter meter(0x7006);
    // Present but never read: an empty plain cell, a "not available" energy cell.
    EXPECT_EQ(PlainCellText(meter.Read("V1"), kNa), QString());
    EXPECT_EQ(EnergyCellText(meter.Read("Ea+"), EnergyScaleOf(1.0), kNa), kNa);
    EXPECT_EQ(PlainCellText(meter.Read("No such"), kNa), kNa);
    meter.Set("V1", 230.4);
    EXPECT_EQ(PlainCellText(meter.Read("V1"), kNa), QStringLiteral("230.4"));

    struct Hours {
        std::optional<double> minutes;
        const char* text;
    };
    // Minutes become hours.minutes: 125 is 2 h 5 min, giving "2.05", and 6000 gives "100.00".
    for (const Hours& h : {Hours{125, "2.05"}, Hours{0, "0.00"}, Hours{6000, "100.00"}, Hours{std::nullopt, "n/a"}}) {
        SCOPED_TRACE(h.text);
        testsupport::ScopedLocale locale("it_IT.UTF-8"); // hours.minutes, never a decimal comma
        if (h.minutes)
            meter.Set("Run hours", *h.minutes);
        else
            meter.Invalidate("Run hours");
        EXPECT_EQ(RunHoursText(meter.Read("Run hours"), kNa), S(h.text));
    }

    struct Pulse {
        std::optional<double> unit;
        const char* text;
    };
    meter.Set("Pulse counter", 12.5);
    // Pulse unit codes 1, 23 and 9 give kWh, T and m³ after the two-decimal count. Codes 22 and
    // 24, and a unit not valid, give n/a even with a valid count.
    for (const Pulse& p : {Pulse{1, "12.50 kWh"}, Pulse{23, "12.50 T"}, Pulse{9, "12.50 m³"}, Pulse{22, "n/a"},
                           Pulse{24, "n/a"}, Pulse{std::nullopt, "n/a"}}) {
        SCOPED_TRACE(p.text);
        if (p.unit)
            meter.Set("Pulse unit", *p.unit);
        else
            meter.Invalidate("Pulse unit");
        EXPECT_EQ(PulseCellText(meter.Read("Pulse counter"), meter.Read("Pulse unit"), kNa), S(p.text));
    }
}

TEST(ViewCells, NotAvailableTextFollowsTheLanguage)
{
    // With no text source set, the default is "-".
    EXPECT_EQ(MeasureNotAvailableText(), QStringLiteral("-"));
    SetUiTextSource([](const QString& section, const QString& key, const QString& def) {
        return section == u"Commmon" && key == u"MeasureNotAvailable" ? QStringLiteral("n. d.") : def;
    });
    EXPECT_EQ(MeasureNotAvailableText(), QStringLiteral("n. d."));
    // The source is cleared so later tests get the default texts.
    SetUiTextSource({});
}
