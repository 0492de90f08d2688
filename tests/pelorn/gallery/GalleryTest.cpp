// Pelorn's page gallery: the program started along its own start-up path (the shipped library beside the binary,
// no language file, so no texts message), then each page and state of the table below drawn as the main window
// shows it. Each picture must be 890 x 640, not blank, and every text must fit its control. Run it to write the
// pictures (SUITE_GALLERY_DIR, else <build>/gallery beside the binary).
#include "tests/pelorn/app/PelornFixture.h"
#include "tests/support/PageChecks.h"

#include "shared/ui/PagePicture.h"


#include <functional>

using namespace pelorn;

class PelornGallery;

namespace {

struct TEntry {
    const char* name;
    // Brings the program into the state to draw; returns the page.
    std::function<ui::PageFrame*(PelornGallery&)> prepare;
    // Opens a pop-up over the page, drawn into the picture where it stands; none for most entries.
    std::function<void(TMainForm&)> popup = {};
};

} // namespace

class PelornGallery : public PelornFixture, public ::testing::WithParamInterface<TEntry> {
protected:
    void SetUp() override
    {
        ShowMainWindow({QStringLiteral("-nosplash"), QStringLiteral("-noswupgrade")});
        ASSERT_EQ(mainForm->startupError, QString());
        // What the program's version block gives; the test binary has none.
        global::Config.productVersion = QStringLiteral("1.05.02");
    }

public:
    ui::PageFrame* Menu(bool project)
    {
        if (project) {
            files->Choose(CopyProject("plant.xml"));
            mainForm->ImportProject();
        }
        mainForm->ShowMainMenu();
        menu->UpdateButtons();
        return menu;
    }

    ui::PageFrame* WithUpdateIcon(ui::PageFrame* page)
    {
        RunStartTimer();
        Updater().SetState(usInstallerReady);
        mainForm->TopIconsTimerTimer();
        return page;
    }

    // The settings page opened from the menu, its update row in state (a scripted engine).
    ui::PageFrame* Settings(int32_t state, int32_t checkResult, bool notes = false)
    {
        settings->SetUpdateEngine(&engine);
        mainForm->ShowMainMenu();
        Click(menu->SoftwareCfgButton);
        engine.state = state;
        engine.checkResult = checkResult;
        engine.stateText = QStringLiteral("Unable to get product data");
        if (notes) {
            engine.notes = path("relnotes_2.01.00.03-0.html");
            QFile file(engine.notes);
            file.open(QIODevice::WriteOnly);
            file.write("<html><body><h3>Pelorn 2.01.00</h3><ul><li>M-Bus search by secondary address</li>"
                       "<li>Firmware of two-part meters upgraded in one pass</li></ul></body></html>");
        }
        settings->UpdateTimerTimer();
        return settings;
    }

    ui::PageFrame* ReleaseNotes()
    {
        Settings(usInstallerReady, 1, true);
        Click(settings->SwUpdateNotesLabel);
        return settings;
    }

    ui::PageFrame* SettingsTranslated()
    {
        AddLanguage("ITA", 1040, "Italiano",
                    "[Common]\nBackButton=indietro\nHomeButton=home\n"
                    "[SW Info]\nHeaderTitle=Configurazione software\nVersion=Versione :\nSwUpdateNotes=Novità\n"
                    "SwUpdateInstall=Installa\nLanguage=Lingua :\nSaveButton=Salva\n"
                    "SwUpdateReadyInstallOk=La versione %s è pronta per l'installazione\n");
        ShowMainWindow({QStringLiteral("-nosplash"), QStringLiteral("-noswupgrade")});
        global::Config.productVersion = QStringLiteral("1.05.02");
        uiTexts->SelectLanguage(1040, true);
        return Settings(usInstallerReady, 1, true);
    }

    ScriptedUpdateEngine engine;
};

namespace {

const TEntry kEntries[] = {
    {"menu_empty", [](PelornGallery& g) { return g.Menu(false); }},
    {"menu_project", [](PelornGallery& g) { return g.Menu(true); }},
    {"menu_update_icon", [](PelornGallery& g) { return g.WithUpdateIcon(g.Menu(true)); }},
    {"settings_checking", [](PelornGallery& g) { return g.Settings(usChecking, 0); }},
    {"settings_up_to_date", [](PelornGallery& g) { return g.Settings(usNoInstaller, 1); }},
    {"settings_server_error", [](PelornGallery& g) { return g.Settings(usNoInstaller, 2); }},
    {"settings_product_data_error", [](PelornGallery& g) { return g.Settings(usProductDataError, 0); }},
    {"settings_ready", [](PelornGallery& g) { return g.Settings(usInstallerReady, 1, true); }},
    {"settings_ready_server_error", [](PelornGallery& g) { return g.Settings(usInstallerReady, 2); }},
    {"settings_downloading", [](PelornGallery& g) { return g.Settings(usDownloading + 37, 1); }},
    {"settings_after_language_file", [](PelornGallery& g) { return g.SettingsTranslated(); }},
    {"settings_release_notes", [](PelornGallery& g) { return g.ReleaseNotes(); }},
    {"popup_import_error", [](PelornGallery& g) { return g.Menu(true); },
     [](TMainForm& m) {
         m.MessageDialog(mtError, mbOK,
                         QStringLiteral("An error occured importing XML file.\nplant.xml: line 3, column 12: "
                                        "unexpected end of file"));
     }},
    {"popup_closing_question", [](PelornGallery& g) { return g.Menu(true); },
     [](TMainForm& m) {
         m.MessageDialog(mtConfirmation, mbYes | mbNo | mbCancel,
                         QStringLiteral("Do you want to save project to\n/home/user/Documents/plant.xml?"));
     }},
};

} // namespace

TEST_P(PelornGallery, DrawsThePageWithEveryTextInItsControl)
{
    ui::PageFrame* page = GetParam().prepare(*this);
    ASSERT_NE(page, nullptr);
    const auto& popup = GetParam().popup;
    const QImage picture = RenderPageWithPopup(
        *mainForm, *page, popup ? std::function<void()>([&] { popup(*mainForm); }) : std::function<void()>());
    EXPECT_EQ(picture.size(), QSize(890, 640));
    EXPECT_FALSE(ui::IsBlank(picture));
    EXPECT_EQ(TextsThatDoNotFit(page), QStringList());
    SaveGalleryPicture(picture, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Pages, PelornGallery, ::testing::ValuesIn(kEntries),
                         [](const ::testing::TestParamInfo<TEntry>& info) { return std::string(info.param.name); });
