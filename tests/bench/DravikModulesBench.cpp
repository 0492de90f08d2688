// The modules page on a project of 32 sets on the simulated module bus at 38400 baud: showing a set of six
// modules, switching between them (their tabs filled), an offline save, and an online save of an output module
// while the variables loop polls every set.
#include "dravik/app/EditorPages.h"
#include "dravik/app/Main.h"
#include "dravik/editor/Modules.h"
#include "dravik/field/Globals.h"
#include "dravik/field/ModuleSets.h"
#include "dravik/field/Variable.h"
#include "dravik/forms/Forms.h"
#include "shared/UiTextHandler.h"
#include "shared/ui/Controls.h"
#include "shared/ui/ListBox.h"
#include "tests/bench/BenchSupport.h"
#include "tests/bench/DravikBenchProgram.h"
#include "tests/dravik/field/TableUnit.h"
#include "tests/dravik/field/TestCatalogue.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <memory>
#include <thread>

using namespace dravik;

namespace {

constexpr int kSets = 32;
// The first set's modules: one of each family with settings of its own, the meter's load shedding included.
constexpr int32_t kFullSet[] = {22, 30, 31, 33, 34, 36};

uint64_t IdOf(int set, int32_t type) { return uint64_t(0x300000 + set * 64 + type); }

struct Plant : DravikBenchProgram {
    Plant()
    {
        for (int s = 0; s < kSets; ++s) {
            auto* set = new TModuleSet;
            set->Name = QStringLiteral("Panel %1").arg(s + 1);
            set->Address = uint8_t(s + 1);
            const std::vector<int32_t> types = s == 0 ? std::vector<int32_t>(std::begin(kFullSet), std::end(kFullSet))
                                                      : std::vector<int32_t>{22, 30};
            for (int32_t type : types) {
                bus.addUnit(TableUnit(type, set->Address, IdOf(s, type)));
                auto* module = new TModule;
                module->SetModel(ModuleModels.FindByType(type), false);
                module->IdCode = IdOf(s, type);
                set->AddModule(module);
            }
            ModuleSets.AddSet(set);
        }
        bus.line().setPacing(38400);
        global::Preferences.comPort = bus.devicePath();
        page = qobject_cast<TModulesForm*>(ui::FindForm(kModulesFormName));
        first = ModuleSets.Sets.front();
    }
    ~Plant()
    {
        ModuleSets.VariablesLoop(false, 0, 1, QStringLiteral("auto"));
        forms = TForms();
        mainForm.reset();
        while (!ModuleSets.Sets.empty())
            ModuleSets.DeleteSet(ModuleSets.Sets.back());
        Idle();
    }

    void Show(bool online)
    {
        page->Open(first, online);
        mainForm->ShowPage(page->vgScene);
    }
    void Select(int32_t type)
    {
        for (int i = 0; i < page->ListBox->Count(); ++i)
            if (ui::TagObject<TModule>(page->ListBox->ItemAt(i))->ModelType() == type)
                page->ListBox->SetItemIndex(i);
    }

    TModulesForm* page = nullptr;
    TModuleSet* first = nullptr;
};

std::unique_ptr<Plant> g_plant;

Plant& ThePlant() { return Shared(g_plant); }

void BM_ModulesShow(benchmark::State& state)
{
    Plant& plant = ThePlant();
    for (auto _ : state) {
        plant.Show(false);
        state.PauseTiming();
        if (plant.page->ListBox->Count() != int(std::size(kFullSet)))
            state.SkipWithError("the list lacks modules");
        plant.mainForm->ShowMainMenu();
        Idle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ModulesShow)->Unit(benchmark::kMillisecond);

// From module to module with the advanced tab shown: each selection fills its family's controls.
void BM_ModulesSwitch(benchmark::State& state)
{
    Plant& plant = ThePlant();
    plant.Show(false);
    plant.page->AdvancedButton->click();
    int index = 0;
    for (auto _ : state) {
        index = (index + 1) % plant.page->ListBox->Count();
        plant.page->ListBox->SetItemIndex(index);
    }
    plant.mainForm->ShowMainMenu();
}
BENCHMARK(BM_ModulesSwitch)->Unit(benchmark::kMillisecond);

// The meter's save: CT-less network and supply, load shedding on with the command module's map position.
void BM_ModulesSaveOffline(benchmark::State& state)
{
    Plant& plant = ThePlant();
    plant.Show(false);
    plant.Select(36);
    if (plant.page->LoadSheddingDataLayout->isHidden())
        plant.page->LoadSheddingEnableButton->click();
    for (auto _ : state) {
        plant.page->EditControlsChange();
        plant.page->SaveButton->click();
    }
    if (plant.page->SaveButton->isEnabled() || !plant.page->LoadSheddingActive)
        state.SkipWithError("the save did not finish");
    plant.mainForm->ShowMainMenu();
}
BENCHMARK(BM_ModulesSaveOffline)->Unit(benchmark::kMillisecond);

// Output 1 and 2's options, times and delays written one by one through the loop while it polls 32 sets.
void BM_ModulesSaveOnline(benchmark::State& state)
{
    Plant& plant = ThePlant();
    ModuleSets.SetPolling(nullptr, pmConfiguration);
    ModuleSets.VariablesLoop(true, 1, 0, global::Preferences.comPort);
    while (ModuleSets.LoopFirstPass.load() != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    plant.Show(true);
    plant.Select(30);
    int delay = 0;
    for (auto _ : state) {
        plant.page->Gc[0].DelaySpinBox->SetValue(0.1 * (++delay % 50));
        plant.page->EditControlsChange();
        plant.page->SaveButton->click();
    }
    if (plant.page->SaveButton->isEnabled())
        state.SkipWithError("the save failed");
    plant.page->HomeButtonClick();
}
BENCHMARK(BM_ModulesSaveOnline)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    QStandardPaths::setTestModeEnabled(true);
    return RunPageBenchmarks(argc, argv, [] { g_plant.reset(); });
}
