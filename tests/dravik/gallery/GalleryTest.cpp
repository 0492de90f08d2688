// Dravik's page gallery: the program started along its own start-up path (the shipped library beside the binary,
// no language file, so no texts message), then each page and state of the table below drawn as the main window
// shows it. Each picture must be 890 x 640, not blank, and every text must fit its control. Run it to write the
// pictures (SUITE_GALLERY_DIR, else <build>/gallery beside the binary).
#include "tests/dravik/app/DravikFixture.h"
#include "tests/support/PageChecks.h"
#include "tests/support/ScriptedUpdateEngine.h"

#include "dravik/app/Settings.h"
#include "dravik/field/ModuleSets.h"
#include "platform/SerialPort.h"
#include "shared/ui/FmtHint.h"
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
    void TearDown() override { platform::setSerialPortEnumerator({}); }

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
    QImage picture = PictureWithPopup(*mainForm, *page, GetParam().popup);
    if (GetParam().overlay)
        GetParam().overlay(picture);
    EXPECT_EQ(picture.size(), QSize(890, 640));
    EXPECT_FALSE(ui::IsBlank(picture));
    EXPECT_EQ(TextsThatDoNotFit(page), QStringList());
    SaveGalleryPicture(picture, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Pages, DravikGallery, ::testing::ValuesIn(kEntries),
                         [](const ::testing::TestParamInfo<TEntry>& info) { return std::string(info.param.name); });
