#pragma once

// What every page benchmark shares, whatever program it measures.
#include <benchmark/benchmark.h>

#include "shared/ui/FileChooser.h"

#include <QApplication>
#include <QEvent>

#include <functional>
#include <memory>

// What the event loop would do between two user actions.
inline void Idle()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The file dialog of a benchmark: always confirms the same file.
class FixedChooser : public ui::TFileChooser {
public:
    explicit FixedChooser(QString file) : m_file(std::move(file)) {}
    bool Execute(QWidget*, ui::TFileDialog& dialog) override
    {
        dialog.FileName = m_file;
        return true;
    }

private:
    QString m_file;
};

// The plant of a benchmark program, made at its first use; the program's cleanUp lets it go.
template <class Plant>
Plant& Shared(std::unique_ptr<Plant>& plant)
{
    if (!plant)
        plant = std::make_unique<Plant>();
    return *plant;
}

// The main of a page benchmark: the benchmarks run offscreen; cleanUp runs while the application still exists.
inline int RunPageBenchmarks(int argc, char** argv, const std::function<void()>& cleanUp)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    cleanUp();
    return 0;
}
