// The main window's services: the message pop-up, page switching, the project's import and export, and the
// question when the window closes with a modified project.
#include "tests/dravik/app/DravikFixture.h"

#include "dravik/field/ModuleSets.h"
#include "shared/UiText.h"
#include "shared/ui/Controls.h"

#include <QKeyEvent>

#include <string_view>

using namespace dravik;

namespace {

// Each test starts with the forms created, the main window shown and the shipped catalogue loaded.
// MakeProject and ProjectFile build the two-set project that the import, export and closing tests
// work on.
class MainFormTest : public DravikFixture {
protected:
    void SetUp() override
    {
        CreateForms();
        ShowMainWindow();
        LoadShippedCatalogue();
    }

    // A project of two sets, modified.
    void MakeProject()
    {
        // Set "Incomer" at address 1 holds two modules and "Lighting" at address 2 holds one,
        // which the export round trip checks as Sets[1] with one module.
        AddSet(QStringLiteral("Incomer"), 1, {kBreakerStateType, kMeterType});
        AddSet(QStringLiteral("Lighting"), 2, {kMeterType});
        // Set by hand, so that closing and exporting treat the project as unsaved.
        ModuleSets.Modified = true;
    }
    // The same project saved to a file and the memory emptied again.
    QString ProjectFile(const char* name)
    {
        // The file holds the project as MakeProject builds it, and the memory is left empty, so a
        // later import is what brings the sets back.
        MakeProject();
        const QString file = ProjectPath(name);
        ModuleSets.SaveToFile(file);
        // The loop ends only when DeleteSet has removed every set, and taking back() on each turn
        // keeps no index into the shrinking list.
        while (!ModuleSets.Sets.empty())
            ModuleSets.DeleteSet(ModuleSets.Sets.back());
        // Cleared so that the emptied memory does not count as a modified project for what the
        // test does next.
        ModuleSets.Modified = false;
        return file;
    }
};

// sendEvent delivers the key press at once, so the pop-up has handled it before the caller's next
// line reads isVisible.
void Press(QWidget* widget, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}

TEST_F(MainFormTest, PopupButtonsStandInOrderWithTheirDefaultAndEscapeButtons)
{
    // Each row gives the button mask passed to MessageDialog, the object names expected from left
    // to right, the default button's name (nullptr when no button is default) and the result
    // Escape gives.
    struct Case {
        uint32_t buttons;
        QStringList order;
        const char* byEnter;
        int escape; // the result of Escape; -1: Escape does nothing
    };
    // Rows with Abort, Retry and Ignore expect Retry as the default and Escape to do nothing. The
    // last row expects no default button and an order different from the one its flags are written
    // in.
    const Case cases[] = {
        {mbYes | mbNo, Strings({"buttonYes", "buttonNo"}), "buttonYes", mrNo},
        {mbOK, Strings({"buttonOk"}), "buttonOk", mrOk},
        {mbYes | mbNo | mbCancel, Strings({"buttonYes", "buttonNo", "buttonCancel"}), "buttonYes", mrCancel},
        {mbOK | mbCancel, Strings({"buttonOk", "buttonCancel"}), "buttonOk", mrCancel},
        {mbAbort | mbRetry | mbIgnore, Strings({"buttonAbort", "buttonRetry", "buttonIgnore"}), "buttonRetry", -1},
        {mbHelp | mbYesToAll | mbNoToAll | mbAll,
         Strings({"buttonAll", "buttonNoToAll", "buttonYesToAll", "buttonHelp"}),
         nullptr, -1},
    };
    // The callback runs while the pop-up is open. It records the buttons and whether the scene was
    // disabled, tries Escape, and if the pop-up is still open it clicks the leftmost button so
    // that MessageDialog returns.
    for (const Case& c : cases) {
        QStringList order;
        QString byEnter;
        bool sceneEnabled = true;
        bool escapeClosed = false;
        OnNextPopup(mainForm.get(), [&](QDialog& popup) {
            QList<QPushButton*> buttons = popup.findChildren<QPushButton*>();
            // findChildren does not give layout order, so sorting by x gives the left-to-right
            // order the user sees.
            std::sort(buttons.begin(), buttons.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
            for (QPushButton* b : buttons) {
                order << b->objectName();
                if (b->isDefault())
                    byEnter = b->objectName();
            }
            sceneEnabled = menu->vgScene->isEnabled();
            Press(&popup, Qt::Key_Escape);
            escapeClosed = !popup.isVisible();
            if (!escapeClosed)
                buttons.first()->click();
        });
        const int result = mainForm->MessageDialog(mtInformation, c.buttons, QStringLiteral("text"));
        const std::string row = order.join(u' ').toStdString();
        EXPECT_EQ(order, c.order) << row;
        // A nullptr in the row is compared as an empty string, because byEnter stays empty when no
        // button is default.
        EXPECT_EQ(byEnter, QString::fromLatin1(c.byEnter ? c.byEnter : "")) << row;
        EXPECT_FALSE(sceneEnabled) << row;
        EXPECT_TRUE(menu->vgScene->isEnabled()) << row;
        // The result is checked only when Escape closed the pop-up. Otherwise it is whatever the
        // leftmost button returns.
        EXPECT_EQ(escapeClosed, c.escape >= 0) << row;
        if (c.escape >= 0) {
            EXPECT_EQ(result, c.escape) << row;
        }
    }
}

TEST_F(MainFormTest, PopupTitleCaptionsAndIconComeFromTheProductAndTheLanguage)
{
    // The forms are built again after the language is added, and the language is then selected, so
    // that the pop-up takes its captions from that language's texts.
    AddLanguage("FRA", 0x040C, "[Common]\nbuttonYes=Oui\nbuttonNo=Non\n");
    CreateForms();
    ShowMainWindow();
    uiTexts->SelectLanguage(0x040C, true);
    QStringList captions;
    QString title, icon, text;
    OnNextPopup(mainForm.get(), [&](QDialog& popup) {
        for (const char* name : {"buttonYes", "buttonNo"})
            captions << popup.findChild<QPushButton*>(QString::fromLatin1(name))->text();
        title = popup.findChild<QLabel*>(QStringLiteral("MessageTitle"))->text();
        icon = ui::StyleLookup(popup.findChild<QWidget*>(QStringLiteral("MessageIcon")));
        text = PopupText(popup);
        popup.findChild<QPushButton*>(QStringLiteral("buttonYes"))->click();
    });
    // %s takes the QString, %d takes the 5 and %% gives a literal percent sign. The expected text
    // is "Delete <b>A</b>, 5%?", with the markup kept as it was passed.
    const int answer =
        mainForm->AskConfirmation(mbYes | mbNo, QStringLiteral("Delete %s, %d%%?"), QStringLiteral("<b>A</b>"), 5);
    EXPECT_EQ(answer, mrYes);
    EXPECT_EQ(captions, (QStringList{QStringLiteral("Oui"), QStringLiteral("Non")}));
    EXPECT_EQ(title, QStringLiteral("Dravik"));
    EXPECT_EQ(icon, QStringLiteral("iconconfirmation"));
    EXPECT_EQ(text, QStringLiteral("Delete <b>A</b>, 5%?"));
}

// A pop-up that cannot be built gives the page its state back.
TEST_F(MainFormTest, TheSceneIsEnabledAgainWhenAnExceptionPassesThePopup)
{
    // Every text lookup throws, so building the error pop-up fails. The source is reset to {}
    // before the check, so that later lookups work.
    SetUiTextSource([](const QString&, const QString&, const QString&) -> QString {
        throw std::runtime_error("no texts");
    });
    EXPECT_THROW(mainForm->ShowError(QStringLiteral("fails")), std::runtime_error);
    SetUiTextSource({});
    // The scene must be enabled again even though ShowError left by the exception.
    EXPECT_TRUE(menu->vgScene->isEnabled());
}

TEST_F(MainFormTest, ShowingTheCurrentPageChangesNothing)
{
    // A page that counts its FormShow and FormHide calls.
    struct Counting : TPage {
        explicit Counting(TMainForm& m)
            : TPage(m, QStringLiteral("CountingForm"), QStringLiteral("RootDefaultStyle"))
        {
        }
        void FormShow() override { ++shows; }
        void FormHide() override { ++hides; }
        int shows = 0, hides = 0;
    };
    auto* page = CreateForm<Counting>(*mainForm);
    mainForm->ShowPage(page->vgScene);
    page->BackButton->setFocus();
    // Showing the page that is already current must neither call FormShow again nor move the
    // focus.
    mainForm->ShowPage(page->vgScene);
    EXPECT_EQ(page->shows, 1);
    EXPECT_EQ(page->focusWidget(), page->BackButton) << "the focus stays where the user put it";
    Click(page->BackButton);
    EXPECT_EQ(mainForm->currentPage, menu) << "Back leads to the menu as it was left";
    EXPECT_EQ(page->hides, 1);
}

// Three dialogs are checked in order: Open cancelled (import false), Open with a file chosen
// (import true) and Save cancelled (export 0).
TEST_F(MainFormTest, ImportOfferedAtTheProjectFolderThenAtTheLastFile)
{
    const QString file = ProjectFile("plant.xml");
    files->Cancel();
    // files->Cancel and files->Choose set the answer that the next file dialog gives.
    EXPECT_FALSE(mainForm->ImportProject());
    files->Choose(file);
    EXPECT_TRUE(mainForm->ImportProject());
    files->Cancel();
    EXPECT_EQ(mainForm->ExportProject(), 0);
    ASSERT_EQ(files->seen.size(), 3);
    const ui::TFileDialog& first = files->seen[0];
    EXPECT_EQ(first.kind, ui::TFileDialog::Kind::Open);
    EXPECT_EQ(first.InitialDir, path("projects"));
    EXPECT_EQ(first.FileName, QString());
    EXPECT_EQ(first.DefaultExt, QStringLiteral("xml"));
    EXPECT_TRUE(first.FileMustExist && first.PathMustExist);
    // The filter is a list of description and pattern pairs, separated by pipes.
    EXPECT_EQ(first.Filter, QStringLiteral("XML files (*.xml)|*.XML|Any file (*.*)|*.*"));
    EXPECT_EQ(files->seen[1].FileName, QString()) << "offered before the file loaded";
    const ui::TFileDialog& save = files->seen[2];
    EXPECT_EQ(save.InitialDir, path("projects"));
    // Once a file has been imported, Save offers only its name, inside the projects folder.
    EXPECT_EQ(save.FileName, QStringLiteral("plant.xml"));
    EXPECT_EQ(save.kind, ui::TFileDialog::Kind::Save);
    EXPECT_TRUE(save.OverwritePrompt);
    EXPECT_EQ(save.Filter, first.Filter);
}

TEST_F(MainFormTest, ImportReplacesTheProjectAndTheMenuFollowsAtOnce)
{
    const QString file = ProjectFile("plant.xml");
    ModuleSets.Modified = true;
    EXPECT_FALSE(menu->FileExportButton->isEnabled());
    files->Choose(file);
    Popups popups;
    Click(menu->FileImportButton);
    EXPECT_EQ(popups.texts, QStringList());
    ASSERT_EQ(ModuleSets.Sets.size(), 2u);
    EXPECT_EQ(ModuleSets.Sets[0]->Name, QStringLiteral("Incomer"));
    EXPECT_FALSE(ModuleSets.Modified);
    EXPECT_TRUE(ModuleSets.ProjectLoaded);
    EXPECT_EQ(global::Data.projectFileName, file);
    // All four buttons must be enabled right after the click, with no further refresh of the menu.
    for (QPushButton* b : {menu->ViewButton, menu->AlarmsButton, menu->EditOnlineButton, menu->FileExportButton})
        EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
}

TEST_F(MainFormTest, ARejectedFileKeepsTheProjectAndItsName)
{
    // A good file is imported first, so that projectFileName holds a name the failed import must
    // keep.
    const QString good = ProjectFile("plant.xml");
    files->Choose(good);
    mainForm->ImportProject();
    ModuleSets.Modified = true;
    QFile bad(ProjectPath("broken.xml"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // The XML is cut off in the middle of an attribute, so loading it must fail.
    bad.write("<devices><item model=");
    bad.close();
    files->Choose(bad.fileName());
    Popups popups;
    // ImportProject returns true here even though the file is rejected. The pop-up, the unchanged
    // sets, the Modified flag and the kept file name are what show the failure.
    EXPECT_TRUE(mainForm->ImportProject());
    ASSERT_EQ(popups.texts.size(), 1);
    EXPECT_TRUE(popups.texts[0].startsWith(QStringLiteral("An error occurred importing XML file.\n")))
        << popups.texts[0].toStdString();
    EXPECT_TRUE(popups.texts[0].contains(QStringLiteral("broken.xml")));
    EXPECT_EQ(ModuleSets.Sets.size(), 2u);
    EXPECT_TRUE(ModuleSets.Modified);
    EXPECT_EQ(global::Data.projectFileName, good);
}

TEST_F(MainFormTest, ExportWritesTheFileAndRemembersItsName)
{
    MakeProject();
    struct Case {
        const char* typed;
        const char* written;
    };
    // "noext" is written with .xml added, "plant.prj" keeps its own extension and "copy.xml" stays
    // as typed. Each export records the written path and clears Modified.
    const Case cases[] = {{"noext", "noext.xml"}, {"plant.prj", "plant.prj"}, {"copy.xml", "copy.xml"}};
    for (const Case& c : cases) {
        ModuleSets.Modified = true;
        files->Choose(ProjectPath(c.typed));
        EXPECT_EQ(mainForm->ExportProject(), 1);
        const QString written = ProjectPath(c.written);
        EXPECT_TRUE(QFileInfo::exists(written)) << c.typed;
        EXPECT_EQ(global::Data.projectFileName, written);
        EXPECT_FALSE(ModuleSets.Modified);
    }
    // What was written loads back.
    files->Choose(ProjectPath("noext.xml"));
    mainForm->ImportProject();
    ASSERT_EQ(ModuleSets.Sets.size(), 2u);
    EXPECT_EQ(ModuleSets.Sets[1]->Name, QStringLiteral("Lighting"));
    EXPECT_EQ(ModuleSets.Sets[1]->Modules.size(), 1u);
}

TEST_F(MainFormTest, AFailedWriteIsShownAndTheProjectStaysModified)
{
    MakeProject();
    // The folder does not exist, so the write fails. ExportProject still returns 1, as on success.
    files->Choose(path("no such folder/plant.xml"));
    Popups popups;
    EXPECT_EQ(mainForm->ExportProject(), 1);
    ASSERT_EQ(popups.texts.size(), 1);
    EXPECT_TRUE(popups.texts[0].startsWith(QStringLiteral("An error occurred exporting XML file.\n")))
        << popups.texts[0].toStdString();
    EXPECT_TRUE(ModuleSets.Modified);
}

// Closing: each row a project state, the answers given to the pop-ups and to the save dialog, and the outcome.
TEST_F(MainFormTest, ClosingAsksForAModifiedProjectAndStaysOpenUntilItIsSafe)
{
    // A nullptr saveAs presets no dialog answer, for rows where no save dialog is expected.
    struct Case {
        const char* what;
        bool modified;
        bool fromFile;
        QStringList answers;   // pop-up buttons in turn
        const char* saveAs;    // the save dialog: a file in the project folder, "" cancel, "/" a failing path
        QStringList questions; // the pop-up texts shown
        bool closes;
    };
    const QString exportQuestion = QStringLiteral("Do you want to export project to a file?");
    // A project that came from a file is asked about by its path. A new project gets the export
    // question instead.
    const QString saveQuestion = QStringLiteral("Do you want to save project to\n%1?").arg(ProjectPath("plant.xml"));
    const QString failure = QStringLiteral("An error occurred exporting XML file.");
    const Case cases[] = {
        {"not modified", false, false, {}, nullptr, {}, true},
        {"from a file, Cancel", true, true, Strings({"buttonCancel"}), nullptr, {saveQuestion}, false},
        {"from a file, No", true, true, Strings({"buttonNo"}), nullptr, {saveQuestion}, true},
        {"from a file, Yes, saved", true, true, Strings({"buttonYes"}), "plant.xml", {saveQuestion}, true},
        {"new project, Yes, saved", true, false, Strings({"buttonYes"}), "new.xml", {exportQuestion}, true},
        {"new project, Yes, dialog cancelled", true, false, Strings({"buttonYes"}), "", {exportQuestion}, false},
        {"new project, Yes, write failed", true, false, Strings({"buttonYes", "buttonOk"}), "/",
         {exportQuestion, failure}, false},
        {"new project, No", true, false, Strings({"buttonNo"}), nullptr, {exportQuestion}, true},
    };
    MakeProject();
    for (const Case& c : cases) {
        // Shown again on every row, since a row that closes the window leaves it hidden.
        mainForm->show();
        ModuleSets.ProjectLoaded = c.fromFile;
        ModuleSets.Modified = c.modified;
        global::Data.projectFileName = c.fromFile ? ProjectPath("plant.xml") : QString();
        // A string_view compares "" and "/" by content, and a nullptr in the row is read as "".
        const std::string_view saveAs = c.saveAs ? c.saveAs : "";
        // "/" stands for a path in a folder that does not exist, so the export fails. An empty
        // saveAs chooses an empty name, which the rows treat as a cancelled dialog.
        if (saveAs == "/")
            files->Choose(path("missing/x.xml"));
        else if (c.saveAs)
            files->Choose(saveAs.empty() ? QString() : ProjectPath(c.saveAs));
        Popups popups;
        popups.answers = c.answers;
        // close() returns whether the window actually closed, which is the outcome of the row.
        EXPECT_EQ(mainForm->close(), c.closes) << c.what;
        QStringList shown = popups.texts;
        for (QString& text : shown)
            text = text.section(u'\n', 0, text.startsWith(failure) ? 0 : -1);
        EXPECT_EQ(shown, c.questions) << c.what;
        // The written file is checked only for rows that chose a real file in the project folder.
        if (!saveAs.empty() && saveAs != "/") {
            EXPECT_TRUE(QFileInfo::exists(ProjectPath(c.saveAs))) << c.what;
        }
    }
}

} // namespace
