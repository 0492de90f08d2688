// A 40-page document with a two-series bar chart on every page: preparation, and preparation plus PDF export.
#include "platform/report/PreparedReport.h"
#include "tests/platform/report/SampleReport.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QTemporaryDir>

namespace {

void BM_Prepare40Pages(benchmark::State& state)
{
    // The document is built once. Each iteration only prepares it again. DoNotOptimize keeps the
    // page count read from being dropped.
    auto doc = reportsample::makeChartPages(40);
    for (auto _ : state) {
        doc->prepare();
        benchmark::DoNotOptimize(doc->prepared().pageCount());
    }
}
BENCHMARK(BM_Prepare40Pages)->Unit(benchmark::kMillisecond);

void BM_PrepareAndWrite40Pages(benchmark::State& state)
{
    // Every iteration overwrites the same PDF. The directory is removed when the benchmark
    // returns.
    QTemporaryDir dir;
    auto doc = reportsample::makeChartPages(40);
    platform::report::PdfExportFilter pdf;
    pdf.fileName = dir.filePath(QStringLiteral("bench.pdf"));
    pdf.title = QStringLiteral("Benchmark");
    pdf.creator = QStringLiteral("Report bench");
    for (auto _ : state) {
        doc->prepare();
        pdf.exportReport(doc->prepared());
    }
    state.counters["pages"] = doc->prepared().pageCount();
}
BENCHMARK(BM_PrepareAndWrite40Pages)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The platform plugin is chosen when QGuiApplication is constructed, so this has to be set
    // first. Offscreen lets the benchmark run with no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
