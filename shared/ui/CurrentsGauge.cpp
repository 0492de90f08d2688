#include "shared/ui/CurrentsGauge.h"

#include "shared/ui/ListBox.h"

#include <QWidget>

#include <algorithm>
#include <cstring>
#include <limits>

namespace ui {

TGaugeBar GaugeBar(std::optional<double> current, std::optional<double> in, std::optional<double> reference,
                   int innerWidth)
{
    TGaugeBar bar;
    if (!current)
        return bar;
    double value = *current;
    if (in && value > *in)
        value = *in;
    if (in && *in > 0) {
        // Compared as a double first: a value from the field may be out of int's range, or not a number.
        const double fill = innerWidth * value / *in;
        bar.width = fill > 0 ? int(std::min(fill, double(std::max(innerWidth, 0)))) : 0;
    }
    if (!reference || *reference == 0)
        return bar;
    const double ratio = value / *reference;
    if (ratio <= 0.9)
        bar.part = "okbar";
    else if (ratio < 1.0)
        bar.part = "prealarmbar";
    else if (ratio >= 1.0)
        bar.part = "alarmbar";
    return bar;
}

std::optional<int> GaugeMarkX(std::optional<double> ir, std::optional<double> in, int barX, int barWidth)
{
    // A threshold can only be marked on a scale that has a length.
    if (!ir || !in || !(*in > 0) || !(*ir < *in))
        return std::nullopt;
    const double x = barWidth * *ir / *in + barX;
    return int(std::max(x, double(std::numeric_limits<int>::min())));
}

void ShowGaugeBar(QWidget* bar, const TGaugeBar& gauge)
{
    for (const char* name : {"okbar", "prealarmbar", "alarmbar"}) {
        QWidget* part = FindStylePart(bar, QString::fromLatin1(name));
        if (!part)
            continue;
        const bool shown = gauge.part && std::strcmp(gauge.part, name) == 0;
        part->setVisible(shown);
        if (shown)
            part->resize(gauge.width, part->height());
    }
}

} // namespace ui
