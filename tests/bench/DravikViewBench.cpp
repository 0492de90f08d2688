// The live and grid views over 32 sets of 7 modules on the simulated module bus: opening the live view, its refresh
// tick, switching sets, showing the grid and its tick, and a command from the click until the field has it. Also the
// module sets page online over the same bus: a rename from Save until the hint.
#include "dravik/app/EditorPages.h"
#include "dravik/app/Main.h"
#include "dravik/app/Menu.h"
#include "dravik/app/View.h"
#include "dravik/app/ViewGrid.h"
#include "dravik/editor/ModSets.h"
#include "dravik/field/Globals.h"
#include "dravik/field/ModuleSets.h"
#include "dravik/field/Variable.h"
#include "dravik/forms/Forms.h"
#include "shared/UiTextHandler.h"
#include "shared/ui/ListBox.h"
#include "shared/ui/Tabs.h"
#include "tests/bench/BenchSupport.h"
#include "tests/dravik/field/TableUnit.h"
#include "tests/dravik/field/TestCatalogue.h"
#include "tests/support/PageDriving.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

using namespace dravik;

namespace {

// Breaker state and commands, a contactor, inputs, outputs, a meter and a breaker with protection in every set.
constexpr int32_t kTypes[] = {23, 31, 33, 22, 30, 35, 1003};
// The model type of a display module in the test catalogue, and the id of the plant's one.
constexpr int32_t kDisplayType = 48;
constexpr uint64_t kDisplayId = 0x200000;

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
        // The sets are made of the test catalogue's models, each answering on the bus.
        ModuleModels.Clear();
        LoadTestCatalogue();
        ModuleSets.InterfaceAddress = 248;
        for (int s = 0; s < 32; ++s) {
            auto* set = new TModuleSet;
            set->Name = QStringLiteral("Panel %1").arg(s + 1);
            set->Address = uint8_t(s + 1);
            for (int32_t type : kTypes) {
                const uint64_t id = uint64_t(0x100000 + s * 64 + type);
                bus.addUnit(TableUnit(type, set->Address, id));
                auto* module = new TModule;
                module->SetModel(ModuleModels.FindByType(type), false);
                module->IdCode = id;
                set->AddModule(module);
            }
            ModuleSets.AddSet(set);
        }
        // A display in the first set keeps the group names: a rename goes to it.
        TModuleSet* first = ModuleSets.Sets.front();
        bus.addUnit(TableUnit(kDisplayType, first->Address, kDisplayId).display());
        auto* display = new TModule;
        display->SetModel(ModuleModels.FindByType(kDisplayType), false);
        display->IdCode = kDisplayId;
        first->AddModule(display);
        ModuleSets.FindDisplay();
        global::Preferences.comPort = bus.devicePath();
        view = qobject_cast<TViewForm*>(ui::FindForm(kViewFormName));
        grid = qobject_cast<TViewGridForm*>(ui::FindForm(kViewGridFormName));
    }
    ~Plant()
    {
        ModuleSets.VariablesLoop(false, 0, 0, QString());
        forms = TForms();
        mainForm.reset();
        while (!ModuleSets.Sets.empty())
            ModuleSets.DeleteSet(ModuleSets.Sets.back());
        Idle();
    }

    void Open()
    {
        view->Open();
        mainForm->ShowPage(view->vgScene);
    }

    QTemporaryDir dir;
    TUiTextHandler texts{dir.filePath(QStringLiteral("lang")), QStringLiteral("dravik"), {.decodeLinesAtLoad = true}};
    peers::ModuleBusSim bus;
    std::unique_ptr<TMainForm> mainForm;
    TForms forms;
    TViewForm* view = nullptr;
    TViewGridForm* grid = nullptr;
};

std::unique_ptr<Plant> g_plant;

Plant& ThePlant() { return Shared(g_plant); }

void BM_ViewOpenToPageShown(benchmark::State& state)
{
    Plant& plant = ThePlant();
    for (auto _ : state) {
        plant.Open();
        state.PauseTiming();
        if (plant.view->ListBox->Count() != 32)
            state.SkipWithError("the list lacks sets");
        plant.view->BackButtonClick();
        Idle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ViewOpenToPageShown)->Unit(benchmark::kMillisecond);

void BM_ViewRefreshTick(benchmark::State& state)
{
    Plant& plant = ThePlant();
    plant.Open();
    for (auto _ : state)
        plant.view->UpdateTimerTimer();
    plant.view->BackButtonClick();
}
BENCHMARK(BM_ViewRefreshTick)->Unit(benchmark::kMicrosecond);

// The live view on a leaf of the first set, refreshed until the variable is read (at most 5 s).
void OpenOnLeaf(Plant& plant, ui::TabItem* TViewForm::*leaf, const char* variable)
{
    plant.Open();
    TViewForm* view = plant.view;
    view->SelectLeafTab(view->*leaf);
    view->TabControlsChange(nullptr);
    const TVariable* v = view->SelectedSet()->FindVariable(QString::fromLatin1(variable));
    QElapsedTimer waited;
    waited.start();
    while (v && !v->Valid.load() && waited.elapsed() < 5000)
        Idle();
}

void BM_HarmonicsRefresh(benchmark::State& state)
{
    Plant& plant = ThePlant();
    OpenOnLeaf(plant, &TViewForm::MeasureHarmonicsTabItem, "H IN r15");
    TModuleSet* set = plant.view->SelectedSet();
    for (auto _ : state)
        plant.view->UpdateMeasureTab(set);
    plant.view->BackButtonClick();
}
BENCHMARK(BM_HarmonicsRefresh)->Unit(benchmark::kMicrosecond);

void BM_MeasureTickOnATable(benchmark::State& state)
{
    Plant& plant = ThePlant();
    OpenOnLeaf(plant, &TViewForm::MeasureVifTabItem, "I1");
    for (auto _ : state)
        plant.view->UpdateTimerTimer();
    plant.view->BackButtonClick();
}
BENCHMARK(BM_MeasureTickOnATable)->Unit(benchmark::kMicrosecond);

void BM_ProtectionTick(benchmark::State& state)
{
    Plant& plant = ThePlant();
    OpenOnLeaf(plant, &TViewForm::ProtectionStateTabItem, "Inom");
    for (auto _ : state)
        plant.view->UpdateTimerTimer();
    plant.view->BackButtonClick();
}
BENCHMARK(BM_ProtectionTick)->Unit(benchmark::kMicrosecond);

void BM_ViewSetSwitch(benchmark::State& state)
{
    Plant& plant = ThePlant();
    plant.Open();
    int index = 0;
    for (auto _ : state)
        plant.view->ListBox->SetItemIndex(index = (index + 1) % 32);
    plant.view->BackButtonClick();
}
BENCHMARK(BM_ViewSetSwitch)->Unit(benchmark::kMicrosecond);

void BM_GridShow(benchmark::State& state)
{
    Plant& plant = ThePlant();
    plant.Open();
    for (auto _ : state) {
        plant.mainForm->ShowPage(plant.grid->vgScene);
        state.PauseTiming();
        if (plant.grid->GridBox->Count() != 32)
            state.SkipWithError("the grid lacks tiles");
        plant.grid->ListViewButtonClick();
        Idle();
        state.ResumeTiming();
    }
    plant.view->BackButtonClick();
}
BENCHMARK(BM_GridShow)->Unit(benchmark::kMillisecond);

void BM_GridTick(benchmark::State& state)
{
    Plant& plant = ThePlant();
    plant.Open();
    plant.mainForm->ShowPage(plant.grid->vgScene);
    plant.grid->GridBox->SetItemIndex(5);
    for (auto _ : state)
        plant.grid->UpdateTimerTimer();
    plant.grid->HomeButtonClick();
}
BENCHMARK(BM_GridTick)->Unit(benchmark::kMicrosecond);

// The loop polls the selected set's States tab at its focus interval; a command waits for the loop's next step.
void BM_CommandClickToWritten(benchmark::State& state)
{
    Plant& plant = ThePlant();
    plant.Open();
    plant.view->StateTabControl->SetActiveItem(plant.view->StateContactorTabItem);
    TModuleSet* set = plant.view->SelectedSet();
    const TVariable* energize = set->FindVariable(QStringLiteral("Energize"));
    for (auto _ : state) {
        const uint32_t before = energize->GetUInt();
        if (!SendSetCommand(set, QStringLiteral("Energize"), false))
            state.SkipWithError("the command failed");
        state.PauseTiming();
        // The loop reads the value back before the next command inverts it.
        for (int i = 0; i < 5000 && energize->GetUInt() == before; ++i)
            Idle();
        state.ResumeTiming();
    }
    plant.view->BackButtonClick();
}
BENCHMARK(BM_CommandClickToWritten)->Unit(benchmark::kMillisecond)->Iterations(20);

// The module sets page online with the loop past its first pass over the 32 sets, the bus paced at the line's rate:
// a rename of the selected set from the click on Save until the hint says it is saved (the display has the name).
void BM_ModuleSetsOnlineRename(benchmark::State& state)
{
    Plant& plant = ThePlant();
    auto* page = qobject_cast<TModuleSetsForm*>(ui::FindForm(kModuleSetsFormName));
    plant.bus.line().setPacing(-1);
    page->Open(true);
    plant.mainForm->ShowPage(page->vgScene);
    QElapsedTimer waited;
    waited.start();
    while (!(ModuleSets.CommThread.load() && ModuleSets.LoopFirstPass.load() == 0) && waited.elapsed() < 120000)
        Idle();
    if (ModuleSets.LoopFirstPass.load() != 0)
        state.SkipWithError("the loop did not finish its first pass");
    // A refused rename shows an error pop-up: it is closed, so the run ends as an error instead of waiting.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (QWidget* popup = QApplication::activeModalWidget())
            popup->close();
    });
    closer.start(10);
    const uint8_t group = ModuleSets.Sets.front()->Address;
    int renames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString name = QStringLiteral("Renamed %1").arg(++renames);
        page->HintLabel->clear();
        page->NameTextBox->selectAll();
        Type(page->NameTextBox, name);
        state.ResumeTiming();
        Click(page->SaveButton);
        state.PauseTiming();
        if (page->HintLabel->text() != QStringLiteral("Module set saved") ||
            plant.bus.groupName(kDisplayId, group) != name) {
            state.SkipWithError("the rename was not kept");
            break;
        }
        state.ResumeTiming();
    }
    page->BackButtonClick();
    plant.bus.line().setPacing(0);
}
BENCHMARK(BM_ModuleSetsOnlineRename)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    QStandardPaths::setTestModeEnabled(true);
    return RunPageBenchmarks(argc, argv, [] { g_plant.reset(); });
}
