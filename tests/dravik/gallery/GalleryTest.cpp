// Dravik's page gallery: the program started along its own start-up path (the shipped library beside the binary,
// no language file, so no texts message), then each page and state of the table below drawn as the main window
// shows it. Each picture must be 890 x 640, not blank, and every text must fit its control. Run it to write the
// pictures (SUITE_GALLERY_DIR, else <build>/gallery beside the binary).
#include "tests/dravik/app/DravikFixture.h"
#include "tests/dravik/field/TableUnit.h"
#include "tests/support/AskedTexts.h"
#include "tests/support/FormTexts.h"
#include "tests/support/PageChecks.h"
#include "tests/support/RefreshUntil.h"
#include "tests/support/ScriptedUpdateEngine.h"

#include "dravik/app/Alarms.h"
#include "dravik/app/FwUpgrad.h"
#include "dravik/app/EditorPages.h"
#include "dravik/app/Settings.h"
#include "dravik/app/View.h"
#include "dravik/app/ViewGrid.h"
#include "dravik/editor/LinkCfg.h"
#include "dravik/editor/Links.h"
#include "dravik/editor/ModSets.h"
#include "dravik/editor/Modules.h"
#include "dravik/editor/UnivCfg.h"
#include "shared/ui/ListBox.h"
#include "dravik/field/Module.h"
#include "dravik/field/ModuleSets.h"
#include "dravik/field/Variable.h"
#include "platform/Clock.h"
#include "platform/SerialPort.h"
#include "shared/OstrelCore/OstrelCore.h"
#include "shared/ui/FmtHint.h"
#include "shared/ui/ListBox.h"
#include "shared/ui/PageFrame.h"
#include "shared/ui/PagePicture.h"
#include "shared/ui/Tabs.h"
#include "tests/support/PackageWriter.h"

#include <QPainter>
#include <QPropertyAnimation>
#include <QRadioButton>
#include <QTimer>

#include <functional>

using namespace dravik;

class DravikGallery;

namespace {

struct TEntry {
    const char* name;
    // Brings the program into the state to draw; returns the page.
    std::function<ui::PageFrame*(DravikGallery&)> prepare;
    // Opens a pop-up over the page, drawn into the picture where it stands; none for most entries.
    std::function<void(TMainForm&)> popup = {};
    // Draws a window of its own (a hint) into the picture.
    std::function<void(QImage&)> overlay = {};
    // A modal window over the page (with any question it asks drawn over it), drawn where it stands.
    std::function<QImage(DravikGallery&)> window = {};
};

// A window's texts that do not fit, less its close cross: a glyph drawn without padding fills its button.
QStringList WindowTextsThatDoNotFit(QWidget* window)
{
    QStringList cut = TextsThatDoNotFit(window);
    cut.removeIf([](const QString& text) { return text.startsWith(u"closebutton: "); });
    return cut;
}

// The states of the firmware window the gallery draws.
enum class FwState { Preparing, Estimating, Question, Finished, Aborted };

// The firmware component as the window sees it: the activity texts and progress of a transfer of 120 blocks, a
// quarter of a second each on a manual clock; atBlock(run, block) is called before each (block 0: the call came),
// and a failing one stops answering at block 37.
class GalleryComponent final : public TUPDFRW {
public:
    GalleryComponent(bool fail, std::function<void(int run, int block)> atBlock)
        : m_fail(fail), m_atBlock(std::move(atBlock))
    {
    }
    int Init() override { return inOk; }
    int RunActionWithBooloaderVersion(int, const QString&, const QString&, const QString&, int, int, int) override
    {
        ++m_runs;
        m_atBlock(m_runs, 0);
        OnTraceActivity(this, QStringLiteral("Sending firmware..."), ttInformation);
        for (int block = 1; block <= 120; ++block) {
            clock.advance(250);
            OnProgressPackUpgrade(this, block, 120);
            m_atBlock(m_runs, block);
            if (m_fail && block == 37)
                return Ended("Device not responding (block 37 of 120)", ttError);
            if (m_stopped)
                return Ended("Upgrade stopped", 4);
        }
        return Ended("Firmware upgraded", ttUpgraded);
    }
    int RunAction(int, const QString&, const QString&, int, int, int) override { return raUnknown; }
    bool StopUpgrade() override { return m_stopped = true; }
    bool CleanUp() override { return true; }

    static inline platform::ManualClock clock;

private:
    int Ended(const char* text, int type)
    {
        OnTraceActivity(this, QString::fromLatin1(text), type);
        return raOk;
    }

    const bool m_fail;
    const std::function<void(int run, int block)> m_atBlock;
    int m_runs = 0;
    bool m_stopped = false;
};

} // namespace

class DravikGallery : public DravikFixture, public ::testing::WithParamInterface<TEntry> {
protected:
    static QString EnglishFile()
    {
        return qEnvironmentVariable("SUITE_SOURCE_DIR") + QStringLiteral("/resources/languages/Dravik.ENU.lng");
    }

    // Every text the forms ask for from their making on.
    AskedTexts asked;

    void SetUp() override
    {
        CreateForms({QStringLiteral("-nosplash"), QStringLiteral("-noswupgrade")});
        ShowMainWindow();
        ASSERT_EQ(mainForm->startupError, QString());
    }
    void TearDown() override
    {
        ModuleSets.VariablesLoop(false, 0, 0, QString());
        platform::setSerialPortEnumerator({});
    }

public:
    ui::PageFrame* Menu(int tab, bool project)
    {
        if (project) {
            AddSet(QStringLiteral("Incomer"), 1, {kBreakerStateType, kMeterType});
            AddSet(QStringLiteral("Lighting"), 2, {kMeterType});
            ModuleSets.FieldLinksRead = true;
        }
        mainForm->ShowMainMenu();
        menu->TabControl->SetTabIndex(tab);
        menu->UpdateButtons();
        return menu;
    }

    // The USB wizard on a field of the shipped catalogue: meters and inputs with firmware to offer, a three-unit
    // meter, an adapter with its breaker, an unconfigured universal module, a unit at rotary 0, a display that is
    // upgraded on its cable only, an unknown model and two meters at one address.
    void WizardField(bool rotary)
    {
        const auto package = [](uint16_t code, int id, uint32_t version) {
            ModuleModels.FindByObjectCode(code)->AddFirmwarePackage(uint8_t(id), version, QStringLiteral("p.fwz"),
                                                                    QStringLiteral("p.hex"), 100);
        };
        package(0x3501, 2, 0x020100);
        package(0x2201, 1, 0x010200);
        package(0x2201, 2, 0x000901);
        package(0x4701, 1, 0x010200);
        const auto at = [rotary](peers::BusUnit unit, uint8_t group) {
            return unit.group(rotary ? group : 254).rotary(rotary ? group : 0);
        };
        peers::ModuleBusSim& bus = Bus();
        bus.setInterface(peers::BusUnit(0xF8).object(0x1001).group(247).rotary(rotary ? 1 : 0).versions(
            {0x11010400, 0x010400, 0x010000}));
        bus.addUnit(at(TableUnit(35, 1, 0x10).versions({0x02020000, 0x020000, 0x010000}), 1));
        bus.addUnit(at(TableUnit(22, 1, 0x11).dipSwitches(1).versions(
                           {0x01010200, 0x010200, 0x010000, 0x02000900, 0x000900, 0x010000}),
                       1));
        // The three units of one meter measure three feeders, each in a group of its own.
        for (uint64_t id : {0x20, 0x21, 0x22})
            bus.addUnit(at(peers::BusUnit(id).object(0x4901), uint8_t(id - 0x20 + 2)));
        bus.addUnit(at(peers::BusUnit(0x300).object(0x4109), 5));
        bus.addUnit(at(peers::BusUnit(0x301).object(0x1302), 5));
        bus.addUnit(at(peers::BusUnit(0x40).object(0x4201).config(255), 6));
        if (!rotary)
            return;
        bus.addUnit(peers::BusUnit(0x50).object(0x2301).dipSwitches(1).group(254));
        bus.addUnit(at(peers::BusUnit(0x60).object(0x4701).versions({0x01010000, 0x010000, 0x010000}), 7));
        bus.addUnit(at(peers::BusUnit(0x70).object(0x7F01), 8));
        bus.addUnit(at(peers::BusUnit(0x80).object(0x3601), 9));
        bus.addUnit(at(peers::BusUnit(0x81).object(0x3601), 9));
    }

    ui::PageFrame* WizardFoundModules()
    {
        WizardField(true);
        menu->TabControl->SetTabIndex(1);
        menu->SystemCfgMenuButtonClick(menu->UsbImportButton);
        return menu;
    }

    ui::PageFrame* WizardErrorList()
    {
        WizardFoundModules();
        Click(menu->UsbImport.AdvancedButton);
        return menu;
    }

    // An online edit of a project that uses software addressing: the field's units got free addresses, the
    // project's modules the field lacks are listed below them.
    ui::PageFrame* WizardAddressing()
    {
        WizardField(false);
        AddSet(QStringLiteral("Incomer"), 1, {35, 23});
        AddSet(QStringLiteral("Lighting"), 2, {34});
        ModuleSets.AdvancedAddressing = true;
        mainForm->ShowMainMenu();
        menu->TabControl->SetTabIndex(1);
        menu->UpdateButtons();
        menu->SystemCfgMenuButtonClick(menu->EditOnlineButton);
        return menu;
    }

    ui::PageFrame* WizardHelp()
    {
        WizardFoundModules();
        Click(menu->UsbImport.HelpPanel);
        return menu;
    }

    ui::PageFrame* WithUpdateIcon(ui::PageFrame* page)
    {
        static_cast<IdleUpdater*>(TSoftwareUpdaterThread::GetInstance())->SetState(usInstallerReady);
        mainForm->StartTimerTimer();
        mainForm->TopIconsTimerTimer();
        return page;
    }

    // A demo field on the simulated bus (models of the test catalogue), its values read by the live view's loop:
    // breaker with commands and a meter, a contactor, generic inputs and outputs, a pulse counter; more sets make
    // three rows of tiles.
    void LiveField(int sets, bool mainBreaker = false)
    {
        ModuleModels.Clear();
        LoadCatalogue();
        ModuleSets.InterfaceAddress = 248;
        peers::ModuleBusSim& bus = Bus();
        const auto unit = [&](uint8_t address, const char* name, int32_t type, uint64_t id) {
            bus.addUnit(TableUnit(type, address, id));
            TModuleSet* set = ModuleSets.FindSetByAddress(address);
            if (!set)
                set = AddSet(QString::fromUtf8(name), address);
            set->AddModule(NewModule(type, false, id));
        };
        const auto value = [&](uint64_t id, int32_t type, const char* name, QList<uint16_t> words) {
            uint32_t count = 0;
            const TVariableSpec* table = GetVariableTable(type, count);
            for (uint32_t i = 0; i < count; ++i)
                if (qstrcmp(table[i].Name, name) == 0) {
                    const peers::BusArea area = RegisterAreaOf(table[i].Register) == raCoils ? peers::BusArea::Coils
                                                : RegisterAreaOf(table[i].Register) == raDiscreteInputs
                                                    ? peers::BusArea::DiscreteInputs
                                                : RegisterAreaOf(table[i].Register) == raInputRegisters
                                                    ? peers::BusArea::Input
                                                    : peers::BusArea::Holding;
                    bus.setValues(id, area, RegisterAddressOf(table[i].Register), words);
                }
        };
        // Wider than the list, the tile and the callout's title have room for.
        const char* incomer = "Incomer of the main switchboard, east wing";
        unit(1, incomer, 23, 0x11);
        unit(1, incomer, 31, 0x12);
        unit(1, incomer, 35, 0x13);
        value(0x11, 23, "Closed", {1});
        value(0x13, 35, "I1", {1250});
        value(0x13, 35, "Ea+", {0, 48213});
        unit(2, "Motor feeder", 33, 0x21);
        value(0x21, 33, "Contacts", {3});
        value(0x21, 33, "Contact 1", {1});
        value(0x21, 33, "Energize", {1});
        unit(3, "Lighting", 22, 0x31);
        unit(3, "Lighting", 30, 0x32);
        value(0x31, 22, "Input 2", {1});
        value(0x32, 30, "Output 1", {1});
        unit(4, "Water meter", 34, 0x41);
        for (int n = 5; n <= sets; ++n)
            unit(uint8_t(n), QStringLiteral("Outgoer %1").arg(n - 4).toUtf8().constData(), n % 2 ? 23 : 35,
                 0x100 + n);
        // The meter's measures and harmonics for the Measure tab.
        value(0x13, 35, "Ea-", {0, 1520});
        value(0x13, 35, "Er+", {0, 20411});
        value(0x13, 35, "Er-", {0, 312});
        value(0x13, 35, "Ea1+", {0, 16022});
        value(0x13, 35, "Ea2+", {0, 15870});
        value(0x13, 35, "Ea3+", {0, 16321});
        value(0x13, 35, "V1", {2312});
        value(0x13, 35, "V2", {2297});
        value(0x13, 35, "V3", {2305});
        value(0x13, 35, "P", {8420});
        const char* const series[] = {"I1", "I2", "I3", "IN", "V1", "V2", "V3"};
        for (int order = 3; order <= 15; order += 2)
            for (int k = 0; k < 7; ++k)
                value(0x13, 35, QStringLiteral("H %1 r%2").arg(QString::fromLatin1(series[k])).arg(order).toLatin1().constData(),
                      {uint16_t(k < 4 ? (11 - k) * 45 / (order * 3) + k : (4 + k) * 9 / order)});
        value(0x41, 34, "Unit 1", {1});
        value(0x41, 34, "Weight 1", {10});
        value(0x41, 34, "Counter 1", {0, 1234});
        value(0x41, 34, "Unit 2", {9});
        value(0x41, 34, "Weight 2", {100});
        value(0x41, 34, "Counter 2", {0, 5731});
        if (mainBreaker) {
            // A breaker with protection, its settings and last trip.
            unit(40, "Main breaker", 1003, 0x401);
            for (const auto& [name, words] : std::initializer_list<std::pair<const char*, QList<uint16_t>>>{
                     {"Closed", {1}}, {"I1", {410}}, {"I2", {480}}, {"I3", {520}}, {"IN", {60}}, {"Temp", {38}},
                     {"Inom", {630}}, {"*OvLoad Th", {80}}, {"*OvLoad T", {4000}}, {"*DShCi Th", {0, 600}},
                     {"*DShCi T", {200}}, {"*IShCi Th", {0, 1200}}, {"*IShCi T", {20}}, {"IShCi Opt", {0}},
                     {"*NePr Th", {50}}, {"*EaFlt Th", {30}}, {"*EaFlt T", {400}}, {"EaLk Th", {300}},
                     {"EaLk T", {60}}, {"pAlarm OvLoad", {1}}, {"Alarm EaLk", {0}}, {"*Trip D1", {0, 0x0200}},
                     {"*Trip D2", {0, 2840}}, {"Trips OvLoad", {2}}, {"Trips DShCi", {1}}, {"Trips EaLk", {4}}})
                value(0x401, 1003, name, words);
        }
        ModuleSets.FindSetByAddress(2)->Modules[0]->Settings[QStringLiteral("Contact 1 Tag")] =
            QStringLiteral("Main contactor of the compressor room");  // wider than its cell
        menu->UpdateButtons();
        Click(menu->ViewButton);
    }

    TViewForm* View() { return qobject_cast<TViewForm*>(ui::FindForm(kViewFormName)); }

    // Refreshes the page until the set's variables named have been read valid.
    static void ReadUntilValid(const std::function<void()>& refresh, const TModuleSet* set,
                               std::initializer_list<const char*> names)
    {
        EXPECT_TRUE(RefreshUntil(refresh, [&] {
            return std::all_of(names.begin(), names.end(), [&](const char* name) {
                const TVariable* v = set->FindVariable(QString::fromLatin1(name));
                return v && v->ReadState.load() == 1 && v->Valid.load();
            });
        }));
    }

    // The live view with the set at the index selected and its State tab read from the field.
    ui::PageFrame* LiveView(int index, std::initializer_list<const char*> names)
    {
        LiveField(4);
        TViewForm* view = View();
        view->ListBox->SetItemIndex(index);
        ReadUntilValid([view] { view->UpdateTimerTimer(); }, view->SelectedSet(), names);
        return view;
    }

    // The live view on a leaf of the Measure or Protection tab of the set at the index (4: the main breaker), read
    // from the field; with the callout of the bar of order 3 of I1 open.
    ui::PageFrame* LiveLeaf(int index, ui::TabItem* TViewForm::*leaf, std::initializer_list<const char*> names,
                            bool callout = false)
    {
        LiveField(4, true);
        TViewForm* view = View();
        view->ListBox->SetItemIndex(index);
        view->SelectLeafTab(view->*leaf);
        view->TabControlsChange(nullptr);
        ReadUntilValid([view] { view->UpdateTimerTimer(); }, view->SelectedSet(), names);
        if (callout) {
            view->ChartBarMouseEnter(view->Charts()[2].Bars()[0]);
            view->ChartCalloutTimerTimer();
        }
        return view;
    }

    // The grid of twelve sets with the callout of the tile at the index open.
    ui::PageFrame* Grid(int index, std::initializer_list<const char*> names)
    {
        LiveField(12);
        Click(View()->GridViewButton);
        auto* grid = qobject_cast<TViewGridForm*>(ui::FindForm(kViewGridFormName));
        grid->GridBox->SetItemIndex(index);
        ReadUntilValid([grid] { grid->UpdateTimerTimer(); }, grid->SelectedSet(), names);
        return grid;
    }

    // The settings page opened from the menu, its update row in state (a scripted engine), with the interface's
    // port among the ports or not.
    ui::PageFrame* Settings(int32_t state, int32_t checkResult, bool interfacePort, bool notes = false)
    {
        ports = {{QStringLiteral("COM3"), QStringLiteral("USB Serial Port"), {}}};
        if (interfacePort)
            ports.append({QStringLiteral("COM4"), QStringLiteral("Tevra Interface"), {}});
        platform::setSerialPortEnumerator([this] { return std::optional(ports); });
        // What the program's version block gives; the test binary has none.
        global::Config.productVersion = QStringLiteral("2.00.00");
        auto* page = qobject_cast<TSettingsForm*>(FindForm(QStringLiteral("SettingsForm")));
        page->SetUpdateEngine(&engine);
        mainForm->ShowMainMenu();
        menu->SoftwareCfgButton->click();
        engine.state = state;
        engine.checkResult = checkResult;
        engine.stateText = QStringLiteral("Unable to get product data");
        if (notes) {
            engine.notes = path("relnotes_2.01.00.03-0.html");
            QFile file(engine.notes);
            file.open(QIODevice::WriteOnly);
            file.write("<html><body><h3>Dravik 2.01.00</h3><ul><li>Faster firmware upgrade of module sets</li>"
                       "<li>Links of universal modules kept on import</li></ul></body></html>");
        }
        page->UpdateTimerTimer();
        return page;
    }

    ui::PageFrame* ReleaseNotes()
    {
        auto* page = static_cast<TSettingsForm*>(Settings(usInstallerReady, 1, true, true));
        page->SwUpdateNotesLabel->click();
        return page;
    }

    ui::PageFrame* SettingsTranslated()
    {
        AddLanguage("ITA", 0x0410,
                    "[Common]\nBackButton=indietro\nHomeButton=home\n"
                    "[SW Info]\nHeaderTitle=Configurazione software\nVersion=Versione :\nSwUpdateNotes=Novità\n"
                    "SwUpdateInstall=Installa\nLanguage=Lingua :\nComPort=Porta COM :\nSaveButton=Salva\n"
                    "SwUpdateReadyInstallOk=La versione %s è pronta per l'installazione\n");
        CreateForms({QStringLiteral("-nosplash"), QStringLiteral("-noswupgrade")});
        ShowMainWindow();
        uiTexts->SelectLanguage(0x0410, true);
        return Settings(usInstallerReady, 1, true, true);
    }

    ui::PageFrame* Translated()
    {
        AddLanguage("FRA", 0x040C,
                    "[Common]\nBackButton=retour\nHomeButton=accueil\n"
                    "[Main menu]\nSoftwareCfgButton=Configuration du logiciel\n"
                    "SystemCfgButton=Configuration du système\n"
                    "ViewButton=Affichage\nAlarmsButton=Erreurs\nOnlineTitle=Mode automatique par USB\n"
                    "ReadCfgButton=Lire la configuration par USB\nEditOnlineCfgButton=Modifier en ligne\n"
                    "EditLinksCfgButton=Modifier les liaisons\nOfflineTitle=Mode manuel\n"
                    "EditOfflineCfgButton=Modifier la configuration\nImportCfgButton=Importer d'un fichier\n"
                    "ExportCfgButton=Exporter vers un fichier\n");
        CreateForms({QStringLiteral("-nosplash"), QStringLiteral("-noswupgrade")});
        ShowMainWindow();
        // As the settings page chooses it: every form applies its texts again.
        uiTexts->SelectLanguage(0x040C, true);
        return Menu(1, true);
    }

    // The module sets page on a project of four sets; online its modules answer on the simulated bus (one of
    // them silent), the loop is stopped again once the icons show what its first pass found.
    ui::PageFrame* ModuleSetsPage(bool online, int view = 0)
    {
        const struct {
            const char* name;
            uint8_t address;
            std::vector<int32_t> types;
        } sets[] = {
            {"Incomer of the main switchboard", 11, {kBreakerStateType, kMeterType}},  // the modules page's title
            {"Lighting", 12, {kMeterType}},
            {"Heating", 13, {kBreakerStateType}},
            {"Spare feeders of the east wing", 14, {}},  // wider than the list and the tile have room for
        };
        for (const auto& s : sets) {
            TModuleSet* set = AddSet(QString::fromLatin1(s.name), s.address);
            uint64_t id = 0x100u * s.address;
            for (int32_t type : s.types) {
                if (online)
                    Bus().addUnit(TableUnit(type, s.address, id));
                set->AddModule(NewModule(type, false, id++));
            }
        }
        ModuleSets.InterfaceAddress = 248;
        if (online)
            Bus().addFault(peers::BusFault(peers::BusFaultKind::Silent).unit(0x100u * 13).repeat(-1));
        auto* page = qobject_cast<TModuleSetsForm*>(FindForm(kModuleSetsFormName));
        mainForm->ShowMainMenu();
        page->Open(online);
        mainForm->ShowPage(page->vgScene);
        if (online) {
            EXPECT_TRUE(testsupport::waitFor([] { return ModuleSets.LoopFirstPass.load() == 0; }));
            ModuleSets.VariablesLoop(false, 0, 1, QStringLiteral("auto"));
        }
        page->UpdateTimerTimer();
        page->TabControl->SetItemIndex(view);
        return page;
    }

    ui::PageFrame* AddingASet(bool popupOpen)
    {
        auto* page = static_cast<TModuleSetsForm*>(ModuleSetsPage(false));
        page->AddButton->click();
        if (!popupOpen) {
            ClickAt(page->AddListBoxItem, page->AddListBoxItem->rect().center());
            page->NameTextBox->setFocus();
        }
        return page;
    }

    // The modules of the first group as its Modules button opens them; adding: the model chosen by the add entry.
    ui::PageFrame* ModulesPage(bool online, bool adding = false)
    {
        auto* sets = static_cast<TModuleSetsForm*>(ModuleSetsPage(online));
        sets->ListBox->SetItemIndex(0);
        sets->ModulesButton->click();
        auto* page = qobject_cast<TModulesForm*>(FindForm(kModulesFormName));
        page->UpdateTimerTimer();  // the groups page stopped the loop after its first pass: the states stay
        if (adding) {
            page->AddButton->click();
            ClickAt(page->AddListBoxItem, page->AddListBoxItem->rect().center());
        }
        return page;
    }

    // The modules page offline on a set of the types given, with the module of type `shown` selected on its
    // settings (advanced false) or advanced tab; values sets what the modules hold before the page opens.
    ui::PageFrame* ModuleSettings(std::initializer_list<int32_t> types, int32_t shown, bool advanced,
                                  const std::function<void(TModuleSet&)>& values = {})
    {
        TModuleSet* set = AddSet(QStringLiteral("Incomer"), 11, types);
        if (values)
            values(*set);
        auto* sets = qobject_cast<TModuleSetsForm*>(FindForm(kModuleSetsFormName));
        mainForm->ShowMainMenu();
        sets->Open(false);
        mainForm->ShowPage(sets->vgScene);
        sets->ListBox->SetItemIndex(0);
        sets->ModulesButton->click();
        auto* page = qobject_cast<TModulesForm*>(FindForm(kModulesFormName));
        for (int i = 0; i < page->ListBox->Count(); ++i)
            if (ui::TagObject<TModule>(page->ListBox->ItemAt(i))->ModelType() == shown)
                page->ListBox->SetItemIndex(i);
        if (advanced)
            page->AdvancedButton->click();
        // The sub-tab's fade-in, run to its end.
        page->AdvancedTabControlAnimation->setCurrentTime(page->AdvancedTabControlAnimation->duration());
        return page;
    }
    static void Hold(TModule* module, const char* name, double value)
    {
        module->FindVariable(QString::fromLatin1(name))->Store(value);
    }

    // The links page as the menu opens it on a field of three sets; one link names a module the project lacks.
    // Filtered, it shows the links of the lighting inputs with their LED switched on.
    ui::PageFrame* LinksPage(bool filtered)
    {
        ModuleModels.Clear();
        LoadCatalogue();
        ModuleSets.InterfaceAddress = 248;
        peers::ModuleBusSim& bus = Bus();
        const auto unit = [&](uint8_t address, const char* name, int32_t type, uint64_t id) {
            bus.addUnit(TableUnit(type, address, id));
            TModuleSet* set = ModuleSets.FindSetByAddress(address);
            if (!set)
                set = AddSet(QString::fromUtf8(name), address);
            set->AddModule(NewModule(type, false, id));
        };
        unit(1, "Incomer", 36, 0x11);
        unit(1, "Incomer", 31, 0x12);
        unit(3, "Lighting", 22, 0x31);
        unit(3, "Lighting", 30, 0x32);
        unit(4, "Heating", 30, 0x41);
        bus.addLink(0x31, 0x32);
        bus.addLink(0x31, 0x41);
        bus.addLink(0x11, 0x12);
        bus.addLink(0x31, 0x99);
        ModuleSets.FieldLinksRead = true;
        mainForm->ShowMainMenu();
        menu->TabControl->SetTabIndex(1);
        menu->UpdateButtons();
        Click(menu->LinksConfigButton);
        auto* page = qobject_cast<TLinksForm*>(FindForm(kLinksFormName));
        if (filtered) {
            Choose(page->FilterComboBox, 5);
            Click(page->LightCheckBox);
        }
        return page;
    }

    enum class LinkKind { New, InputToOutput, MeasureConflict, BreakerOpenClose };

    // The link editor: a new link as the links page's Add opens it; or offline on a link of the project: an input
    // driving an output with an alarm, a measure event whose threshold another link shares (the callout open), a
    // breaker's "Open + close command".
    ui::PageFrame* LinkEditor(LinkKind kind)
    {
        auto* editor = qobject_cast<TLinkConfigForm*>(FindForm(kLinkConfigFormName));
        if (kind == LinkKind::New) {
            LinksPage(false);
            Click(qobject_cast<TLinksForm*>(FindForm(kLinksFormName))->AddButton);
            return editor;
        }
        TModuleSet* lighting = AddSet(QStringLiteral("Lighting"), 3, {22, 30, 36});
        TModuleSet* incomer = AddSet(QStringLiteral("Incomer"), 1, {31});
        TModule* input = lighting->Modules[0];
        TModule* output = lighting->Modules[1];
        TModule* meter = lighting->Modules[2];
        TModule* breaker = incomer->Modules[0];
        const auto store = [](TModule* module, const char* name, double value) {
            module->FindVariable(QString::fromLatin1(name))->Store(value);
        };
        input->Settings[QStringLiteral("Input 2 Tag")] = QStringLiteral("Door switch");
        input->Settings[QStringLiteral("Event 2 Tag")] = QStringLiteral("Back door open");
        output->Settings[QStringLiteral("Output 1 Tag")] = QStringLiteral("Hall lights");
        store(input, "Options 2", 0x36);
        store(input, "Alarm time 2", 3);
        store(output, "Options 1", 0x1);
        store(output, "Time 1", 2.5);
        store(output, "Delay 1", 0.5);
        store(meter, "Measure Ev1", RegisterAddressOf(meter->FindVariable(QStringLiteral("V1"))->Spec->Register));
        store(meter, "Options Ev1", 0x7);
        store(meter, "Threshold Ev1", 207);
        store(meter, "Hysteresis Ev1", 2);
        store(meter, "Delay Ev1", 5);
        meter->Settings[QStringLiteral("Event 1 Tag")] = QStringLiteral("Undervoltage");
        store(breaker, "Options Close", 0x2);
        store(breaker, "Time Open", 0.5);
        store(breaker, "Time Close", 1);
        store(breaker, "Delay Close", 2);
        TModulesLink* link = nullptr;
        switch (kind) {
        case LinkKind::InputToOutput: link = new TModulesLink{input, output, 2, 1, 0x1001, 1, 1}; break;
        case LinkKind::MeasureConflict:
            ModuleSets.AddLink(new TModulesLink{meter, nullptr, 1, 0, 0x5000, 0, 1});
            link = new TModulesLink{meter, output, 1, 2, 0x5000, 1, 1};
            break;
        default: link = new TModulesLink{input, breaker, 1, 3, 0x1000, 1, 0}; break;
        }
        ModuleSets.AddLink(link);
        mainForm->ShowMainMenu();
        editor->Edit(link, false);
        mainForm->ShowPage(editor->vgScene);
        if (kind == LinkKind::MeasureConflict) {
            QWidget* panel = editor->MsThreasholdConflictPanel;
            ClickAt(panel, panel->rect().center());
        }
        return editor;
    }

    // The alarms page on the simulated interface's table: every kind of row, or none.
    ui::PageFrame* Alarms(bool rows)
    {
        ModuleSets.InterfaceAddress = 248;
        // A name and a message wider than their cells.
        TModuleSet* doors = AddSet(QStringLiteral("Doors and windows of the east wing"), 4, {22, 18});
        doors->Modules[0]->Settings[QStringLiteral("Event 2 Tag")] = QStringLiteral(
            "Back door open: the loading bay's door to the yard has stood open for more than ten minutes");
        ModuleSets.AddLink(new TModulesLink{doors->Modules[0], doors->Modules[1], 2, 1, 0x0102});
        AddSet(QStringLiteral("Incomer"), 1, {kBreakerStateType, kMeterType});
        QList<uint16_t> values;
        if (rows) {
            const auto alarm = [&](int month, int day, int hour, int minute, int group, int alarmClass, int code) {
                values << uint16_t(24 << 8 | month) << uint16_t(day << 8 | hour) << uint16_t(minute << 8 | 5)
                       << uint16_t(group << 8 | alarmClass) << uint16_t(code);
            };
            for (int code = 1; code <= 6; ++code)
                alarm(3, 5, 14, code, code % 2 ? 4 : 1, 5, code);
            alarm(3, 6, 9, 30, 4, 2, 0x0102);    // named by the link's event
            alarm(3, 6, 9, 31, 4, 5, 7);         // no text for it
            alarm(13, 6, 9, 32, 1, 5, 3);        // an impossible date
            alarm(12, 27, 23, 59, 99, 5, 6);     // a set the project lacks; the widest date
        }
        while (values.size() < 100)
            values << 0x8000 << 0 << 0 << 0 << 0;
        Bus().setValues(Bus().interfaceId(), peers::BusArea::Input, 0x2500, values);
        mainForm->ShowMainMenu();
        menu->UpdateButtons();
        menu->AlarmsButton->click();
        return mainForm->currentPage;
    }

    // The firmware window over the menu, drawn in state: two firmware of one module and a meter.
    QImage FirmwareWindow(FwState state)
    {
        auto* form = static_cast<TFirmwareUpgradeForm*>(ui::FindForm(kFirmwareUpgradeFormName));
        QImage picture;
        const auto snap = [&picture, form] {
            picture = form->grab().toImage();
            EXPECT_EQ(WindowTextsThatDoNotFit(form), QStringList());
        };
        // The question drawn over the window where it stands, then answered No.
        const auto drawQuestion = [&picture, form](QDialog& question) {
            QCoreApplication::processEvents();
            picture = GrabWithDialogOver(*form, question);
            EXPECT_EQ(TextsThatDoNotFit(&question), QStringList());
            PressPopupButton(question, "buttonNo");
        };
        const auto atBlock = [&, form](int run, int block) {
            if (run != 1)
                return;
            if ((state == FwState::Preparing && block == 0) || (state == FwState::Estimating && block == 37))
                snap();
            // The question opens as the component ends at block 37; the abort is asked and confirmed at block 40.
            if (state == FwState::Question && block == 37)
                OnNextPopup(form, drawQuestion);
            if (state == FwState::Aborted && block == 40) {
                OnNextPopup(form, [](QDialog& question) { PressPopupButton(question, "buttonYes"); });
                form->AbortButtonClick();
            }
        };
        platform::ScopedClock manual(GalleryComponent::clock);
        SetUPDFRWFactory([&]() -> std::unique_ptr<TUPDFRW> {
            return std::make_unique<GalleryComponent>(state == FwState::Question, atBlock);
        });
        std::vector<TFirmwareUpgradeForm::TFirmwareToUpgrade> list(3);
        const QString package = path("gallery.fwz");
        EXPECT_TRUE(testsupport::writeZip(package, {{QStringLiteral("fw.hex"), QByteArray(":00000001FF\n")}}));
        for (int i = 0; i < 3; ++i) {
            auto& e = list[size_t(i)];
            e.ModelName = i < 2 ? QStringLiteral("Input module 3DI") : QStringLiteral("Energy meter 3-phase");
            e.ModuleAddress = uint8_t(i < 2 ? 4 : 12);
            e.Index = i < 2 ? i : 0;
            e.Count = i < 2 ? 2 : 1;
            e.EntrySize = 96000;
            e.PackagePath = package;
            e.EntryName = QStringLiteral("fw.hex");
        }
        // The end drawn with OK shown, then the window closed.
        QTimer closer;
        closer.setInterval(2);
        QObject::connect(&closer, &QTimer::timeout, [&, form] {
            if (form->isVisible() && !form->OkButton->isHidden() && QApplication::activeModalWidget() == form) {
                if (state == FwState::Finished || state == FwState::Aborted)
                    snap();
                form->OkButton->click();
            }
        });
        closer.start();
        form->Initialize(list);
        form->ShowModal();
        SetUPDFRWFactory({});
        return picture;
    }

    QList<platform::SerialPortEntry> ports;  // the machine's, for the settings page
    ScriptedUpdateEngine engine;
};

namespace {

// A hint with its mark-up, below the pointer resting on the menu's first button.
void Hint(QImage& picture)
{
    TFormattedHintWindow hint;
    const QString text = QStringLiteral("<b>Software configuration</b>\nVersion, language, COM port and "
                                        "<c=navy>software update</c>\n<i>Opening it asks for a check</i>");
    hint.ActivateHint(hint.CalcHintRect(890, text, nullptr), text);
    QPainter painter(&picture);
    painter.drawImage(QPoint(330, 170), hint.grab().toImage());
    hint.hide();
}

// The universal module dialog as it opens for a module of states or of commands, drawn over the page.
std::function<void(QImage&)> UnivDialog(bool command, const char* chosen)
{
    return [command, chosen](QImage& picture) {
        auto* dialog = qobject_cast<TUnivModuleConfigForm*>(FindForm(kUnivConfigFormName));
        dialog->TabControl->SetItemIndex(command ? 1 : 0);
        dialog->findChild<QRadioButton*>(QString::fromLatin1(chosen))->setChecked(true);
        dialog->show();
        QCoreApplication::processEvents();
        EXPECT_EQ(TextsThatDoNotFit(dialog), QStringList());
        QPainter painter(&picture);
        painter.drawImage(QPoint((picture.width() - dialog->width()) / 2, (picture.height() - dialog->height()) / 2),
                          dialog->grab().toImage());
        dialog->hide();
    };
}

void Popup(TMainForm& mainForm, int kind, uint32_t buttons, const char* text)
{
    mainForm.MessageDialog(kind, buttons, QString::fromUtf8(text));
}

const TEntry kEntries[] = {
    {"menu_main_empty", [](DravikGallery& g) { return g.Menu(0, false); }},
    {"menu_main_project", [](DravikGallery& g) { return g.Menu(0, true); }},
    {"menu_system_empty", [](DravikGallery& g) { return g.Menu(1, false); }},
    {"menu_system_project", [](DravikGallery& g) { return g.Menu(1, true); }},
    {"menu_main_update_icon", [](DravikGallery& g) { return g.WithUpdateIcon(g.Menu(0, true)); }},
    {"menu_wizard_found_modules", [](DravikGallery& g) { return g.WizardFoundModules(); }},
    {"menu_wizard_error_list", [](DravikGallery& g) { return g.WizardErrorList(); }},
    {"menu_wizard_addressing", [](DravikGallery& g) { return g.WizardAddressing(); }},
    {"menu_wizard_help", [](DravikGallery& g) { return g.WizardHelp(); }},
    {"menu_after_language_file", [](DravikGallery& g) { return g.Translated(); }},
    {"view_state_breaker", [](DravikGallery& g) { return g.LiveView(0, {"Closed"}); }},
    {"view_state_contactor", [](DravikGallery& g) { return g.LiveView(1, {"Contacts", "Contact 3", "Energize"}); }},
    {"view_state_generic", [](DravikGallery& g) { return g.LiveView(2, {"Input 3", "Output 2"}); }},
    {"view_measure_energy",
     [](DravikGallery& g) { return g.LiveLeaf(0, &TViewForm::MeasureEnergyTabItem, {"Ea+", "Er-", "Ea3+"}); }},
    {"view_measure_vif", [](DravikGallery& g) { return g.LiveLeaf(0, &TViewForm::MeasureVifTabItem, {"V3", "I1"}); }},
    {"view_measure_harmonics",
     [](DravikGallery& g) {
         return g.LiveLeaf(0, &TViewForm::MeasureHarmonicsTabItem, {"H I1 r3", "H IN r15", "H V3 r15"}, true);
     }},
    {"view_measure_pulse",
     [](DravikGallery& g) { return g.LiveLeaf(3, &TViewForm::MeasurePulseEnergyTabItem, {"Counter 2", "Weight 2"}); }},
    {"view_protection_state",
     [](DravikGallery& g) {
         return g.LiveLeaf(4, &TViewForm::ProtectionStateTabItem, {"I3", "IN", "Inom", "OvLoad Opt", "Temp"});
     }},
    {"view_protection_regulation",
     [](DravikGallery& g) {
         return g.LiveLeaf(4, &TViewForm::ProtectionRegulationTabItem, {"NePr Opt", "EaFlt Opt", "EaLk T", "Inom"});
     }},
    {"view_protection_alarm",
     [](DravikGallery& g) { return g.LiveLeaf(4, &TViewForm::ProtectionAlarmTabItem, {"pAlarm OvLoad", "Alarm EaLk"}); }},
    {"view_protection_trips",
     [](DravikGallery& g) { return g.LiveLeaf(4, &TViewForm::ProtectionTripsTabItem, {"*Trip D2", "Trips EaLk"}); }},
    {"grid_callout_below", [](DravikGallery& g) { return g.Grid(0, {"Closed", "Ea+", "I1", "Q"}); }},
    {"grid_callout_above", [](DravikGallery& g) { return g.Grid(9, {"Ea+", "I1", "Q"}); }},
    {"popup_warning", [](DravikGallery& g) { return g.Menu(1, true); },
     [](TMainForm& m) { Popup(m, mtWarning, mbOK, "The field structure differs from the project."); }},
    {"popup_error", [](DravikGallery& g) { return g.Menu(1, true); },
     [](TMainForm& m) {
         Popup(m, mtError, mbOK,
               "An error occurred importing XML file.\nbroken.xml: line 3, column 12: unexpected end of file");
     }},
    {"popup_information", [](DravikGallery& g) { return g.Menu(0, true); },
     [](TMainForm& m) { Popup(m, mtInformation, mbOK, "The project was written to the field."); }},
    {"settings_idle", [](DravikGallery& g) { return g.Settings(usIdle, 0, true); }},
    {"settings_product_data_error", [](DravikGallery& g) { return g.Settings(usProductDataError, 0, true); }},
    {"settings_up_to_date", [](DravikGallery& g) { return g.Settings(usNoInstaller, 1, true); }},
    {"settings_up_to_date_no_interface", [](DravikGallery& g) { return g.Settings(usNoInstaller, 1, false); }},
    {"settings_server_error", [](DravikGallery& g) { return g.Settings(usNoInstaller, 2, true); }},
    {"settings_checking", [](DravikGallery& g) { return g.Settings(usChecking, 0, true); }},
    {"settings_ready", [](DravikGallery& g) { return g.Settings(usInstallerReady, 1, true, true); }},
    {"settings_ready_no_interface", [](DravikGallery& g) { return g.Settings(usInstallerReady, 1, false, true); }},
    {"settings_ready_server_error", [](DravikGallery& g) { return g.Settings(usInstallerReady, 2, true); }},
    {"settings_downloading", [](DravikGallery& g) { return g.Settings(usDownloading + 37, 1, true); }},
    {"settings_after_language_file", [](DravikGallery& g) { return g.SettingsTranslated(); }},
    {"settings_release_notes", [](DravikGallery& g) { return g.ReleaseNotes(); }},
    {"hint_window", [](DravikGallery& g) { return g.Menu(0, true); }, {}, Hint},
    {"sets_list_offline", [](DravikGallery& g) { return g.ModuleSetsPage(false); }},
    {"sets_list_online", [](DravikGallery& g) { return g.ModuleSetsPage(true); }},
    {"sets_grid_offline", [](DravikGallery& g) { return g.ModuleSetsPage(false, 1); }},
    {"sets_grid_online", [](DravikGallery& g) { return g.ModuleSetsPage(true, 1); }},
    {"sets_add_popup", [](DravikGallery& g) { return g.AddingASet(true); }},
    {"sets_adding", [](DravikGallery& g) { return g.AddingASet(false); }},
    {"sets_delete_question", [](DravikGallery& g) { return g.ModuleSetsPage(false); },
     [](TMainForm&) {
         static_cast<TModuleSetsForm*>(FindForm(kModuleSetsFormName))->DeleteButton->click();
     }},
    {"univ_config_state", [](DravikGallery& g) { return g.ModuleSetsPage(false); }, {},
     UnivDialog(false, "StateBRadioButton")},
    {"univ_config_command", [](DravikGallery& g) { return g.ModuleSetsPage(false); }, {},
     UnivDialog(true, "Command5RadioButton")},
    {"modules_offline", [](DravikGallery& g) { return g.ModulesPage(false); }},
    {"modules_online", [](DravikGallery& g) { return g.ModulesPage(true); }},
    {"modules_adding", [](DravikGallery& g) { return g.ModulesPage(false, true); }},
    {"modules_load_shedding", [](DravikGallery& g) {
         return g.ModuleSettings({30, 36}, 36, false, [](TModuleSet& set) {
             DravikGallery::Hold(set.Modules[0], "Map position 1", 0x5000);
             DravikGallery::Hold(set.Modules[1], "Measure Ev1", 0x502A);
             DravikGallery::Hold(set.Modules[1], "Threshold Ev1", 18.5);
             DravikGallery::Hold(set.Modules[1], "Hysteresis Ev1", 4);
             DravikGallery::Hold(set.Modules[1], "Delay Ev1", 30);
         });
     }},
    {"modules_inputs", [](DravikGallery& g) {
         return g.ModuleSettings({22}, 22, true, [](TModuleSet& set) {
             set.Modules[0]->Settings[QStringLiteral("Input 1 Tag")] = QStringLiteral("Door contact");
             DravikGallery::Hold(set.Modules[0], "Options 1", 1);
         });
     }},
    {"modules_outputs", [](DravikGallery& g) {
         return g.ModuleSettings({30}, 30, true, [](TModuleSet& set) {
             set.Modules[0]->Settings[QStringLiteral("Output 1 Tag")] = QStringLiteral("Lights");
             DravikGallery::Hold(set.Modules[0], "Options 1", 8 | 1);
             DravikGallery::Hold(set.Modules[0], "Time 1", 2.5);
         });
     }},
    {"modules_outputs_maintained", [](DravikGallery& g) {
         return g.ModuleSettings({30}, 30, true, [](TModuleSet& set) { DravikGallery::Hold(set.Modules[0], "Options 1", 2); });
     }},
    {"modules_breaker", [](DravikGallery& g) {
         return g.ModuleSettings({31}, 31, true, [](TModuleSet& set) {
             DravikGallery::Hold(set.Modules[0], "Options Open", 2);
             DravikGallery::Hold(set.Modules[0], "Time Open", 0.5);
         });
     }},
    {"modules_contactor", [](DravikGallery& g) {
         return g.ModuleSettings({33}, 33, true, [](TModuleSet& set) {
             DravikGallery::Hold(set.Modules[0], "Contacts", 3);
             set.Modules[0]->Settings[QStringLiteral("Contact 1 Tag")] = QStringLiteral("Pump");
         });
     }},
    {"modules_contacts_only", [](DravikGallery& g) {
         return g.ModuleSettings({37}, 37, true, [](TModuleSet& set) { DravikGallery::Hold(set.Modules[0], "Contacts", 1); });
     }},
    {"modules_pulse_inputs", [](DravikGallery& g) {
         return g.ModuleSettings({34}, 34, true, [](TModuleSet& set) {
             DravikGallery::Hold(set.Modules[0], "Weight 1", 0.25);
             DravikGallery::Hold(set.Modules[0], "Unit 1", 12);
         });
     }},
    {"modules_measure", [](DravikGallery& g) {
         return g.ModuleSettings({44}, 44, true, [](TModuleSet& set) {
             DravikGallery::Hold(set.Modules[0], "Options", 0x3401);
             DravikGallery::Hold(set.Modules[0], "CT Ratio", 400);
         });
     }},
    {"links_broken_module", [](DravikGallery& g) { return g.LinksPage(false); }},
    {"links_filtered_led", [](DravikGallery& g) { return g.LinksPage(true); }},
    {"link_editor_new", [](DravikGallery& g) { return g.LinkEditor(DravikGallery::LinkKind::New); }},
    {"link_editor_input_to_output",
     [](DravikGallery& g) { return g.LinkEditor(DravikGallery::LinkKind::InputToOutput); }},
    {"link_editor_measure_conflict",
     [](DravikGallery& g) { return g.LinkEditor(DravikGallery::LinkKind::MeasureConflict); }},
    {"link_editor_breaker_open_close",
     [](DravikGallery& g) { return g.LinkEditor(DravikGallery::LinkKind::BreakerOpenClose); }},
    {"popup_confirmation", [](DravikGallery& g) { return g.Menu(0, true); },
     [](TMainForm& m) {
         Popup(m, mtConfirmation, mbYes | mbNo | mbCancel, "Do you want to export project to a file?");
     }},
    {"alarms_every_kind_of_row", [](DravikGallery& g) { return g.Alarms(true); }},
    {"alarms_empty", [](DravikGallery& g) { return g.Alarms(false); }},
    {"firmware_preparing", [](DravikGallery& g) { return g.Menu(0, true); }, {}, {},
     [](DravikGallery& g) { return g.FirmwareWindow(FwState::Preparing); }},
    {"firmware_in_progress", [](DravikGallery& g) { return g.Menu(0, true); }, {}, {},
     [](DravikGallery& g) { return g.FirmwareWindow(FwState::Estimating); }},
    {"firmware_error_question", [](DravikGallery& g) { return g.Menu(0, true); }, {}, {},
     [](DravikGallery& g) { return g.FirmwareWindow(FwState::Question); }},
    {"firmware_finished", [](DravikGallery& g) { return g.Menu(0, true); }, {}, {},
     [](DravikGallery& g) { return g.FirmwareWindow(FwState::Finished); }},
    {"firmware_aborted", [](DravikGallery& g) { return g.Menu(0, true); }, {}, {},
     [](DravikGallery& g) { return g.FirmwareWindow(FwState::Aborted); }},
};

} // namespace

TEST_P(DravikGallery, DrawsThePageWithEveryTextInItsControl)
{
    ui::PageFrame* page = GetParam().prepare(*this);
    ASSERT_NE(page, nullptr);
    const QImage window = GetParam().window ? GetParam().window(*this) : QImage();
    const auto& popup = GetParam().popup;
    QImage picture = RenderPageWithPopup(
        *mainForm, *page, popup ? std::function<void()>([&] { popup(*mainForm); }) : std::function<void()>());
    if (!window.isNull()) {
        QPainter painter(&picture);
        painter.drawImage(QPoint((picture.width() - window.width()) / 2, (picture.height() - window.height()) / 2),
                          window);
    }
    if (GetParam().overlay)
        GetParam().overlay(picture);
    EXPECT_EQ(picture.size(), QSize(890, 640));
    EXPECT_FALSE(ui::IsBlank(picture));
    EXPECT_EQ(TextsThatDoNotFit(page), QStringList());
    SaveGalleryPicture(picture, GetParam().name);

    // The English file the program ships holds every text asked for as it was asked for, so that with it loaded
    // (as an English user's start-up loads it) every control shows what it showed without it.
    if (uiTexts->LanguageId() == 0) {
        const FormTextMap withoutFile = FormTexts(page);
        ASSERT_TRUE(uiTexts->LoadLanguageFile(EnglishFile()));
        uiTexts->NotifyTextsChanged();
        EXPECT_EQ(TextsMissingWithoutFile(withoutFile, FormTexts(page)), QStringList());
    }
    // While the tests record the texts (SUITE_TEXTS_OUT), the file is being made anew from them.
    if (qEnvironmentVariableIsEmpty("SUITE_TEXTS_OUT")) {
        // Not in the file: the names of the test catalogue's models, and a code shown as it stands unless a file
        // names it (an alarm's class and code).
        const auto madeUp = [](const QString& section, const QString& key, const QString& english) {
            return (section == u"Model names" && english.startsWith(u"Type ")) || english == key;
        };
        EXPECT_EQ(asked.NotInFile(EnglishFile(), madeUp), QStringList())
            << "scripts/langfile dravik writes the English file anew";
    }
}

// A checked and an unchecked choice tell themselves apart at a glance in the link editor's picture: its check
// boxes and its radio buttons.
class IndicatorTest : public DravikGallery {};

TEST_F(IndicatorTest, CheckedAndUncheckedStandPlainlyApart)
{
    ui::PageFrame* page = LinkEditor(LinkKind::InputToOutput);
    ASSERT_NE(page, nullptr);
    const QImage picture = ui::RenderPage(*mainForm, *page);
    for (const auto& [checked, unchecked] :
         {CheckedAndUnchecked<QCheckBox>(page), CheckedAndUnchecked<QRadioButton>(page)}) {
        ASSERT_TRUE(checked && unchecked);
        EXPECT_GE(ColourDistance(IndicatorColour(picture, *mainForm, *checked),
                                 IndicatorColour(picture, *mainForm, *unchecked)),
                  kPlainlyApart)
            << checked->objectName().toStdString() << " against " << unchecked->objectName().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, DravikGallery, ::testing::ValuesIn(kEntries),
                         [](const ::testing::TestParamInfo<TEntry>& info) { return std::string(info.param.name); });
