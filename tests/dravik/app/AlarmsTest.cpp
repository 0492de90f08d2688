// The field alarms page against the simulated interface: the rows of every kind of record, the empty table, texts
// from a language file, a failed reading, the refresh timer, and the variables loop stopped before the port is
// taken.
#include "tests/dravik/app/DravikFixture.h"

#include "dravik/app/Alarms.h"
#include "dravik/field/ModuleSets.h"
#include "shared/ui/Controls.h"
#include "tests/support/HintChecks.h"
#include "tests/support/PageChecks.h"

#include <QLabel>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>

#include <algorithm>
#include <array>

#include <csignal>

using namespace dravik;
using peers::BusArea;

namespace {

using Record = std::array<uint16_t, 5>;

// One record: date and time, group address, class and code.
Record Alarm(int year, int month, int day, int hour, int minute, int second, int group, int alarmClass, int code)
{
    return {uint16_t((year - 2000) << 8 | month), uint16_t(day << 8 | hour), uint16_t(minute << 8 | second),
            uint16_t(group << 8 | alarmClass), uint16_t(code)};
}

class AlarmsTest : public DravikFixture {
protected:
    void SetUp() override
    {
        m_locale = std::make_unique<testsupport::ScopedLocale>("en_US");
        CreateForms();
        ShowMainWindow();
        Bus();
        ModuleSets.InterfaceAddress = 248;
        page = static_cast<TAlarmsForm*>(ui::FindForm(kAlarmsFormName));
        ASSERT_NE(page, nullptr);
    }

    // The interface's table: these records first, the other slots empty.
    void SetAlarms(const QList<Record>& records)
    {
        QList<uint16_t> values;
        for (const Record& r : records)
            values << r[0] << r[1] << r[2] << r[3] << r[4];
        while (values.size() < 100)
            values << 0x8000 << 0 << 0 << 0 << 0;
        Bus().setValues(Bus().interfaceId(), BusArea::Input, 0x2500, values);
    }

    // The page opened from the menu, as the user does.
    void OpenFromMenu()
    {
        mainForm->ShowMainMenu();
        menu->UpdateButtons();
        ASSERT_TRUE(menu->AlarmsButton->isEnabled());
        Click(menu->AlarmsButton);
        ASSERT_EQ(mainForm->currentPage, page);
    }

    // The rows as the user reads them: the cells by line, left to right.
    QList<QStringList> Rows() const
    {
        QList<QLabel*> cells;
        for (QLabel* l : page->TablePanel->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
            if (ui::StyleLookup(l) == u"LabelTableCellStyle")
                cells.append(l);
        std::sort(cells.begin(), cells.end(), [](QLabel* a, QLabel* b) {
            return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x());
        });
        QList<QStringList> rows;
        int y = -1;
        for (QLabel* c : cells) {
            if (c->y() != y)
                rows.append(QStringList());
            y = c->y();
            rows.last().append(c->text());
        }
        return rows;
    }

    // The cell of the row (from the top) under the column's title.
    const QLabel* Cell(int row, const QLabel* title) const
    {
        const int y = title->geometry().bottom() + 1 + row * title->height();
        for (const QLabel* l : page->TablePanel->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
            if (ui::StyleLookup(l) == u"LabelTableCellStyle" && l->x() == title->x() && l->y() == y)
                return l;
        return nullptr;
    }

    // Readings of the table the interface has seen.
    int AlarmReads()
    {
        int n = 0;
        for (const peers::BusRequest& r : Bus().requests())
            n += r.slave == 248 && r.pdu == QByteArray::fromHex("0425000064") ? 1 : 0;
        return n;
    }

    TAlarmsForm* page = nullptr;
    std::unique_ptr<testsupport::ScopedLocale> m_locale;
    // Every pop-up is answered (OK) and kept: none may block a test.
    Popups popups;
};

TEST_F(AlarmsTest, EveryKindOfRecordHasItsRow)
{
    TModuleSet* inputs = AddSet(QStringLiteral("Doors"), 4, {22, 30});
    TModule* input = inputs->Modules[0];
    TModule* output = inputs->Modules[1];
    input->Settings[QStringLiteral("Event 2 Tag")] = QStringLiteral("Back door open");
    input->Settings.erase(QStringLiteral("Event 3 Tag"));
    ModuleSets.AddLink(new TModulesLink{input, output, 2, 1, 0x0102});
    ModuleSets.AddLink(new TModulesLink{input, output, 3, 2, 0x0103});   // no "Event 3 Tag"
    // The link is in the lists of both its modules: the input module names it, though it is the action.
    ModuleSets.AddLink(new TModulesLink{output, input, 1, 1, 0x0301});
    // Output and breaker command modules name no events.
    TModuleSet* commands = AddSet(QStringLiteral("Commands"), 7, {30, 31});
    ModuleSets.AddLink(new TModulesLink{commands->Modules[0], commands->Modules[1], 1, 1, 0x0401});
    SetAlarms({
        Alarm(2024, 3, 5, 14, 7, 9, 4, 5, 1),  Alarm(2024, 3, 5, 14, 7, 10, 4, 5, 2),
        Alarm(2024, 3, 5, 14, 7, 11, 4, 5, 3), Alarm(2024, 3, 5, 14, 7, 12, 4, 5, 4),
        Alarm(2024, 3, 5, 14, 7, 13, 4, 5, 5), Alarm(2024, 3, 5, 14, 7, 14, 4, 5, 6),
        Alarm(2024, 3, 5, 14, 7, 15, 4, 5, 7),   // no text for code 7
        {0x8000, 0, 0, 0, 0},                    // an empty slot between two records
        Alarm(2024, 12, 31, 23, 59, 59, 99, 5, 3), // a set the project lacks
        Alarm(2024, 13, 1, 0, 0, 0, 4, 5, 6),    // month 13
        Alarm(2024, 2, 0, 0, 0, 0, 4, 5, 6),     // day 0
        Alarm(2025, 1, 2, 3, 4, 5, 4, 2, 0x0102),  // a link with its event's name
        Alarm(2025, 1, 2, 3, 4, 5, 4, 2, 0x0103),  // a link whose event has no name
        Alarm(2025, 1, 2, 3, 4, 5, 4, 2, 0x0301),  // the action's module names the link
        Alarm(2025, 1, 2, 3, 4, 5, 7, 2, 0x0401),  // no module of the set names events
        Alarm(2025, 1, 2, 3, 4, 5, 99, 2, 0x0102), // a link code of a set the project lacks
    });
    OpenFromMenu();

    const QList<QStringList> expected = {
        Strings({"3/5/24 2:07:09 PM", "Doors", "4", "Wrong configuration (duplicated object)"}),
        Strings({"3/5/24 2:07:10 PM", "Doors", "4", "Wrong configuration (inconsistent addressing)"}),
        Strings({"3/5/24 2:07:11 PM", "Doors", "4", "No communication"}),
        Strings({"3/5/24 2:07:12 PM", "Doors", "4", "Duplicated function"}),
        Strings({"3/5/24 2:07:13 PM", "Doors", "4", "Maximum device number exceeded"}),
        Strings({"3/5/24 2:07:14 PM", "Doors", "4", "Broken link"}),
        Strings({"3/5/24 2:07:15 PM", "Doors", "4", "05:0x0007"}),
        Strings({"12/31/24 11:59:59 PM", "-", "99", "No communication"}),
        Strings({"-", "Doors", "4", "Broken link"}),
        Strings({"-", "Doors", "4", "Broken link"}),
        Strings({"1/2/25 3:04:05 AM", "Doors", "4", "Back door open"}),
        Strings({"1/2/25 3:04:05 AM", "Doors", "4", ""}),
        Strings({"1/2/25 3:04:05 AM", "Doors", "4", "Alarm on Input 1"}),
        Strings({"1/2/25 3:04:05 AM", "Commands", "7", "02:0x0401"}),
        Strings({"1/2/25 3:04:05 AM", "-", "99", "02:0x0102"}),
    };
    EXPECT_EQ(Rows(), expected);
    EXPECT_EQ(popups.texts, QStringList());

    // The panel ends 2 below the last row; the description column fills it, its title included.
    const int titleBottom = page->TitleDateTimeLabel->geometry().bottom() + 1;
    EXPECT_EQ(page->TablePanel->height(), titleBottom + 15 * 27 + 2);
    const int x = page->TitleDescriptionLabel->x();
    for (QLabel* l : page->TablePanel->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        if (l->x() == x) {
            EXPECT_EQ(l->width(), page->TablePanel->width() - x - 2) << l->text().toStdString();
        }
    }
    EXPECT_GT(page->TitleDescriptionLabel->width(), 436);
    // Cells in the titles' family and size.
    for (QLabel* l : page->TablePanel->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        if (ui::StyleLookup(l) == u"LabelTableCellStyle") {
            EXPECT_EQ(l->font().family(), page->TitleDateTimeLabel->font().family());
            EXPECT_EQ(l->font().pixelSize(), page->TitleDateTimeLabel->font().pixelSize());
        }
    }
    EXPECT_TRUE(page->UpdateTimer->isActive());

    // The next reading replaces every row.
    SetAlarms({Alarm(2026, 1, 1, 0, 0, 0, 4, 5, 3)});
    Click(page->RefreshButton);
    EXPECT_EQ(Rows(), (QList<QStringList>{Strings({"1/1/26 12:00:00 AM", "Doors", "4", "No communication"})}));
    EXPECT_EQ(page->TablePanel->height(), titleBottom + 27 + 2);
}

// A group name and a link's message as long as the tester's are cut at their end with "\u2026" in their cells and
// show whole in the cells' hints; short ones show whole, with no hint.
TEST_F(AlarmsTest, ANameTooWideForItsCellIsCutAtTheEndAndWholeInTheHint)
{
    const QString names[] = {QStringLiteral("Doors"), LongName(true).left(60), LongName(false).left(300)};
    QList<Record> alarms;
    for (int i = 0; i < 3; ++i) {
        TModuleSet* set = AddSet(names[i], uint8_t(i + 1), {22, 30});
        set->Modules[0]->Settings[QStringLiteral("Event 1 Tag")] = names[i];
        const uint16_t code = uint16_t(0x0100 + i);
        ModuleSets.AddLink(new TModulesLink{set->Modules[0], set->Modules[1], 1, 1, code});
        alarms << Alarm(2025, 1, 2, 3, 4, 5, i + 1, 2, code);
    }
    SetAlarms(alarms);
    OpenFromMenu();

    ASSERT_EQ(Rows().size(), 3);
    const struct {
        int row;
        const QLabel* column;
        bool cut;
    } places[] = {
        {0, page->TitleSetNameLabel, false},     {1, page->TitleSetNameLabel, true},
        {2, page->TitleSetNameLabel, true},      {0, page->TitleDescriptionLabel, false},
        {1, page->TitleDescriptionLabel, false},  // the description has room for 60 characters
        {2, page->TitleDescriptionLabel, true},
    };
    for (const auto& p : places) {
        SCOPED_TRACE(testing::Message() << p.column->objectName().toStdString() << ", "
                                        << names[p.row].size() << " characters");
        const QLabel* cell = Cell(p.row, p.column);
        ASSERT_NE(cell, nullptr);
        ExpectFittedLabel(cell, names[p.row], p.cut);
    }
}

TEST_F(AlarmsTest, AnEmptyTableShowsItsTitlesOnly)
{
    AddSet(QStringLiteral("Doors"), 4);
    SetAlarms({});
    OpenFromMenu();
    EXPECT_EQ(AlarmReads(), 1);
    EXPECT_TRUE(Rows().isEmpty());
    EXPECT_EQ(page->TablePanel->height(), page->TitleDateTimeLabel->geometry().bottom() + 1 + 2);
    EXPECT_EQ(page->HeaderTitleLabel->text(), QStringLiteral("Errors"));
    EXPECT_EQ(page->TableTitleLabel->text(), QStringLiteral("Errors detected"));
    EXPECT_EQ(page->TitleDateTimeLabel->text(), QStringLiteral("Date and time"));
    EXPECT_EQ(page->TitleSetNameLabel->text(), QStringLiteral("Set name"));
    EXPECT_EQ(page->TitleSetAddressLabel->text(), QStringLiteral("Set address"));
    EXPECT_EQ(page->TitleDescriptionLabel->text(), QStringLiteral("Description"));
    EXPECT_EQ(page->RefreshButton->text(), QStringLiteral("Refresh"));

    // Back leads to the menu; Home too.
    Click(page->BackButton);
    EXPECT_EQ(mainForm->currentPage, menu);
}

TEST_F(AlarmsTest, TextsComeFromTheLanguageFile)
{
    AddLanguage("FRA", 0x040C,
                "[Common]\nBackButton=retour\n"
                "[Alarms]\nHeaderTitle=Erreurs\nTableTitle=Erreurs détectées\nTableTitleDateTime=Date et heure\n"
                "TableTitleSetName=Groupe\nTableTitleSetAddress=Adresse\nTableTitleDescription=Description FR\n"
                "RefreshButton=Actualiser\nBrokenLink=Liaison rompue\n05:0x0007=Défaut sept\n");
    CreateForms();
    ShowMainWindow();
    uiTexts->SelectLanguage(0x040C, true);
    page = static_cast<TAlarmsForm*>(ui::FindForm(kAlarmsFormName));
    ModuleSets.InterfaceAddress = 248;
    AddSet(QStringLiteral("Doors"), 4);
    SetAlarms({Alarm(2024, 3, 5, 14, 7, 9, 4, 5, 6), Alarm(2024, 3, 5, 14, 7, 9, 4, 5, 7),
               Alarm(2024, 3, 5, 14, 7, 9, 4, 5, 8)});
    OpenFromMenu();
    EXPECT_EQ(page->HeaderTitleLabel->text(), QStringLiteral("Erreurs"));
    EXPECT_EQ(page->BackButton->text(), QStringLiteral("retour"));
    EXPECT_EQ(page->TableTitleLabel->text(), QStringLiteral("Erreurs détectées"));
    EXPECT_EQ(page->TitleDateTimeLabel->text(), QStringLiteral("Date et heure"));
    EXPECT_EQ(page->TitleSetNameLabel->text(), QStringLiteral("Groupe"));
    EXPECT_EQ(page->TitleSetAddressLabel->text(), QStringLiteral("Adresse"));
    EXPECT_EQ(page->TitleDescriptionLabel->text(), QStringLiteral("Description FR"));
    EXPECT_EQ(page->RefreshButton->text(), QStringLiteral("Actualiser"));
    QStringList descriptions;
    for (const QStringList& row : Rows())
        descriptions << row.last();
    EXPECT_EQ(descriptions, Strings({"Liaison rompue", "Défaut sept", "05:0x0008"}));
}

TEST_F(AlarmsTest, AFailedReadingKeepsTheTableAndTheTimer)
{
    AddSet(QStringLiteral("Doors"), 4);
    SetAlarms({Alarm(2024, 3, 5, 14, 7, 9, 4, 5, 3)});
    OpenFromMenu();
    const QList<QStringList> before = Rows();
    ASSERT_EQ(before.size(), 1);

    Bus().addFault(peers::BusFault(peers::BusFaultKind::InnerException).with(4).prefix(QByteArray::fromHex("0425")));
    Click(page->RefreshButton);
    EXPECT_EQ(popups.texts, Strings({"Unable to read alarms from interface.\nError: 0001-0304"}));
    EXPECT_EQ(Rows(), before);
    EXPECT_TRUE(page->UpdateTimer->isActive());

    // The timer's next tick reads again, and succeeds.
    page->UpdateTimerTimer();
    EXPECT_EQ(popups.texts.size(), 1);
    EXPECT_EQ(AlarmReads(), 3);
}

TEST_F(AlarmsTest, TheTimerReadsWhileThePageIsShownAndStopsOnceItIsHidden)
{
    AddSet(QStringLiteral("Doors"), 4);
    SetAlarms({});
    OpenFromMenu();
    page->UpdateTimerTimer();
    EXPECT_EQ(AlarmReads(), 2);
    EXPECT_TRUE(page->UpdateTimer->isActive());

    Click(page->HomeButton);
    EXPECT_EQ(mainForm->currentPage, menu);
    page->UpdateTimerTimer();
    EXPECT_FALSE(page->UpdateTimer->isActive());
    EXPECT_EQ(AlarmReads(), 2);
}

TEST_F(AlarmsTest, ARunningVariablesLoopGivesUpThePortFirst)
{
    AddSet(QStringLiteral("Doors"), 4);
    SetAlarms({Alarm(2024, 3, 5, 14, 7, 9, 4, 5, 3)});
    ModuleSets.VariablesLoop(true, 0, 0, global::Preferences.comPort);
    ASSERT_NE(ModuleSets.CommThread.load(), nullptr);
    OpenFromMenu();
    EXPECT_EQ(ModuleSets.CommThread.load(), nullptr);
    EXPECT_EQ(Rows().size(), 1);
}

TEST_F(AlarmsTest, TheRealProgramStartedOnThePageReadsTheTable)
{
    AddSet(QStringLiteral("Doors"), 4, {22});
    const QString project = ProjectPath("field.xml");
    ModuleSets.SaveToFile(project);
    SetAlarms({Alarm(2024, 3, 5, 14, 7, 9, 4, 5, 3)});

    // The program's own identity (the shipped library beside it), with the simulator's pty as its port.
    QTemporaryDir profile;
    ASSERT_TRUE(profile.isValid());
    QProcessEnvironment env = testsupport::profileEnvironment(profile.path());
    env.insert(QStringLiteral("SUITE_USER_SETTINGS_DIR"), profile.filePath(QStringLiteral("user")));
    env.insert(QStringLiteral("DEBUGPRINT"), QStringLiteral("1"));
    {
        QSettings user(profile.filePath(QStringLiteral("user/Software/Tevra/Dravik.ini")), QSettings::IniFormat);
        user.setValue(QStringLiteral("ComPort"), Bus().devicePath());
    }
    QProcess dravik;
    dravik.setProcessEnvironment(env);
    dravik.setWorkingDirectory(profile.path());
    dravik.start(qEnvironmentVariable("SUITE_BINARY_DIR") + QStringLiteral("/dravik/dravik"),
                 Strings({"-nosplash", "-noswupgrade", "-start", "alarms", "-xml"}) << project);
    ASSERT_TRUE(dravik.waitForStarted());
    QByteArray errors;
    const bool read = testsupport::waitFor(
        [&] {
            errors += dravik.readAllStandardError();
            return (AlarmReads() > 0 && errors.contains("Page shown: AlarmsForm")) ||
                   dravik.state() == QProcess::NotRunning;
        },
        std::chrono::seconds(60));
    EXPECT_TRUE(read && AlarmReads() > 0) << errors.toStdString();
    EXPECT_TRUE(errors.contains("Page shown: AlarmsForm")) << errors.toStdString();

    ::kill(pid_t(dravik.processId()), SIGTERM);
    ASSERT_TRUE(dravik.waitForFinished(30000));
    EXPECT_EQ(dravik.exitCode(), 0) << (errors + dravik.readAllStandardError()).toStdString();
}

} // namespace
