// Dravik's page gallery: the program started along its own start-up path (the shipped library beside the binary,
// no language file, so no texts message), then each page and state of the table below drawn as the main window
// shows it. Each picture must be 890 x 640, not blank, and every text must fit its control. Run it to write the
// pictures (SUITE_GALLERY_DIR, else <build>/gallery beside the binary).
#include "tests/dravik/app/DravikFixture.h"
#include "tests/dravik/field/TableUnit.h"
#include "tests/support/PageChecks.h"
#include "tests/support/RefreshUntil.h"
#include "tests/support/ScriptedUpdateEngine.h"

#include "dravik/app/EditorPages.h"
#include "dravik/app/Settings.h"
#include "dravik/app/View.h"
#include "dravik/app/ViewGrid.h"
#include "dravik/editor/Links.h"
#include "dravik/editor/ModSets.h"
#include "dravik/editor/UnivCfg.h"
#include "shared/ui/ListBox.h"
#include "dravik/field/ModuleSets.h"
#include "dravik/field/Variable.h"
#include "platform/SerialPort.h"
#include "shared/ui/FmtHint.h"
#include "shared/ui/ListBox.h"
#include "shared/ui/PageFrame.h"
#include "shared/ui/PagePicture.h"
#include "shared/ui/Tabs.h"

#include <QPainter>
#include <QRadioButton>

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
    void LiveField(int sets)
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
            {"Incomer", 11, {kBreakerStateType, kMeterType}},
            {"Lighting", 12, {kMeterType}},
            {"Heating", 13, {kBreakerStateType}},
            {"Spare", 14, {}},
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
    {"menu_wizard_found_modules", [](DravikGallery& g) { return g.Menu(2, true); }},
    {"menu_after_language_file", [](DravikGallery& g) { return g.Translated(); }},
    {"view_state_breaker", [](DravikGallery& g) { return g.LiveView(0, {"Closed"}); }},
    {"view_state_contactor", [](DravikGallery& g) { return g.LiveView(1, {"Contacts", "Contact 3", "Energize"}); }},
    {"view_state_generic", [](DravikGallery& g) { return g.LiveView(2, {"Input 3", "Output 2"}); }},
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
    {"links_broken_module", [](DravikGallery& g) { return g.LinksPage(false); }},
    {"links_filtered_led", [](DravikGallery& g) { return g.LinksPage(true); }},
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
