/*
 * Fills a device's measure tabs: value tables for power, voltage / current / frequency and THD, a
 * weekly EN 50160 verdict line, and three harmonic bar charts. A host page first places the frames
 * with the static BuildFrames. It then hands over its tab items and callout through SetHost, and
 * only after that creates the chart bars. Each refresh reads the device's variables through
 * UpdateMeasureTab, which skips every group that the host's tabs keep out of sight.
 */
#include "tolvane/panels/MeasurePanels.h"

#include "shared/UiText.h"
#include "shared/ui/Tabs.h"
#include "tolvane/field/Sensor.h"
#include "tolvane/field/Variable.h"
#include "tolvane/shell/Page.h"

#include <QLabel>

#include <iterator>

namespace tolvane {

namespace {

// A missing variable returns the reading as default-constructed, without setting present.
// Otherwise valid comes from an acquire load of the variable's flag and readGood marks a read
// state of 1. The percent text is formatted only for a valid value, so an invalid one keeps its
// float but gets no text.
ui::THarmonicValue HarmonicValue(const TSensor& device, const QString& series, int order)
{
    ui::THarmonicValue rate;
    const TVariable* v = device.GetVariable(ui::HarmonicVariableName(series, order));
    if (!v)
        return rate;
    rate.present = true;
    rate.valid = v->valid.load(std::memory_order_acquire);
    rate.readGood = v->ReadState() == 1;
    rate.value = v->GetFloat();
    if (rate.valid)
        rate.text = v->FormatValue(QStringLiteral("%"));
    return rate;
}

} // namespace

QString EqCheckText(const QString& section, int32_t result)
{
    // Each verdict's text key and English default, indexed by result.
    static const char* const keys[4][2] = {
        {"EqCheckOk", "OK"}, {"EqCheckKoThd", "KO (THD)"}, {"EqCheckKoHarm", "KO (H)"},
        {"EqCheckKoThdAndHarm", "KO (THD+H)"}};
    // Results outside 0..3 give "-". Example: result 2 yields the default "KO (H)".
    const QString verdict = result >= 0 && result <= 3
                                ? UiText(section, QString::fromLatin1(keys[result][0]), QString::fromLatin1(keys[result][1]))
                                : QStringLiteral("-");
    // The sentence has its own key and default; every %s in it is replaced by the verdict, giving
    // "Last week EN50160 check: KO (H)" for result 2.
    QString text = UiText(section, QStringLiteral("EqCheck"), QStringLiteral("Last week EN50160 check: %s"));
    return text.replace(QStringLiteral("%s"), verdict);
}

// Each table is built over its static row array and its count; RefreshRows later fills the rows,
// finding their labels under m_form.
TMeasurePanels::TMeasurePanels(QWidget* form, const QString& section)
    : m_form(form), m_section(section), m_power(PowerRows, std::size(PowerRows)),
      m_vif(VifRows, std::size(VifRows)), m_thd(ThdRows, std::size(ThdRows))
{
}

std::pair<QLabel*, QLabel*> TMeasurePanels::BuildFrames(QWidget* power, QWidget* vif, QWidget* thd,
                                                        QWidget* harmonics)
{
    // Both lines share one style and one place, centred across the top of their sub-tab's widget.
    const auto eqCheck = [](QWidget* layout, const QString& name) {
        return MakeLabel(layout, name, QStringLiteral("LabelEqCheckStyle"), {82, 10, 298, 20}, Qt::AlignCenter);
    };
    // Above the tables and charts of their sub-tabs.
    QLabel* eqCheck1 = eqCheck(thd, QStringLiteral("EqCheckLabel1"));
    QLabel* eqCheck2 = eqCheck(harmonics, QStringLiteral("EqCheckLabel2"));
    ui::BuildMeasureTables(power, vif, thd, {{5, 5, 5, 1}, {5, 5, 5, 5, 1}, {12, 8, 12}});
    ui::BuildHarmonicsFrames(harmonics, {0, 0, 0}, {32, 64, 16});
    return {eqCheck1, eqCheck2};
}

void TMeasurePanels::LoadTexts()
{
    // The table titles are looked up under the host's section, passed as Latin-1 bytes.
    ui::LoadMeasureTitles(m_form, m_section.toLatin1().constData(), "Table");
    // One caption row puts the same "Data not available" text, from the Common section, on the
    // notes of the three charts.
    const ui::TCaptionRow notAvailable = {
        "Common", "DataNotAvailable", "Data not available", {u"UChartNaLabel", u"VChartNaLabel", u"IChartNaLabel"}};
    ui::LoadCaptions(m_form, &notAvailable, 1);
}

void TMeasurePanels::CreateHarmonicsBars(const std::function<void(QObject*)>& enter,
                                         const std::function<void(QObject*)>& leave)
{
    // Only frames that carry a chart get one. Each chart takes the callout from m_host, so SetHost
    // must run first, and a second call would append a further set of charts.
    for (const ui::THarmonicsFrame& frame : ui::FindHarmonicsFrames(m_form))
        if (frame.chart)
            m_charts.emplace_back(ui::THarmonicsChart::THost{.frame = frame,
                                                             .geometry = ui::kModuleHarmonicsGeometry,
                                                             .enter = enter,
                                                             .leave = leave,
                                                             .callout = m_host.callout,
                                                             .failingValueJoinsMaximum = true});
}

bool TMeasurePanels::GroupShown(const ui::TabItem* item) const
{
    if (!item)
        return false;
    if (item->IsItemVisible())
        return true;
    // A hidden item still counts when its layout has been moved onto the host's selected General
    // tab. Both callbacks must be set for this, so a host that leaves them empty refreshes only
    // the visible groups.
    return m_host.generalSelected && m_host.generalSelected() && m_host.isMovedFromLayout &&
           m_host.isMovedFromLayout(item->ItemLayout());
}

void TMeasurePanels::UpdateMeasureTab(const TSensor& device)
{
    // Nothing is refreshed while the measure item is absent or hidden, not even the charts.
    if (!m_host.measure || !m_host.measure->IsItemVisible())
        return;
    if (GroupShown(m_host.power))
        RefreshRows(m_power, m_form, device);
    if (GroupShown(m_host.vif))
        RefreshRows(m_vif, m_form, device);
    if (GroupShown(m_host.thd))
        RefreshRows(m_thd, m_form, device);

    // Both lines get the same text, but only while the THD item is visible and the first line is
    // not hidden; the result is read with a relaxed load.
    if (m_host.thd && m_host.thd->IsItemVisible() && m_host.eqCheck1 && !m_host.eqCheck1->isHidden()) {
        const QString text = EqCheckText(m_section, device.eqResult.load(std::memory_order_relaxed));
        m_host.eqCheck1->setText(text);
        if (m_host.eqCheck2)
            m_host.eqCheck2->setText(text);
    }

    // The harmonics count as selected only when that item is the active one of its own tab
    // control, not merely visible.
    const bool harmonicsSelected = m_host.harmonics && m_host.harmonics->Control() &&
                                   m_host.harmonics->Control()->ActiveItem() == m_host.harmonics;
    // Each chart pulls its bars through the callback, which reads the device's variable for each
    // series and order.
    if (harmonicsSelected || (m_host.isOnGeneralTab && m_host.isOnGeneralTab(QStringLiteral("VHarmonicsPanel"))))
        for (ui::THarmonicsChart& chart : m_charts)
            chart.Refresh([&device](const QString& series, int order) { return HarmonicValue(device, series, order); });
}

} // namespace tolvane
