// Pelorn's project files through the menu and the main window: import, export, the dialogs' folder and filter,
// and the question on closing.
#include "tests/pelorn/app/PelornFixture.h"

#include <QFileInfo>

using namespace pelorn;

namespace {

// Fixture for project import and export. SetUp also requires that the main window started with no
// startup error.
class ProjectTest : public PelornFixture {
protected:
    void SetUp() override
    {
        ShowMainWindow({QStringLiteral("-nosplash"), QStringLiteral("-noswupgrade")});
        ASSERT_EQ(mainForm->startupError, QString());
    }

    // Writes an XML file whose tags are opened but never closed, so import must reject it. The
    // QFile closes when the helper returns, which flushes the bytes.
    QString WriteBroken(const char* name)
    {
        QFile bad(ProjectPath(name));
        EXPECT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write("<devices><item><model>0x7000</model>");
        return bad.fileName();
    }

    // A folder nobody can write into, root neither: its name is a file's.
    QString UnwritableFolder()
    {
        // A plain file called locked. Appending "/x.xml" to it gives a path whose parent is a
        // file.
        QFile blocker(path("locked"));
        EXPECT_TRUE(blocker.open(QIODevice::WriteOnly));
        return blocker.fileName();
    }
};

TEST_F(ProjectTest, ImportThroughTheMenuLoadsTheFileAndEnablesItsButtons)
{
    const QString project = CopyProject("plant.xml");
    // The first import is cancelled; the later checks expect it to load nothing and to leave
    // Export disabled.
    files->Cancel();
    Click(menu->ImportButton);
    EXPECT_EQ(DeviceCount(), 0);
    EXPECT_FALSE(menu->ExportButton->isEnabled()) << "a cancelled dialog changes nothing";

    files->Choose(project);
    Popups popups;
    Click(menu->ImportButton);
    EXPECT_EQ(popups.texts, QStringList());
    EXPECT_EQ(DeviceCount(), 2);
    EXPECT_EQ(global::Data.ProjectFileName, project);
    EXPECT_TRUE(Devices.LoadedFromFile);
    EXPECT_FALSE(Devices.Modified);
    for (QPushButton* b : {static_cast<QPushButton*>(menu->CfgOnlineEditButton),
                           static_cast<QPushButton*>(menu->ExportButton), static_cast<QPushButton*>(menu->ViewButton)})
        EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
    EXPECT_EQ(mainForm->currentPage, menu);

    // Two dialogs were recorded: the cancelled one and the one that chose the project.
    ASSERT_EQ(files->seen.size(), 2);
    const ui::TFileDialog& first = files->seen[0];
    EXPECT_EQ(first.kind, ui::TFileDialog::Kind::Open);
    // InitialDir comes from the DataDir preference, which the fixture set to the projects folder.
    EXPECT_EQ(first.InitialDir, path("projects")) << "the DataDir preference";
    EXPECT_EQ(first.FileName, QString());
    EXPECT_EQ(first.DefaultExt, QStringLiteral("xml"));
    EXPECT_TRUE(first.FileMustExist && first.PathMustExist);
    EXPECT_EQ(first.Filter, QStringLiteral("XML files (*.xml)|*.XML|Any file (*.*)|*.*"));
}

TEST_F(ProjectTest, ARejectedFileKeepsProjectAndNameButMovesTheFolder)
{
    const QString good = CopyProject("plant.xml");
    files->Choose(good);
    mainForm->ImportProject();
    // Set so the test can show that a rejected import leaves the flag as it was.
    Devices.Modified = true;
    QDir().mkpath(path("other"));
    const QString bad = path("other/broken.xml");
    // Moved into another folder, so DataDir following the chosen file can be told apart from the
    // project's own folder.
    QFile::rename(WriteBroken("broken.xml"), bad);
    files->Choose(bad);
    Popups popups;
    Click(menu->ImportButton);
    ASSERT_EQ(popups.texts.size(), 1);
    EXPECT_TRUE(popups.texts[0].startsWith(QStringLiteral("An error occured importing XML file.\n")))
        << popups.texts[0].toStdString();
    EXPECT_EQ(DeviceCount(), 2);
    EXPECT_TRUE(Devices.Modified);
    EXPECT_EQ(global::Data.ProjectFileName, good);
    EXPECT_EQ(global::Preferences.DataDir, path("other")) << "the folder follows the chosen file";
    EXPECT_TRUE(menu->ExportButton->isEnabled());

    // The dialog then proposes the recorded file.
    files->Cancel();
    mainForm->ImportProject();
    // The dialog proposes the recorded project's folder and name, not the folder that DataDir
    // moved to.
    EXPECT_EQ(files->seen.last().InitialDir, path("projects"));
    EXPECT_EQ(files->seen.last().FileName, QStringLiteral("plant.xml"));
}

TEST_F(ProjectTest, ExportWritesTheChosenFileAndRecordsIt)
{
    Popups popups;
    files->Choose(CopyProject("plant.xml"));
    Click(menu->ImportButton);
    QDir().mkpath(path("exports"));
    struct Case {
        QString typed;
        QString written;
    };
    // A name with no extension gets .xml from DefaultExt; a name with .prj is kept as typed.
    const Case cases[] = {{path("exports/noext"), path("exports/noext.xml")},
                          {path("exports/plant.prj"), path("exports/plant.prj")}};
    for (const Case& c : cases) {
        // Set again before each export so that clearing it can be seen.
        Devices.Modified = true;
        files->Choose(c.typed);
        Click(menu->ExportButton);
        EXPECT_TRUE(QFileInfo::exists(c.written)) << c.typed.toStdString();
        EXPECT_EQ(global::Data.ProjectFileName, c.written);
        EXPECT_EQ(global::Preferences.DataDir, path("exports"));
        EXPECT_FALSE(Devices.Modified);
        EXPECT_EQ(files->seen.last().kind, ui::TFileDialog::Kind::Save);
        EXPECT_TRUE(files->seen.last().OverwritePrompt);
    }
    // What was written loads back.
    Devices.ClearDevices(true);
    files->Choose(path("exports/noext.xml"));
    mainForm->ImportProject();
    EXPECT_EQ(DeviceCount(), 2);
    EXPECT_EQ(popups.texts, QStringList());
}

TEST_F(ProjectTest, AFailedWriteIsShownAndTheProjectStaysModified)
{
    files->Choose(CopyProject("plant.xml"));
    mainForm->ImportProject();
    Devices.Modified = true;
    const QString target = UnwritableFolder() + QStringLiteral("/plant.xml");
    files->Choose(target);
    Popups popups;
    // Expected to return true even though the write fails; the failure shows only in the pop-up,
    // the Modified flag and the missing file.
    EXPECT_TRUE(mainForm->ExportProject());
    ASSERT_EQ(popups.texts.size(), 1);
    EXPECT_TRUE(popups.texts[0].startsWith(QStringLiteral("An error occured exporting XML file.\n")))
        << popups.texts[0].toStdString();
    EXPECT_TRUE(Devices.Modified);
    EXPECT_FALSE(QFileInfo::exists(target));
}

// A translated filter must be text|pattern pairs; a broken one would shift every pattern onto a text.
TEST_F(ProjectTest, ATranslatedFilterIsUsedOnlyWhenItsPartsPair)
{
    struct Case {
        QByteArray translated;
        QString used;
    };
    const QString english = QStringLiteral("XML files (*.xml)|*.XML|Any file (*.*)|*.*");
    // Four parts pair up and are used. Three parts or one part cannot pair, so the English filter
    // is used instead.
    const Case cases[] = {{"File XML|*.xml|Tutti|*.*", QStringLiteral("File XML|*.xml|Tutti|*.*")},
                          {"File XML|*.xml|Tutti", english},
                          {"File XML", english}};
    for (const Case& c : cases) {
        // Each row rewrites the Italian file and rebuilds the forms, so the filter is read from
        // that row's text.
        AddLanguage("ITA", 1040, "Italiano", "[Procedures]\nDialogsFileFilter=" + c.translated + "\n");
        CreateForms();
        uiTexts->SelectLanguage(1040, true);
        EXPECT_EQ(mainForm->OpenDialog.Filter, c.used) << c.translated.toStdString();
        EXPECT_EQ(mainForm->SaveDialog.Filter, c.used) << c.translated.toStdString();
    }
}

// Closing: each row a project state, the answers to the pop-ups and the save dialog, and the outcome. The
// preferences are written whenever the window closes, never when it stays open.
TEST_F(ProjectTest, ClosingAsksForAModifiedProjectAndStaysOpenUntilItIsSafe)
{
    const QString project = CopyProject("plant.xml");
    files->Choose(project);
    mainForm->ImportProject();
    struct Case {
        const char* what;
        bool modified;
        bool fromFile;
        QStringList answers;   // pop-up buttons in turn
        QString saveAs;        // the save dialog's answer: a file, "" cancel; null: no dialog
        QStringList questions; // the pop-up texts shown (first lines of an error)
        bool closes;
    };
    const QString exportQuestion = QStringLiteral("Do you want to export project to a file?");
    const QString saveQuestion = QStringLiteral("Do you want to save project to\n%1?").arg(project);
    const QString failure = QStringLiteral("An error occured exporting XML file.");
    // Computed once, outside the rows, because UnwritableFolder creates a file each time it runs.
    const QString locked = UnwritableFolder() + QStringLiteral("/x.xml");
    // In the write-failed row the second answer, buttonOk, dismisses the error pop-up.
    const Case cases[] = {
        {"unchanged", false, true, {}, QString(), {}, true},
        {"from a file, Cancel", true, true, Strings({"buttonCancel"}), QString(), {saveQuestion}, false},
        {"from a file, No", true, true, Strings({"buttonNo"}), QString(), {saveQuestion}, true},
        {"from a file, Yes, saved", true, true, Strings({"buttonYes"}), project, {saveQuestion}, true},
        {"exported, then changed", true, false, Strings({"buttonYes"}), ProjectPath("new.xml"), {exportQuestion},
         true},
        {"new project, Yes, dialog cancelled", true, false, Strings({"buttonYes"}), QStringLiteral(""),
         {exportQuestion}, false},
        {"new project, Yes, write failed", true, false, Strings({"buttonYes", "buttonOk"}), locked,
         {exportQuestion, failure}, false},
        {"new project, No", true, false, Strings({"buttonNo"}), QString(), {exportQuestion}, true},
    };
    for (const Case& c : cases) {
        mainForm->show();
        // Removes the user key so that the value names checked below come only from this close.
        QFile::remove(path("user/Software/Tevra/Pelorn.ini"));
        global::Preferences.DataDir = path("projects");
        Devices.LoadedFromFile = c.fromFile;
        Devices.Modified = c.modified;
        // Reset for every row, because an export row changes the recorded project file.
        global::Data.ProjectFileName = project;
        // A null saveAs arranges no dialog; an empty one makes the dialog cancel.
        if (!c.saveAs.isNull())
            c.saveAs.isEmpty() ? files->Cancel() : files->Choose(c.saveAs);
        Popups popups;
        popups.answers = c.answers;
        // close() reports whether the window actually closed.
        EXPECT_EQ(mainForm->close(), c.closes) << c.what;
        QStringList shown = popups.texts;
        for (QString& text : shown)
            text = text.section(u'\n', 0, text.startsWith(failure) ? 0 : -1);
        EXPECT_EQ(shown, c.questions) << c.what;
        // Modified stays set while the window stays open, and also after answering No. It is clear
        // otherwise; for example, the unchanged row starts false and stays false.
        EXPECT_EQ(Devices.Modified, !c.closes || (c.modified && c.answers == Strings({"buttonNo"}))) << c.what;
        // Closing writes the project folder and the search values, never the language.
        const QStringList written = UserValueNames();
        EXPECT_EQ(written.contains(QStringLiteral("DataDir")), c.closes) << c.what;
        EXPECT_EQ(written.contains(QStringLiteral("Search/Modbus RTU/BaudRate")), c.closes) << c.what;
        EXPECT_FALSE(written.contains(QStringLiteral("LanguageId"))) << c.what;
        // Rows that close after choosing a file must have written it; for rows with no dialog,
        // saveAs is null, which counts as empty here.
        if (c.closes && !c.saveAs.isEmpty()) {
            EXPECT_TRUE(QFileInfo::exists(c.saveAs)) << c.what;
        }
    }
}

} // namespace
