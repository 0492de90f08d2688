// The push-and-link editor over 32 sets of 6 modules (two inputs, two outputs, a meter and a breaker command each)
// with 64 links: showing it on a link (both module lists and the link's choices), choosing an entity, and an online
// save of an input-to-output link on the simulated module bus paced at the line's rate.
#include "dravik/app/EditorPages.h"
#include "dravik/app/Main.h"
#include "dravik/editor/LinkCfg.h"
#include "dravik/field/Globals.h"
#include "dravik/field/Module.h"
#include "dravik/field/ModuleSets.h"
#include "dravik/field/Variable.h"
#include "dravik/forms/Forms.h"
#include "shared/UiTextHandler.h"
#include "shared/ui/Controls.h"
#include "tests/bench/BenchSupport.h"
#include "tests/bench/DravikBenchProgram.h"
#include "tests/dravik/field/TableUnit.h"
#include "tests/dravik/field/TestCatalogue.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

using namespace dravik;

namespace {

constexpr int kSets = 32;
constexpr int32_t kTypes[] = {22, 22, 30, 30, 36, 31};

uint64_t IdOf(int set, int position) { return uint64_t(0x300000 + set * 16 + position); }

struct Plant : DravikBenchProgram {
    Plant()
    {
        for (int s = 0; s < kSets; ++s) {
            auto* set = new TModuleSet;
            set->Name = QStringLiteral("Panel %1").arg(s + 1);
            set->Address = uint8_t(s + 1);
            for (int p = 0; p < int(std::size(kTypes)); ++p) {
                bus.addUnit(TableUnit(kTypes[p], set->Address, IdOf(s, p)));
                auto* module = new TModule;
                module->SetModel(ModuleModels.FindByType(kTypes[p]), false);
                module->IdCode = IdOf(s, p);
                set->AddModule(module);
            }
            ModuleSets.AddSet(set);
            // Each input drives the output beside it from its first input; the outputs' second positions are free.
            for (int k = 0; k < 2; ++k) {
                auto* link = new TModulesLink;
                link->Trigger = set->Modules[size_t(k)];
                link->Action = set->Modules[size_t(2 + k)];
                link->TriggerEntity = 1;
                link->ActionEntity = 1;
                link->TriggerCode = 0x1000;
                link->Valid = 1;
                ModuleSets.AddLink(link);
                const uint64_t output = IdOf(s, 2 + k);
                bus.setValues(output, peers::BusArea::Holding, 0x1100, {0x1000});
                bus.setValues(output, peers::BusArea::Holding, 0x1105, {0x8000});
            }
            // No load-shedding pair: the meter's event follows no measure the outputs know.
            bus.setValues(IdOf(s, 4), peers::BusArea::Holding, 0x500D, {0x8000});
        }
        global::Preferences.comPort = bus.devicePath();
        page = qobject_cast<TLinkConfigForm*>(ui::FindForm(kLinkConfigFormName));
    }
    ~Plant()
    {
        forms = TForms();
        mainForm.reset();
        ModuleSets.VariablesLoop(false, 0, 1, QStringLiteral("auto"));
        ModuleSets.ClearLinks();
        while (!ModuleSets.Sets.empty())
            ModuleSets.DeleteSet(ModuleSets.Sets.back());
        Idle();
    }

    TModulesLink* Link() const { return ModuleSets.Links.front(); }

    void Show(bool online)
    {
        page->Edit(Link(), online);
        mainForm->ShowPage(page->vgScene);
    }

    TLinkConfigForm* page = nullptr;
};

std::unique_ptr<Plant> g_plant;

Plant& ThePlant() { return Shared(g_plant); }

// From Edit to the page standing with the link's choices: both module lists of 32 sets, the entity lists and the
// settings of both sides.
void BM_LinkEditorShow(benchmark::State& state)
{
    Plant& plant = ThePlant();
    for (auto _ : state) {
        plant.Show(false);
        state.PauseTiming();
        if (plant.page->TriggerEntityComboBox->currentText().isEmpty() || plant.page->ActionEntityComboBox->count() != 2)
            state.SkipWithError("the link's choices are not shown");
        plant.mainForm->ShowMainMenu();
        Idle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LinkEditorShow)->Unit(benchmark::kMillisecond);

// One choice of a trigger entity, from input 1 to input 2 and back: the settings and the save check follow.
void BM_LinkEditorEntityChoice(benchmark::State& state)
{
    Plant& plant = ThePlant();
    plant.Show(false);
    int item = 0;
    for (auto _ : state) {
        item = 1 - item;
        plant.page->TriggerEntityComboBox->setCurrentIndex(item);
        Q_EMIT plant.page->TriggerEntityComboBox->activated(item);
    }
    if (!plant.page->SaveButton->isEnabled())
        state.SkipWithError("the choice cannot be saved");
    plant.mainForm->ShowMainMenu();
}
BENCHMARK(BM_LinkEditorEntityChoice)->Unit(benchmark::kMicrosecond);

// An online save of the first input-to-output link, the bus paced at the line's rate and the loop past its first
// pass over the 192 modules: from the click on Save until the hint says the link is saved.
void BM_LinkEditorOnlineSave(benchmark::State& state)
{
    Plant& plant = ThePlant();
    plant.bus.line().setPacing(-1);
    plant.Show(true);
    QElapsedTimer waited;
    waited.start();
    while (!(ModuleSets.CommThread.load() && ModuleSets.LoopFirstPass.load() == 0) && waited.elapsed() < 180000)
        Idle();
    if (ModuleSets.LoopFirstPass.load() != 0)
        state.SkipWithError("the loop did not finish its first pass");
    // An error pop-up is closed, so the run ends as an error instead of waiting.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (QWidget* popup = QApplication::activeModalWidget())
            popup->close();
    });
    closer.start(10);
    int saves = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A new delay each time, so the save has an edit to write.
        plant.page->Gc.DelaySpinBox->SetValue(++saves % 10);
        plant.page->EditControlsChange();
        plant.page->HintLabel->clear();
        state.ResumeTiming();
        plant.page->SaveButton->click();
        state.PauseTiming();
        if (plant.page->HintLabel->text() != QStringLiteral("Link saved")) {
            state.SkipWithError("the link was not saved");
            break;
        }
        state.ResumeTiming();
    }
    plant.page->HomeButtonClick();
    plant.bus.line().setPacing(0);
}
BENCHMARK(BM_LinkEditorOnlineSave)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    QStandardPaths::setTestModeEnabled(true);
    return RunPageBenchmarks(argc, argv, [] { g_plant.reset(); });
}
