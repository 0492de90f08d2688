#pragma once

#include <optional>

class QWidget;

namespace ui {

// The colour bar of one current's gauge: its fill width and the style part that shows it.
struct TGaugeBar {
    int width = 0;
    const char* part = nullptr; // "okbar", "prealarmbar", "alarmbar", or none of them shown
};

// The bar of a current against the nominal current In and the reference (Ir when known, else In), in a bar of
// the given inner width. The current is limited to In; the width is 0 unless In is above 0 and lies within 0 and
// the inner width. The part follows current / reference: up to 0.9 ok, below 1 prealarm, from 1 alarm; none
// without a current or a reference, or with a reference of 0.
TGaugeBar GaugeBar(std::optional<double> current, std::optional<double> in, std::optional<double> reference,
                   int innerWidth);

// The x of the overload threshold Ir on a bar at barX of barWidth (scaled by In), where "irline" and "irtext"
// stand; none unless In is above 0 and Ir lies below it.
std::optional<int> GaugeMarkX(std::optional<double> ir, std::optional<double> in, int barX, int barWidth);

// Shows gauge's part of bar (a panel with the parts "okbar", "prealarmbar", "alarmbar") at its width and hides
// the other two.
void ShowGaugeBar(QWidget* bar, const TGaugeBar& gauge);

} // namespace ui
