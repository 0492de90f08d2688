// Dravik's page gallery: the program started along its own start-up path (the shipped library beside the binary,
// no language file, so no texts message), then each page and state of the table below drawn as the main window
// shows it. Each picture must be 890 x 640, not blank, and every text must fit its control. Run it to write the
// pictures (SUITE_GALLERY_DIR, else <build>/gallery beside the binary).
#include "tests/dravik/app/DravikFixture.h"
#include "tests/dravik/field/TableUnit.h"
#include "tests/support/PageChecks.h"
#include "tests/support/RefreshUntil.h"
#include "tests/support/ScriptedUpdateEngine.h"

#include "dravik/app/Settings.h"
#include "dravik/app/View.h"
#include "dravik/app/ViewGrid.h"
#include "dravik/field/ModuleSets.h"
#include "dravik/field/Variable.h"
#include "platform/SerialPort.h"
#include "shared/ui/FmtHint.h"
#include "shared/ui/ListBox.h"
#include "shared/ui/PageFrame.h"
#include "shared/ui/PagePicture.h"
#include "shared/ui/Tabs.h"

#include <QPainter>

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
};

} // namespace

class DravikGallery : public DravikFixture, public ::testing::WithParamInterface<TEntry> {
protected:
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
        unit(1, "Incomer", 23, 0x11);
        unit(1, "Incomer", 31, 0x12);
        unit(1, "Incomer", 35, 0x13);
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
            QStringLiteral("Main contactor");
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
        refresh();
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
    {"menu_wizard_found_modules", [](DravikGallery& g) { return g.Menu(2, true); }},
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
    {"popup_confirmation", [](DravikGallery& g) { return g.Menu(0, true); },
     [](TMainForm& m) {
         Popup(m, mtConfirmation, mbYes | mbNo | mbCancel, "Do you want to export project to a file?");
     }},
};

} // namespace

TEST_P(DravikGallery, DrawsThePageWithEveryTextInItsControl)
{
    ui::PageFrame* page = GetParam().prepare(*this);
    ASSERT_NE(page, nullptr);
    const auto& popup = GetParam().popup;
    QImage picture = RenderPageWithPopup(
        *mainForm, *page, popup ? std::function<void()>([&] { popup(*mainForm); }) : std::function<void()>());
    if (GetParam().overlay)
        GetParam().overlay(picture);
    EXPECT_EQ(picture.size(), QSize(890, 640));
    EXPECT_FALSE(ui::IsBlank(picture));
    EXPECT_EQ(TextsThatDoNotFit(page), QStringList());
    SaveGalleryPicture(picture, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Pages, DravikGallery, ::testing::ValuesIn(kEntries),
                         [](const ::testing::TestParamInfo<TEntry>& info) { return std::string(info.param.name); });
