#pragma once

// What the benchmarks of the workstation's pages share: the application context with its main window, shown
// offscreen without the start-up, and the event loop's work between two user actions.
#include "shared/UiTextHandler.h"
#include "tests/bench/BenchSupport.h"
#include "tolvane/field/Globals.h"
#include "tolvane/shell/MainForm.h"
#include "tolvane/shell/Page.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

namespace tolvane {

class TPageBench {
public:
    TPageBench() { app.CmdLineSwitches.nosample = 1; }
    virtual ~TPageBench()
    {
        app.Gateways.StopAll();
        mainForm.reset();
    }
    TPageBench(const TPageBench&) = delete;
    TPageBench& operator=(const TPageBench&) = delete;

    void CreateMainWindow() { mainForm = std::make_unique<TMainForm>(app, texts); }
    void ShowPage(TPage& page)
    {
        mainForm->show();
        // No start-up: it would stop on the missing resource library with a modal pop-up.
        mainForm->StartTimer->stop();
        mainForm->TopIconsTimer->stop();
        mainForm->ShowPage(page.vgScene);
    }

    global::TAppContext app;
    QTemporaryDir folder;
    TUiTextHandler texts{folder.path(), QStringLiteral("tolvane")};
    std::unique_ptr<TMainForm> mainForm;
};

// Leaving and choosing a device page's "(all devices)" again, which lists every device anew.
template <class Page>
void ChooseAllDevicesAgain(benchmark::State& state, Page& page)
{
    // The page as the user sees it: shown and settled.
    Idle();
    for (auto _ : state) {
        page.FilterIndex = -1;
        page.FilterComboBox->SetItemIndex(0);
        benchmark::DoNotOptimize(page.ListBox->Count());
        state.PauseTiming();
        Idle();
        state.ResumeTiming();
    }
}

// Selecting the next device of a page's list, as the user goes down it; the tab shown stays.
template <class Page>
void SelectEachDeviceInTurn(benchmark::State& state, Page& page)
{
    int index = 0;
    Idle();
    for (auto _ : state) {
        index = (index + 1) % page.ListBox->Count();
        page.ListBox->SetItemIndex(index);
        state.PauseTiming();
        Idle();
        state.ResumeTiming();
    }
}

} // namespace tolvane
