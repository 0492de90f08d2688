// The links page over 128 links of 64 modules (32 sets of an input and an output module) on the simulated module
// bus at 38400 baud: showing it (the field's link table read and listed), and a change of its module filter.
#include "dravik/app/EditorPages.h"
#include "dravik/app/Main.h"
#include "dravik/app/Menu.h"
#include "dravik/editor/Links.h"
#include "dravik/field/Globals.h"
#include "dravik/field/ModuleSets.h"
#include "dravik/forms/Forms.h"
#include "shared/UiTextHandler.h"
#include "shared/ui/ListBox.h"
#include "tests/bench/BenchSupport.h"
#include "tests/dravik/field/TableUnit.h"
#include "tests/dravik/field/TestCatalogue.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

using namespace dravik;

namespace {

constexpr int kSets = 32;
constexpr int kLinksPerInput = 4;

uint64_t IdOf(int set, int32_t type) { return uint64_t(0x200000 + set * 64 + type); }

struct Plant {
    Plant()
    {
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, dir.filePath(QStringLiteral("machine")));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.filePath(QStringLiteral("user")));
        QDir().mkpath(dir.filePath(QStringLiteral("lang")));
        const QStringList switches{QStringLiteral("-nosplash"), QStringLiteral("-noswupgrade")};
        mainForm = std::make_unique<TMainForm>(texts, switches);
        forms = CreateForms(*mainForm);
        mainForm->show();
        mainForm->StartTimer->stop();
        mainForm->TopIconsTimer->stop();
        ModuleModels.Clear();
        LoadTestCatalogue();
        ModuleSets.InterfaceAddress = 248;
        for (int s = 0; s < kSets; ++s) {
            auto* set = new TModuleSet;
            set->Name = QStringLiteral("Panel %1").arg(s + 1);
            set->Address = uint8_t(s + 1);
            for (int32_t type : {22, 30}) {
                bus.addUnit(TableUnit(type, set->Address, IdOf(s, type)));
                auto* module = new TModule;
                module->SetModel(ModuleModels.FindByType(type), false);
                module->IdCode = IdOf(s, type);
                set->AddModule(module);
            }
            ModuleSets.AddSet(set);
        }
        // Every input drives the outputs of its own set and of the next three.
        for (int s = 0; s < kSets; ++s)
            for (int k = 0; k < kLinksPerInput; ++k)
                bus.addLink(IdOf(s, 22), IdOf((s + k) % kSets, 30));
        bus.line().setPacing(38400);
        global::Preferences.comPort = bus.devicePath();
        page = qobject_cast<TLinksForm*>(ui::FindForm(kLinksFormName));
    }
    ~Plant()
    {
        forms = TForms();
        mainForm.reset();
        while (!ModuleSets.Sets.empty())
            ModuleSets.DeleteSet(ModuleSets.Sets.back());
        Idle();
    }

    void Show()
    {
        page->Open(true);
        mainForm->ShowPage(page->vgScene);
    }

    QTemporaryDir dir;
    TUiTextHandler texts{dir.filePath(QStringLiteral("lang")), QStringLiteral("dravik"), {.decodeLinesAtLoad = true}};
    peers::ModuleBusSim bus;
    std::unique_ptr<TMainForm> mainForm;
    TForms forms;
    TLinksForm* page = nullptr;
};

std::unique_ptr<Plant> g_plant;

Plant& ThePlant() { return Shared(g_plant); }

void BM_LinksShow(benchmark::State& state)
{
    Plant& plant = ThePlant();
    for (auto _ : state) {
        plant.Show();
        state.PauseTiming();
        if (plant.page->ListBox->Count() != kSets * kLinksPerInput)
            state.SkipWithError("the list lacks links");
        plant.mainForm->ShowMainMenu();
        Idle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LinksShow)->Unit(benchmark::kMillisecond)->Iterations(5);

// From one input module's links to another's: each lists its 4 links and the 4 more its outputs take part in.
void BM_LinksFilterChange(benchmark::State& state)
{
    Plant& plant = ThePlant();
    plant.Show();
    // Entries: "(all modules)", then per set its heading, input and output.
    int set = 0;
    for (auto _ : state) {
        set = (set + 1) % kSets;
        plant.page->FilterComboBox->SetItemIndex(2 + set * 3);
    }
    if (plant.page->ListBox->Count() != kLinksPerInput)
        state.SkipWithError("the filter did not narrow the list");
    plant.mainForm->ShowMainMenu();
}
BENCHMARK(BM_LinksFilterChange)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QStandardPaths::setTestModeEnabled(true);
    return RunPageBenchmarks(argc, argv, [] { g_plant.reset(); });
}
