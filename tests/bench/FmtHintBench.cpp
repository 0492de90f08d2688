// The hint window's layout pass over a 20-line hint with tags on every line: measuring (as before the hint shows)
// and drawing (as when it paints).
#include "shared/ui/FmtHint.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

namespace {

// Twenty newline-joined lines, each with bold, italic, colour, underline and strike tags, so the
// layout switches style several times per line.
QString TwentyLines()
{
    QStringList lines;
    for (int i = 0; i < 20; ++i)
        lines << QStringLiteral("<b>Step %1</b>: press <i>Continue</i> when the <c=red>LED</c> of the module "
                                "<u>blinks</u> <s>twice</s>").arg(i + 1);
    return lines.join(u'\n');
}

void BM_MeasureTwentyLineHint(benchmark::State& state)
{
    // The 10000 width limit with no extra data lays the hint out as it would before showing;
    // DoNotOptimize keeps the measured rectangle from being discarded.
    TFormattedHintWindow hint;
    const QString text = TwentyLines();
    for (auto _ : state)
        benchmark::DoNotOptimize(hint.CalcHintRect(10000, text, nullptr));
}
BENCHMARK(BM_MeasureTwentyLineHint)->Unit(benchmark::kMicrosecond);

void BM_DrawTwentyLineHint(benchmark::State& state)
{
    TFormattedHintWindow hint;
    const QString text = TwentyLines();
    // Measured once, outside the timed loop, so the image is sized for exactly this text.
    const QRect size = hint.CalcHintRect(10000, text, nullptr);
    QImage image(size.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&image);
        // The drawing rectangle starts 2 pixels in from the image's top-left corner.
        QRect rect(2, 2, size.width() - 2, size.height() - 2);
        hint.DrawFormattedText(text, rect, TFormattedHintWindow::dtWordBreak, &painter);
    }
}
BENCHMARK(BM_DrawTwentyLineHint)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // Must be set before QApplication is built, so fonts and painting work without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
