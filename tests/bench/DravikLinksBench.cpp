// The links page over 128 links of 64 modules (32 sets of an input and an output module) on the simulated module
// bus at 38400 baud: showing it (the field's link table read and listed), a change of its module filter, and an
// online delete.
#include "dravik/app/EditorPages.h"
#include "dravik/app/Main.h"
#include "dravik/app/Menu.h"
#include "dravik/editor/Links.h"
#include "dravik/field/Globals.h"
#include "dravik/field/Module.h"
#include "dravik/field/ModuleSets.h"
#include "dravik/field/Variable.h"
#include "dravik/forms/Forms.h"
#include "shared/UiTextHandler.h"
#include "shared/ui/ListBox.h"
#include "tests/bench/BenchSupport.h"
#include "tests/bench/DravikBenchProgram.h"
#include "tests/dravik/field/TableUnit.h"
#include "tests/dravik/field/TestCatalogue.h"

#include <benchmark/benchmark.h>

#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QPushButton>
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

struct Plant : DravikBenchProgram {
    Plant()
    {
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

// The project as a loop would have read it: every output follows input 1 of an input module on its first map
// position, so each link of the table decodes as input 1 to output 1 and a delete has settings to reset.
void FollowInput1(Plant& plant)
{
    for (TModuleSet* set : ModuleSets.Sets) {
        TModule* output = set->FindModuleByType(30);
        TVariable* position = output->FindVariable(QStringLiteral("Map position 1"));
        position->Store(0x1000);
        plant.bus.setValues(output->IdCode, peers::BusArea::Holding, RegisterAddressOf(position->Spec->Register),
                            {0x1000});
    }
}

// An online delete answered Yes, from the click on the first item's delete button until the list stands again: the
// loop started for the link's two modules and its first pass over them, the input's options and the output's map
// positions reset through it, the unlink (LINK MODULES with its pauses), the record gone, and the field's link
// table read and listed. The pair and the output's values are put back outside the timing.
void BM_LinksOnlineDelete(benchmark::State& state)
{
    Plant& plant = ThePlant();
    FollowInput1(plant);
    plant.Show();
    QStringList asked;
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        auto* popup = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!popup || !popup->isVisible())
            return;
        asked << popup->findChild<QLabel*>(QStringLiteral("MessageText"))->text();
        auto* yes = popup->findChild<QPushButton*>(QStringLiteral("buttonYes"));
        (yes ? yes : popup->findChild<QPushButton*>(QStringLiteral("buttonOk")))->click();
    });
    answerer.start(1);
    for (auto _ : state) {
        state.PauseTiming();
        ui::ListBoxItem* item = plant.page->ListBox->ItemAt(0);
        const auto* link = ui::TagObject<TModulesLink>(item);
        const uint64_t trigger = link->Trigger->IdCode;
        const uint64_t action = link->Action->IdCode;
        if (link->TriggerEntity != 1 || link->ActionEntity != 1) {
            state.SkipWithError("the link has no settings to reset");
            break;
        }
        asked.clear();
        plant.page->HintLabel->clear();
        state.ResumeTiming();
        plant.page->DeleteLinkClick(item);
        state.PauseTiming();
        if (asked.size() != 1 || plant.page->HintLabel->text() != QStringLiteral("Module link deleted")
            || plant.page->ListBox->Count() != kSets * kLinksPerInput - 1 || ModuleSets.CommThread.load()) {
            state.SkipWithError(qPrintable(QStringLiteral("the delete failed: ") + asked.join(u'|')));
            break;
        }
        plant.bus.addLink(trigger, action);
        FollowInput1(plant);
        plant.Show();
        state.ResumeTiming();
    }
    plant.mainForm->ShowMainMenu();
}
BENCHMARK(BM_LinksOnlineDelete)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QStandardPaths::setTestModeEnabled(true);
    return RunPageBenchmarks(argc, argv, [] { g_plant.reset(); });
}
