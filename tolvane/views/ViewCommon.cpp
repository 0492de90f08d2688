/*
 * Implements the shared view helpers: refresh timing counted on UTC, a per-refresh reader that
 * stops at its first failure, amount and cost texts, factories for tab buttons, chart bars and
 * axis labels, and the raised-minimum scaling of bars. TRefreshReads holds one now and a failure
 * flag; each Read checks the flag first and then records its own outcome through Note. Bars made
 * by BuildBarRow are later filled through SetRaisedBar.
 */
#include "tolvane/views/ViewCommon.h"

#include "platform/Clock.h"
#include "platform/RwLock.h"
#include "shared/UiText.h"
#include "shared/ui/Controls.h"
#include "tolvane/field/Globals.h"
#include "tolvane/field/Loads.h"
#include "tolvane/field/MeasureGroups.h"
#include "tolvane/field/Sensor.h"
#include "tolvane/field/TimeFmt.h"
#include "tolvane/recording/Consumption.h"
#include "tolvane/shell/Page.h"

#include <QLabel>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace tolvane {

namespace views {

int RefreshInterval(const QDateTime& now)
{
    const QDateTime utc = now.toUTC();
    const QDateTime later = utc.addSecs(15 * 60);
    const QTime t = later.time();
    // The mark keeps the second and millisecond and rounds the minute down to its quarter.
    // Example: 10:07:30 UTC gives later 10:22:30 and mark 10:15:30, so 480000 + 60000 = 540000 ms;
    // exactly 10:15:00 gives mark 10:30:00 and 960000 ms.
    const QDateTime mark(later.date(), QTime(t.hour(), t.minute() - t.minute() % 15, t.second(), t.msec()), Qt::UTC);
    return int(utc.msecsTo(mark) + 60000);
}

void ArmRefreshTimer(QTimer& timer) { timer.setInterval(RefreshInterval(platform::utcNow())); }

TRefreshReads::TRefreshReads() : m_now(platform::localNow()) {}

bool TRefreshReads::Note(bool ok)
{
    // Only reached while no earlier read has failed, so assigning here never clears a recorded
    // failure.
    m_failed = !ok;
    return ok;
}

bool TRefreshReads::Read(const TLoad& load, TConsumption& series)
{
    return !m_failed && Note(load.ReadConsumption(m_now, series, nullptr));
}

bool TRefreshReads::Read(const TSensor& device, TConsumption& series)
{
    return !m_failed && Note(device.ReadConsumption(m_now, series, nullptr));
}

bool TRefreshReads::Read(const TMeasureGroup& group, int32_t loadId, TConsumption& series)
{
    if (m_failed)
        return false;
    QString error;
    // A group without that load reads nothing and is no failure of the database.
    const bool ok = group.ReadConsumption(m_now, loadId, series, &error);
    // A false result with no error text counts as read and returns true; only an error text marks
    // the failure and stops every later read.
    return ok || Note(error.isEmpty());
}

double UnitCost(const global::TSettings& settings, int32_t measureType)
{
    switch (measureType) {
    case 0:
        return settings.kWhCost;
    case 1:
        return settings.gasCost;
    case 2:
        return settings.waterCost;
    default:
        return 0.0;
    }
}

QString AmountText(const global::TSettings& settings, double amount, int32_t measureType, bool withoutEquivalent)
{
    return FormatQuantity(amount, measureType, withoutEquivalent, settings.gasKWhPerM3);
}

QString CostText(const global::TSettings& settings, double amount, int32_t measureType)
{
    // The cost is the amount times the unit cost of its type, in MoneyText's default two decimals;
    // an unknown type costs 0.
    return MoneyText(settings, amount * UnitCost(settings, measureType));
}

QString MoneyText(const global::TSettings& settings, double money, int decimals)
{
    return FormatValueUnit(money, settings.currencySymbol, decimals);
}

QTimer* MakeRefreshTimer(QObject* owner, const std::function<void()>& refresh)
{
    auto* timer = new QTimer(owner);
    timer->setObjectName(QStringLiteral("UpdateTimer"));
    timer->setInterval(60000);
    // The owner is the connection's context, so the refresh is not called once the owner is
    // destroyed.
    QObject::connect(timer, &QTimer::timeout, owner, refresh);
    return timer;
}

ui::StayDownButton* MakeTabButton(QWidget* parent, const QString& name, int x)
{
    auto* button =
        MakeControl<ui::StayDownButton>(parent, name, QStringLiteral("ButtonTabItemStyle"), {x, 0, 86, 28});
    button->setAutoDefault(false);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

std::vector<const TMeasureGroup*> EnabledGroupsByName(const TMeasureGroups& groups)
{
    std::vector<const TMeasureGroup*> enabled;
    // The guard lives until the function returns, so the names are also compared under the read
    // lock.
    platform::ReadLockGuard guard(groups.lock);
    for (int i = 0; i < groups.Count(); ++i)
        if (groups.Get(i)->visible)
            enabled.push_back(groups.Get(i));
    // A stable sort keeps the collection's order for names that are equal when case is ignored.
    std::stable_sort(enabled.begin(), enabled.end(), [](const TMeasureGroup* a, const TMeasureGroup* b) {
        return a->name.compare(b->name, Qt::CaseInsensitive) < 0;
    });
    return enabled;
}

QString MonthShortName(int month)
{
    static const char16_t* const keys[] = {u"January", u"February", u"March",     u"April",   u"May",      u"June",
                                           u"July",    u"August",   u"September", u"October", u"November", u"December"};
    static const char16_t* const texts[] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                            u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
    if (month < 1 || month > 12)
        return QString();
    // Looks up e.g. "MarchShort" in the "Common" section, falling back to "Mar".
    return UiText(QStringLiteral("Common"), QString::fromUtf16(keys[month - 1]) + QStringLiteral("Short"),
                  QString::fromUtf16(texts[month - 1]));
}

ui::ProgressBar* MakeChartBar(QWidget* panel, int series, const QRect& geometry, const TBarEvents& events)
{
    auto* bar = MakeControl<ui::ProgressBar>(
        panel, QString(), QStringLiteral("ProgressBarConsumptionChart%1Style").arg(series), geometry);
    bar->setOrientation(Qt::Vertical);
    bar->SetMin(0.0);
    bar->SetValue(0.0);
    // An empty enter or leave function leaves that signal unconnected; the bar is the context, so
    // the lambdas go with it.
    if (events.enter)
        QObject::connect(bar, &ui::ProgressBar::MouseEnter, bar, [bar, enter = events.enter] { enter(bar); });
    if (events.leave)
        QObject::connect(bar, &ui::ProgressBar::MouseLeave, bar, [bar, leave = events.leave] { leave(bar); });
    return bar;
}

std::vector<TBarGroup> BuildBarRow(QWidget* panel, const TBarRow& row, const TBarEvents& events)
{
    std::vector<TBarGroup> groups;
    // A negative count reserves nothing and builds no groups.
    groups.reserve(size_t(std::max(row.count, 0)));
    for (int i = 0; i < row.count; ++i) {
        // Example: originX 10, pitch 40, width1 12 and gap1 2 put group 1's bars at x 50 and 64.
        const int x = row.originX + row.pitch * i;
        groups.push_back({MakeChartBar(panel, 1, {x, row.top, row.width1, row.height}, events),
                          MakeChartBar(panel, 2, {x + row.width1 + row.gap1, row.top, row.width2, row.height},
                                       events)});
    }
    return groups;
}

QLabel* MakeAxisLabel(QWidget* parent, const QRect& geometry, const QFont& font, const QString& text)
{
    QLabel* label = MakeLabel(parent, QString(), QString(), geometry, Qt::AlignCenter);
    label->setFont(font);
    label->setWordWrap(false);
    ui::ShowFittedText(label, text);
    return label;
}

// Example: h = 100 and max 97 give 291 / -97 = -3, so the range -3 to 97 spans 100 units over 100
// pixels and 0 lies 3 pixels up.
double RaisedMin(double axisMaximum, int barHeight) { return 3.0 * axisMaximum / (3.0 - barHeight); }

bool SetRaisedBar(ui::ProgressBar& bar, double axisMaximum, double value)
{
    bar.SetMax(axisMaximum);
    bar.SetMin(RaisedMin(axisMaximum, bar.height()));
    // Both "no value" and 0 show the empty raised bottom; only NaN makes the result false.
    if (std::isnan(value) || value == 0.0)
        bar.SetValue(bar.Min());
    else
        bar.SetValue(std::min(value, axisMaximum));
    return !std::isnan(value);
}

} // namespace views

} // namespace tolvane
