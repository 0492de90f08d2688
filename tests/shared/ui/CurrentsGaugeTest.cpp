// The bars and the threshold mark of the currents gauge, computed apart from any page.

#include "shared/ui/CurrentsGauge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace {

// Shortens the missing entries of the tables below.
constexpr std::nullopt_t none = std::nullopt;

TEST(CurrentsGauge, BarWidthAndPartFollowTheCurrentAgainstInAndTheReference)
{
    // The bar's full width in pixels; a current of In or more fills it.
    const int inner = 160;
    const struct {
        const char* what;
        std::optional<double> current, in, reference;
        int width;
        const char* part;
    } cases[] = {
        {"85 A against Ir 80 A", 85, 100, 80, 136, "alarmbar"},
        {"70 A, ratio 0.875", 70, 100, 80, 112, "okbar"},
        {"75 A, ratio 0.94", 75, 100, 80, 120, "prealarmbar"},
        {"0.95 Ir", 76, 100, 80, 121, "prealarmbar"},
        {"0.9 Ir exactly", 72, 100, 80, 115, "okbar"},
        {"Ir exactly", 80, 100, 80, 128, "alarmbar"},
        {"above In: limited to In, full", 130, 100, 100, 160, "alarmbar"},
        {"above In with Ir below it", 130, 100, 80, 160, "alarmbar"},
        {"In missing, Ir known", 50, none, 80, 0, "okbar"},
        {"In 0", 50, 0, 80, 0, "okbar"},
        {"In 0 as the reference", 50, 0, 0, 0, nullptr},
        {"In negative", 50, -100, -100, 0, "alarmbar"},
        {"negative current", -20, 100, 80, 0, "okbar"},
        {"no current", none, 100, 80, 0, nullptr},
        {"no reference", 50, 100, none, 80, nullptr},
        {"current not a number", std::nan(""), 100, 80, 0, nullptr},
    };
    // Width is current / In of inner, cut down to whole pixels: 85 / 100 × 160 = 136, while 76
    // gives 121.6, shown as 121. The part follows current / reference: 72 / 80 = 0.9 is still
    // okbar, 0.95 is prealarmbar, and 1 or more is alarmbar. With no reference, the width is kept
    // but part is null.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ui::TGaugeBar bar = ui::GaugeBar(c.current, c.in, c.reference, inner);
        EXPECT_EQ(bar.width, c.width);
        if (c.part)
            EXPECT_STREQ(bar.part, c.part);
        else
            EXPECT_EQ(bar.part, nullptr);
    }
}

TEST(CurrentsGauge, ThresholdMarkOnlyBelowAPositiveIn)
{
    const struct {
        const char* what;
        std::optional<double> ir, in;
        std::optional<int> x;
    } cases[] = {
        {"80 % of the bar", 80, 100, 20 + 131},
        {"Ir equal to In", 100, 100, none},
        {"Ir above In", 120, 100, none},
        {"In 0", 0, 0, none},
        {"In negative", -50, -10, none},
        {"In missing", 80, none, none},
        {"Ir missing", none, 100, none},
        {"Ir not a number", std::nan(""), 100, none},
    };
    // GaugeMarkX(ir, in, 20, 164) puts the mark at 20 plus Ir / In of 164, cut down to whole
    // pixels: 80 / 100 × 164 = 131.2 gives 20 + 131. An Ir not below In, an In of 0 or less, or a
    // missing or NaN value gives no mark.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ui::GaugeMarkX(c.ir, c.in, 20, 164), c.x);
    }
}

} // namespace
