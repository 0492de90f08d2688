// Dravik's shell: the start-up to the menu (no splash, the shipped catalogue beside the binary, 100 firmware
// packages, 30 language files), a project of 32 sets of 6 modules imported and exported through the main window, a
// page shown, a language switch reaching every form, and the settings page: shown with 64 ports, and its Save
// switching the language. The alarms page: a refresh from the simulated interface at 38400 Bd, and the rebuild of a
// table of 20 rows. The USB wizard over 247 units: the found-modules page built again and built first, an address
// typed on the addressing page, the all box of the firmware column; Continue of an import of 192 modules.
#include "dravik/app/Alarms.h"
#include "dravik/app/Main.h"
#include "dravik/app/Menu.h"
#include "dravik/app/EditorPages.h"
#include "dravik/app/Settings.h"
#include "dravik/editor/ModSets.h"
#include "shared/ui/ListBox.h"
#include "dravik/field/ModModels.h"
#include "dravik/field/ModuleSets.h"
#include "dravik/forms/Forms.h"
#include "platform/SerialPort.h"
#include "shared/ui/Controls.h"
#include "shared/UiTextHandler.h"
#include "dravik/field/Communic.h"
#include "dravik/field/Globals.h"
#include "tests/bench/BenchSupport.h"
#include "tests/dravik/field/TableUnit.h"
#include "tests/peers/ModuleBusSim.h"
#include "tests/support/PackageWriter.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <thread>

using namespace dravik;

namespace {

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

// A profile with the firmware folder of 100 packages and two language files.
struct Profile {
    Profile()
    {
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, dir.filePath(QStringLiteral("machine")));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.filePath(QStringLiteral("user")));
        const QString firmware = dir.filePath(QStringLiteral("firmware"));
        QDir().mkpath(firmware);
        QDir().mkpath(dir.filePath(QStringLiteral("lang")));
        QSettings machine(QSettings::IniFormat, QSettings::SystemScope, QStringLiteral("Software/Tevra"),
                          QStringLiteral("Dravik"));
        machine.setValue(QStringLiteral("FirmwareDir"), firmware);
        const char* const hardware[] = {"0x2301", "0x3501", "0x2201", "0x3001", "0x5001"};
        for (int i = 0; i < 100; ++i) {
            const QByteArray description = QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FWZ><HW ID=\"")
                                         + hardware[i % 5] + "\"><FW ID=\"1\"><FW_VER>01"
                                         + QByteArray::number(10 + i % 90)
                                         + "00</FW_VER><NAME>a.hex</NAME></FW></HW></FWZ>\n";
            const QString package = QStringLiteral("pkg%1.fwz").arg(i, 3, 10, QLatin1Char('0'));
            testsupport::writeZip(QDir(firmware).filePath(package), {{QStringLiteral("fwz.xml"), description},
                                                                     {QStringLiteral("a.hex"), QByteArray(4096, 'a')}});
        }
        const QString lang = dir.filePath(QStringLiteral("lang"));
        WriteFile(lang + QStringLiteral("/dravik.ENG.lng"),
                  "[Identification]\nLanguageName=English\nLanguageId=2057\n[Main menu]\nViewButton=View\n");
        WriteFile(lang + QStringLiteral("/dravik.FRA.lng"),
                  "[Identification]\nLanguageName=Francais\nLanguageId=1036\n[Main menu]\nViewButton=Affichage\n"
                  "SoftwareCfgButton=Configuration du logiciel\n[Common]\nBackButton=retour\nHomeButton=accueil\n");
        // 28 more, as an installation with every translation has them.
        for (int i = 0; i < 28; ++i)
            WriteFile(lang + QStringLiteral("/dravik.L%1.lng").arg(i, 2, 10, QLatin1Char('0')),
                      "[Identification]\nLanguageName=Language " + QByteArray::number(i) + "\nLanguageId="
                          + QByteArray::number(0x0400 + 0x20 + i) + "\n[SW Info]\nSaveButton=Save "
                          + QByteArray::number(i) + "\n");
    }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    QTemporaryDir dir;
};

std::unique_ptr<Profile> g_profile;

Profile& TheProfile() { return Shared(g_profile); }

// The program as its entry point makes it, started up to the menu.
struct Program {
    Program()
    {
        ModuleModels.Clear();
        const QStringList switches{QStringLiteral("-nosplash"), QStringLiteral("-noswupgrade")};
        mainForm = std::make_unique<TMainForm>(texts, switches);
        forms = CreateForms(*mainForm);
        mainForm->show();
    }
    ~Program()
    {
        forms = TForms();
        mainForm.reset();
        Idle();
    }
    TUiTextHandler texts{TheProfile().path("lang"), QStringLiteral("dravik"), {.decodeLinesAtLoad = true}};
    std::unique_ptr<TMainForm> mainForm;
    TForms forms;
};

void ClearProject()
{
    while (!ModuleSets.Sets.empty())
        ModuleSets.DeleteSet(ModuleSets.Sets.back());
    ModuleSets.Modified = false;
}

// 32 sets of 6 modules of the shipped catalogue.
void BuildProject()
{
    ClearProject();
    const int32_t types[] = {11, 23, 10, 18, 19, 25};
    for (int s = 0; s < 32; ++s) {
        auto* set = new TModuleSet;
        set->Name = QStringLiteral("Panel %1").arg(s + 1);
        set->Address = uint8_t(s + 1);
        for (int32_t type : types) {
            auto* module = new TModule;
            module->SetModel(ModuleModels.FindByType(type), true);
            module->IdCode = uint64_t(0x100000 + s * 16 + type);
            set->AddModule(module);
        }
        ModuleSets.AddSet(set);
    }
    ModuleSets.Modified = true;
}

void BM_StartUpToTheMenu(benchmark::State& state)
{
    TheProfile();
    for (auto _ : state) {
        auto program = std::make_unique<Program>();
        benchmark::DoNotOptimize(program->mainForm->currentPage);
        state.PauseTiming();
        if (program->mainForm->currentPage != program->forms.menu || !program->mainForm->startupError.isEmpty())
            state.SkipWithError("the start-up did not reach the menu");
        program.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartUpToTheMenu)->Unit(benchmark::kMillisecond);

void BM_ExportProject(benchmark::State& state)
{
    Program program;
    BuildProject();
    program.mainForm->SetFileChooser(std::make_unique<FixedChooser>(TheProfile().path("plant.xml")));
    for (auto _ : state) {
        ModuleSets.Modified = true;
        program.mainForm->ExportProject();
        if (ModuleSets.Modified)
            state.SkipWithError("the export failed");
    }
    ClearProject();
}
BENCHMARK(BM_ExportProject)->Unit(benchmark::kMillisecond);

void BM_ImportProject(benchmark::State& state)
{
    Program program;
    BuildProject();
    ModuleSets.SaveToFile(TheProfile().path("plant.xml"));
    ClearProject();
    program.mainForm->SetFileChooser(std::make_unique<FixedChooser>(TheProfile().path("plant.xml")));
    for (auto _ : state) {
        program.mainForm->ImportProject();
        if (ModuleSets.Sets.size() != 32)
            state.SkipWithError("the import failed");
    }
    ClearProject();
}
BENCHMARK(BM_ImportProject)->Unit(benchmark::kMillisecond);

void BM_ShowPage(benchmark::State& state)
{
    Program program;
    auto* other = CreateForm<TPage>(*program.mainForm, QStringLiteral("OtherForm"), QStringLiteral("RootDefaultStyle"));
    bool toOther = true;
    for (auto _ : state) {
        program.mainForm->ShowPage(toOther ? other->vgScene : program.forms.menu->vgScene);
        toOther = !toOther;
        state.PauseTiming();
        Idle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ShowPage)->Unit(benchmark::kMicrosecond);

void BM_LanguageSwitch(benchmark::State& state)
{
    Program program;
    bool french = true;
    for (auto _ : state) {
        program.texts.SelectLanguage(french ? 1036 : 2057, true);
        french = !french;
    }
}
BENCHMARK(BM_LanguageSwitch)->Unit(benchmark::kMillisecond);

TSettingsForm& SettingsPage(Program& program)
{
    return *qobject_cast<TSettingsForm*>(FindForm(QStringLiteral("SettingsForm")));
}

void BM_SettingsFormShowWith64Ports(benchmark::State& state)
{
    QList<platform::SerialPortEntry> ports;
    for (int i = 0; i < 64; ++i)
        ports.append({QStringLiteral("COM%1").arg((i * 37) % 64 + 1),
                      i == 40 ? QStringLiteral("Tevra Interface") : QStringLiteral("USB Serial Port"), {}});
    platform::setSerialPortEnumerator([ports] { return std::optional(ports); });
    Program program;
    TSettingsForm& page = SettingsPage(program);
    if (page.LanguageComboBox->count() != 30)
        state.SkipWithError("the languages are not listed");
    for (auto _ : state)
        page.FormShow();
    if (page.ComPortComboBox->count() != 65)
        state.SkipWithError("the ports are not listed");
    platform::setSerialPortEnumerator({});
}
BENCHMARK(BM_SettingsFormShowWith64Ports)->Unit(benchmark::kMillisecond);

void BM_SaveSwitchesTheLanguage(benchmark::State& state)
{
    Program program;
    TSettingsForm& page = SettingsPage(program);
    program.mainForm->ShowPage(page.vgScene);
    const int french = page.LanguageComboBox->findData(1036);
    const int english = page.LanguageComboBox->findData(2057);
    bool toFrench = true;
    for (auto _ : state) {
        page.LanguageComboBox->setCurrentIndex(toFrench ? french : english);
        page.SwInfoSaveButton->click();
        toFrench = !toFrench;
    }
    if (program.forms.menu->BackButton->text() != QStringLiteral("back")
        && program.forms.menu->BackButton->text() != QStringLiteral("retour"))
        state.SkipWithError("the menu did not take the texts");
}
BENCHMARK(BM_SaveSwitchesTheLanguage)->Unit(benchmark::kMillisecond);

// The module sets page filled from a project of 32 sets of 6 modules: its list and its grid. Argument 0: Open again
// (the entries of the last Open shown the sets anew); 1: the same, then the page shown and left, as the menu does;
// 2: the first Open, every entry made (the entries are dropped outside the timing).
void BM_ModuleSetsOpen(benchmark::State& state)
{
    Program program;
    BuildProject();
    auto* page = qobject_cast<TModuleSetsForm*>(FindForm(kModuleSetsFormName));
    const bool show = state.range(0) == 1;
    const bool first = state.range(0) == 2;
    for (auto _ : state) {
        if (first) {
            state.PauseTiming();
            page->ListBox->Clear();
            page->GridBox->Clear();
            state.ResumeTiming();
        }
        page->Open(false);
        if (show) {
            program.mainForm->ShowPage(page->vgScene);
            program.mainForm->ShowPage(program.forms.menu->vgScene);
        }
    }
    if (page->ListBox->Count() != 32 || page->GridBox->Count() != 33)
        state.SkipWithError("the page did not show the project");
    ClearProject();
}
BENCHMARK(BM_ModuleSetsOpen)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// One tick of the page's icon timer over the 32 sets, list and grid.
void BM_ModuleSetsUpdateTick(benchmark::State& state)
{
    Program program;
    BuildProject();
    auto* page = qobject_cast<TModuleSetsForm*>(FindForm(kModuleSetsFormName));
    page->Open(false);
    program.mainForm->ShowPage(page->vgScene);
    for (auto _ : state) {
        page->UpdateTimer->setInterval(1000);
        page->UpdateTimerTimer();
    }
    ClearProject();
}
BENCHMARK(BM_ModuleSetsUpdateTick)->Unit(benchmark::kMicrosecond);

// The alarms page of the program, on a full table of the paced simulated interface.
struct AlarmsRig {
    AlarmsRig()
    {
        bus.line().setPacing(38400);
        global::Preferences.comPort = bus.devicePath();
        ModuleSets.InterfaceAddress = 248;
        for (int i = 0; i < 20; ++i) {
            // Class 5 and link alarms of the project's sets, a set the project lacks now and then.
            const int group = i % 7 == 6 ? 99 : 1 + i;
            values << uint16_t(26 << 8 | 3) << uint16_t((1 + i) << 8 | 12) << uint16_t(i << 8 | 30)
                   << uint16_t(group << 8 | (i % 2 ? 5 : 2)) << uint16_t(i % 2 ? 1 + i % 6 : 0x0100 + i);
        }
        bus.setValues(bus.interfaceId(), peers::BusArea::Input, 0x2500, values);
        page = static_cast<TAlarmsForm*>(ui::FindForm(kAlarmsFormName));
        // The page is shown without a reading; each iteration reads or rebuilds once.
        page->UpdateTimer->stop();
    }

    Program program;
    peers::ModuleBusSim bus;
    QList<uint16_t> values;
    TAlarmsForm* page = nullptr;
};

void BM_AlarmsRefresh(benchmark::State& state)
{
    BuildProject();
    AlarmsRig rig;
    for (auto _ : state)
        rig.page->RefreshButtonClick();
    rig.page->UpdateTimer->stop();
    ClearProject();
}
BENCHMARK(BM_AlarmsRefresh)->Unit(benchmark::kMillisecond);

void BM_AlarmsTableRebuild(benchmark::State& state)
{
    BuildProject();
    AlarmsRig rig;
    for (auto _ : state)
        rig.page->ShowAlarms(rig.values.constData());
    ClearProject();
}
BENCHMARK(BM_AlarmsTableRebuild)->Unit(benchmark::kMicrosecond);


// ---- the USB import wizard over 247 units

// A field structure of the interface and 247 units of the shipped catalogue, each read with one firmware record
// that a package offers to upgrade; every unit in a group of its own, addressed by its rotary switch (basic) or
// waiting for software addressing.
void WizardField(TMenuForm& menu, bool rotary)
{
    const uint16_t codes[] = {0x2301, 0x3501, 0x2201, 0x3001, 0x5001, 0x3101};
    for (uint16_t code : codes)
        ModuleModels.FindByObjectCode(code)->AddFirmwarePackage(1, 0x090000, QStringLiteral("p.fwz"),
                                                                QStringLiteral("p.hex"), 100);
    TModuleFieldStructure& s = menu.FieldStructure;
    s.Clear();
    const auto item = [](uint16_t code, uint8_t group, uint8_t rotarySwitch, uint64_t id) {
        TFieldModule m;
        m.ObjectCode = m.NewObjectCode = code;
        m.Model = m.NewModel = ModuleModels.FindByObjectCode(code);
        m.GroupAddress = m.NewGroupAddress = group;
        m.StaticAddress = rotarySwitch;
        m.IdCode = id;
        m.FirmwareCount = 1;
        m.Firmware[0] = TFieldFirmware{1, 0x010200, 0x010200, 0x010000, 0};
        return m;
    };
    s.Modules.push_back(item(0x1001, 247, rotary ? 1 : 0, 0xF8));
    for (int unit = 1; unit <= 247; ++unit)
        s.Modules.push_back(item(codes[unit % 6], uint8_t(unit), rotary ? uint8_t(unit) : 0, uint64_t(0x1000 + unit)));
}

// The found-modules page of 247 units beyond its field operations: the port does not open, so the reads of
// versions and dip switches end at once and the page's own work is what is left. The first build makes every cell;
// a build after it (Refresh, a universal module's configuration) takes the previous build's cells again.
void FoundModules247(benchmark::State& state, bool first)
{
    Program program;
    TMenuForm& menu = *program.forms.menu;
    global::Preferences.comPort = TheProfile().path("no-port");
    WizardField(menu, true);
    const TModuleFieldStructure field = menu.FieldStructure;
    menu.ShowFoundModules(false);
    for (auto _ : state) {
        state.PauseTiming();
        if (first) {
            // An empty field's page frees the cells.
            menu.FieldStructure.Clear();
            menu.ShowFoundModules(false);
        }
        menu.FieldStructure = field;
        state.ResumeTiming();
        menu.ShowFoundModules(false);
    }
    if (menu.UsbImport.TablePanel->height() < 248 * 27)
        state.SkipWithError("the table lacks rows");
}
void BM_WizardFoundModules247(benchmark::State& state) { FoundModules247(state, false); }
BENCHMARK(BM_WizardFoundModules247)->Unit(benchmark::kMillisecond);
void BM_WizardFoundModules247First(benchmark::State& state) { FoundModules247(state, true); }
BENCHMARK(BM_WizardFoundModules247First)->Unit(benchmark::kMillisecond);

// One address typed on the addressing page of 247 units, with the checks it runs.
void BM_WizardAddressChange247(benchmark::State& state)
{
    Program program;
    TMenuForm& menu = *program.forms.menu;
    global::Preferences.comPort = TheProfile().path("no-port");
    WizardField(menu, false);
    menu.ShowAddressingPage(false);
    ui::SpinBox* box = nullptr;
    for (ui::SpinBox* b : menu.UsbAddressing.TablePanel->findChildren<ui::SpinBox*>())
        if (ui::Tag(b) == 100)
            box = b;
    if (!box) {
        state.SkipWithError("no address box on row 100");
        return;
    }
    int value = 100;
    for (auto _ : state) {
        value = value == 100 ? 101 : 100;   // 101 shares its group with the unit of row 101
        box->SetValue(value);
        menu.UsbAddressingSpinBoxesChangeTracking(box);
    }
}
BENCHMARK(BM_WizardAddressChange247)->Unit(benchmark::kMillisecond);

// The all box of the firmware column over 247 rows, each row's box following it.
void BM_WizardAllFirmwareBox247(benchmark::State& state)
{
    Program program;
    TMenuForm& menu = *program.forms.menu;
    global::Preferences.comPort = TheProfile().path("no-port");
    WizardField(menu, true);
    menu.ShowFoundModules(false);
    ui::CheckBox* all = menu.UsbImport.AllFirmwareCheckBox;
    for (auto _ : state)
        all->setChecked(!all->isChecked());
    if (menu.FirmwareOfferCount < 247)
        state.SkipWithError("the rows offer no firmware");
}
BENCHMARK(BM_WizardAllFirmwareBox247)->Unit(benchmark::kMillisecond);

// Continue of an import of 32 sets of 6 modules (a panel display in the first, a link in each) on the simulator paced
// at 38400 Bd: the time of Continue against the sum of the operations it runs, each timed again after it (dip
// switches, group names, the variables loop's first pass, the link table); beyond_ms is what the page adds to them.
void BM_WizardImportContinue192(benchmark::State& state)
{
    Program program;
    TMenuForm& menu = *program.forms.menu;
    peers::ModuleBusSim bus;
    bus.setInterface(
        peers::BusUnit(0xF8).object(0x1001).group(247).rotary(1).versions({0x11010400, 0x010400, 0x010000}));
    // Model types the shipped catalogue gives object codes.
    const int32_t types[] = {35, 31, 23, 22, 30, 34};
    for (int set = 0; set < 32; ++set) {
        const auto group = uint8_t(set + 1);
        for (int32_t type : types) {
            peers::BusUnit unit = TableUnit(type, group, uint64_t(0x100000 + set * 16 + type));
            unit.rotary(group).dipSwitches(1).versions({0x01010200, 0x010200, 0x010000});
            if (set == 0 && type == types[5])
                unit = peers::BusUnit(0x100FFF).object(0x4701).display().group(group).rotary(group).versions(
                    {0x01010200, 0x010200, 0x010000});
            bus.addUnit(unit);
        }
    }
    // Each set's input module drives its output module.
    for (int set = 0; set < 32; ++set)
        bus.addLink(uint64_t(0x100000 + set * 16 + 22), uint64_t(0x100000 + set * 16 + 30));
    bus.line().setPacing(38400);
    const QString& port = bus.devicePath();
    global::Preferences.comPort = port;
    menu.WizardMode = 0;
    if (ModuleSets.GetFieldStructure(menu.FieldStructure, port) != 0) {
        state.SkipWithError("the field was not read");
        return;
    }
    menu.ShowFoundModules(false);
    const TModuleFieldStructure field = menu.FieldStructure;
    if (field.Count() != 193 || field.ValidCount != field.Count()) {
        state.SkipWithError("the field has units the import leaves out");
        return;
    }
    const auto ms = [](auto since) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
    };
    const auto leaveSetsPage = [&program] {
        if (auto* page = qobject_cast<TPage*>(program.mainForm->currentPage))
            page->HomeButton->click();
        ModuleSets.VariablesLoop(false, 0, 0, QString());
    };
    double continueMs = 0, opsMs = 0;
    for (auto _ : state) {
        menu.FieldStructure = field;
        const auto start = std::chrono::steady_clock::now();
        menu.UsbImportContinueButtonClick(false);
        const double took = ms(start);
        state.SetIterationTime(took / 1000);
        continueMs += took;
        leaveSetsPage();
        if (ModuleSets.Sets.size() != 32 || ModuleSets.FieldLinksRead == false) {
            state.SkipWithError("the import did not make the 32 sets and read the link table");
            break;
        }

        // The same operations alone, on the project the import made.
        auto t = std::chrono::steady_clock::now();
        TModuleFieldStructure again = field;
        ModuleSets.AssignDipSwitches(again, port);
        ModuleSets.ReadGroupNames();
        ModuleSets.SetPolling(nullptr, pmConfiguration);
        ModuleSets.VariablesLoop(true, 1, 1, port);
        while (ModuleSets.LoopFirstPass.load() != 0) {
            TCommThread* thread = ModuleSets.CommThread.load();
            if (!thread || thread->finished())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ModuleSets.VariablesLoop(false, 0, 0, QString());
        TFieldLinks links;
        ModuleSets.GetFieldLinks(links, port);
        opsMs += ms(t);
    }
    const double n = double(std::max<int64_t>(state.iterations(), 1));
    state.counters["continue_ms"] = continueMs / n;
    state.counters["ops_ms"] = opsMs / n;
    state.counters["beyond_ms"] = (continueMs - opsMs) / n;
    ClearProject();
}
BENCHMARK(BM_WizardImportContinue192)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    // The program's data folders (the update repository) go to the test location, never the real profile.
    QStandardPaths::setTestModeEnabled(true);
    return RunPageBenchmarks(argc, argv, [] { g_profile.reset(); });
}
