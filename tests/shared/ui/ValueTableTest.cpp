// Value tables and the measure frames built offscreen without a language file: labels found by name, texts from
// the host's callback, captions with their English defaults.

#include "shared/ui/Controls.h"
#include "shared/ui/MeasureTables.h"
#include "shared/ui/PageFrame.h"
#include "shared/ui/Tabs.h"
#include "shared/ui/ValueTable.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include <iterator>

namespace {

// Refresh goes row by row. A row whose label is not on the form never reaches the callback, so
// asked holds only the variables of rows that have a label, in row order.
TEST(ValueTable, EachLabelShowsTheTextOfItsRowAndARowWithoutLabelIsSkipped)
{
    // Static so the rows outlive the table, which is given only a pointer and a count. The middle
    // row names a label the form never gets.
    static constexpr ui::TValueRow rows[] = {
        {u"Temp", u"TemperatureLabel", u"\u00B0C"}, {u"Gone", u"GoneLabel", u""}, {u"Overl T", u"TimeLabel", u"ms"}};
    QWidget form;
    auto* temperature = ui::MakeLabel(&form, QStringLiteral("TemperatureLabel"), QString(), {0, 0, 80, 20});
    auto* time = ui::MakeLabel(&form, QStringLiteral("TimeLabel"), QString(), {0, 20, 80, 20});
    ui::TValueTable table(rows, std::size(rows));
    QStringList asked;
    // The callback logs which row it was asked for and builds its text from the row's unit: "Temp"
    // gives "12 °C" and "Overl T" gives "12 ms".
    const auto text = [&asked](const ui::TValueRow& row) {
        asked << QString::fromUtf16(row.variable);
        return QStringLiteral("12 ") + QString::fromUtf16(row.unit);
    };
    table.Refresh(&form, text);
    EXPECT_EQ(temperature->text(), QStringLiteral("12 \u00B0C"));
    EXPECT_EQ(time->text(), QStringLiteral("12 ms"));
    EXPECT_EQ(asked, QStringList({QStringLiteral("Temp"), QStringLiteral("Overl T")}));

    // Found once: a label deleted later is passed over.
    delete time;
    // This second refresh must leave the deleted label alone and still give the temperature label
    // the new text "-".
    table.Refresh(&form, [](const ui::TValueRow&) { return QStringLiteral("-"); });
    EXPECT_EQ(temperature->text(), QStringLiteral("-"));
}

TEST(ValueTable, WithLookAgainALabelMissingAtFirstIsFoundLaterAndOneDeletedIsLookedFor)
{
    static constexpr ui::TValueRow rows[] = {{u"V1", u"V1Label", u""}};
    QWidget form;
    // The third argument is set here, and the test shows its effect: a label missing at first is
    // found later, and a replaced label is found anew.
    ui::TValueTable table(rows, std::size(rows), true);
    int asked = 0;
    const auto text = [&asked](const ui::TValueRow&) { return QString::number(++asked); };
    // There is no label yet, so the callback is never called and the counter stays at 0.
    table.Refresh(&form, text);
    EXPECT_EQ(asked, 0);
    auto* first = ui::MakeLabel(&form, QStringLiteral("V1Label"), QString(), {0, 0, 80, 20});
    // The counter rises by one per call. The first label gets "1" and its replacement "2", so each
    // refresh with a label present makes exactly one call.
    table.Refresh(&form, text);
    EXPECT_EQ(first->text(), QStringLiteral("1"));
    delete first;
    auto* second = ui::MakeLabel(&form, QStringLiteral("V1Label"), QString(), {0, 0, 80, 20});
    table.Refresh(&form, text);
    EXPECT_EQ(second->text(), QStringLiteral("2"));
    // Label gives the label now found for row 0, which is the replacement and not the deleted one.
    EXPECT_EQ(table.Label(&form, 0), second);
}

TEST(ValueTable, CaptionsReachLabelsButtonsAndTabItems)
{
    QWidget form;
    auto* label = ui::MakeLabel(&form, QStringLiteral("StateTitleLabel"), QString(), {0, 0, 80, 20});
    auto* button = ui::MakeButton(&form, QStringLiteral("BackButton"), QString(), {0, 20, 80, 20});
    auto* tabs = ui::MakeControl<ui::TabControl>(&form, QStringLiteral("TabControl"), QString(), {0, 40, 300, 200});
    ui::TabItem* tab = tabs->AddTab(QStringLiteral("MeasureTabItem"), QStringLiteral("design"),
                                    QStringLiteral("MeasureLayout"));
    // The third field is the text shown when no language file exists, and the list names every
    // object to receive it. "NoSuchLabel" is not on the form and must be passed over without
    // stopping the rest.
    const ui::TCaptionRow rows[] = {
        {"View", "StateTable", "State", {u"StateTitleLabel", u"NoSuchLabel"}},
        {"Common", "BackButton", "back", {u"BackButton"}},
        {"View", "MeasureTab", "Measure", {u"MeasureTabItem"}},
    };
    // No language file is loaded, so a label, a button and a tab item each take their row's
    // English default alike.
    ui::LoadCaptions(&form, rows, std::size(rows));
    EXPECT_EQ(label->text(), QStringLiteral("State"));
    EXPECT_EQ(button->text(), QStringLiteral("back"));
    EXPECT_EQ(tab->text(), QStringLiteral("Measure"));
}

// The module views' frames with their own Tags and title keys.
TEST(MeasureTables, FramesCarryTheHostsTagsTitlesAndEveryRowsLabel)
{
    QWidget form;
    QWidget* power = ui::MakeControl<ui::Layout>(&form, QStringLiteral("MeasurePowerLayout"), QString(), {});
    QWidget* vif = ui::MakeControl<ui::Layout>(&form, QStringLiteral("MeasureVifLayout"), QString(), {});
    QWidget* thd = ui::MakeControl<ui::Layout>(&form, QStringLiteral("MeasureThdLayout"), QString(), {});
    // The three lists go with the power, voltage/current and THD layouts; the Tags checked below
    // (2 and 8) come from them.
    ui::BuildMeasureTables(power, vif, thd, {{2, 2, 2, 2}, {2, 2, 2, 2, 2}, {8, 8, 8}});
    // The empty last argument and the missing language file leave every title at the English
    // default listed below.
    ui::LoadMeasureTitles(&form, "View", "");

    const struct {
        QWidget* layout;
        const char* panel;
        intptr_t tag;
        const char* title;
        const char* text;
    } frames[] = {
        {power, "ActivePowerPanel", 2, "ActivePowerTitleLabel", "Active power [kW]"},
        {power, "PowerFactorPanel", 2, "PowerFactorTitleLabel", "Power factor"},
        {vif, "P2pVoltagePanel", 2, "P2pVoltageTitleLabel", "Phase to phase voltage [V]"},
        {vif, "ResidualCurrentPanel", 2, "ResidualCurrentTitleLabel", "Residual current [mA]"},
        {thd, "ThdP2pVoltagePanel", 8, "ThdP2pVoltageTitleLabel", "Chained voltage THD [%]"},
        {thd, "ThdCurrentPanel", 8, "ThdCurrentTitleLabel", "Current THD [%]"},
    };
    // Each panel must be a direct child of its own layout and carry its Tag and the
    // PanelTableStyle style. It must also hold a title label with its default text.
    for (const auto& f : frames) {
        SCOPED_TRACE(f.panel);
        const auto* panel = f.layout->findChild<QWidget*>(QLatin1String(f.panel), Qt::FindDirectChildrenOnly);
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(ui::Tag(panel), f.tag);
        EXPECT_EQ(ui::StyleLookup(panel), QStringLiteral("PanelTableStyle"));
        const auto* title = panel->findChild<QLabel*>(QLatin1String(f.title));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->text(), QLatin1String(f.text));
    }
    // Every row of the three row tables must have exactly one label on the whole form: none
    // missing and none repeated across layouts.
    for (const auto& [rows, count] : {std::pair{ui::PowerRows, std::size(ui::PowerRows)},
                                      {ui::VifRows, std::size(ui::VifRows)}, {ui::ThdRows, std::size(ui::ThdRows)}})
        for (size_t i = 0; i < count; ++i)
            EXPECT_EQ(form.findChildren<QLabel*>(QString::fromUtf16(rows[i].label)).size(), 1)
                << QString::fromUtf16(rows[i].label).toStdString();
}

} // namespace
