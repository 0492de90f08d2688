// Dravik's page gallery: the program started along its own start-up path (the shipped library beside the binary,
// no language file, so no texts message), then each page and state of the table below drawn as the main window
// shows it. Each picture must be 890 x 640, not blank, and every text must fit its control. Run it to write the
// pictures (SUITE_GALLERY_DIR, else <build>/gallery beside the binary).
#include "tests/dravik/app/DravikFixture.h"
#include "tests/support/PageChecks.h"

#include "dravik/field/ModuleSets.h"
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
};

namespace {

// The main window with the pop-up the entry opens drawn where it stands over it.
QImage Picture(TMainForm& mainForm, ui::PageFrame& page, const std::function<void(TMainForm&)>& popup)
{
    QImage picture = ui::RenderPage(mainForm, page);
    if (!popup)
        return picture;
    OnNextPopup(&mainForm, [&](QDialog& dialog) {
        QCoreApplication::processEvents();
        QPainter painter(&picture);
        const QPoint at((picture.width() - dialog.width()) / 2, (picture.height() - dialog.height()) / 2);
        painter.drawImage(at, dialog.grab().toImage());
        EXPECT_EQ(TextsThatDoNotFit(&dialog), QStringList());
        dialog.findChildren<QPushButton*>().constFirst()->click();
    });
    popup(mainForm);
    return picture;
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
    const QImage picture = Picture(*mainForm, *page, GetParam().popup);
    EXPECT_EQ(picture.size(), QSize(890, 640));
    EXPECT_FALSE(ui::IsBlank(picture));
    EXPECT_EQ(TextsThatDoNotFit(page), QStringList());
    SaveGalleryPicture(picture, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Pages, DravikGallery, ::testing::ValuesIn(kEntries),
                         [](const ::testing::TestParamInfo<TEntry>& info) { return std::string(info.param.name); });
