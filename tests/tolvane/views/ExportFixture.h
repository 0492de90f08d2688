#pragma once

// The export page over a recorded plant: devices of every measure type on two gateways, groups and loads, the
// yearly consumption databases written by the recorder's own writer (and by hand where a test needs rows the
// recorder never writes), in Europe/Rome with the en_GB formats, on a clock the test sets.

#include "tests/tolvane/shell/ShellFixture.h"

#include "platform/Clock.h"
#include "shared/ui/ListBox.h"
#include "tolvane/field/DbRout.h"
#include "tolvane/field/TimeFmt.h"
#include "tolvane/recording/Consumption.h"
#include "tolvane/views/Export.h"

#include <QDir>
#include <QFile>

#include <sqlite3.h>

namespace tolvane {

// Scripted folder dialog: answers with the queued folder (cancels when empty) and keeps what it was given.
class ScriptedChooser : public TFolderChooser {
public:
    bool ChooseFolder(QWidget*, const QString& caption, const QString& start, QString& folder) override
    {
        captions << caption;
        starts << start;
        folder = answer;
        return !answer.isEmpty();
    }
    QString answer;
    QStringList captions;
    QStringList starts;
};

class ExportFixture : public ShellFixture {
protected:
    static constexpr int32_t kGasModel = 9102;
    static constexpr int32_t kWaterModel = 9103;
    static constexpr int32_t kNoTypeModel = 9104;

    void SetUp() override
    {
        ShellFixture::SetUp();
        CreateForms();
        OpenDatabase();
        ASSERT_NE(app->Users.Login(QStringLiteral("11111")), nullptr);
        TPlant::LoadModels();
        if (!SensorModels.FindDeviceModel(kGasModel))
            SensorModels.Load(QStringLiteral("9102;1;Gas meter;GM;Std;;1;0;0;1;0\n9103;1;Water meter;WM;Std;;2;0;0;1;0\n"
                                             "9104;1;Counter;CN;Std;;-1;0;0;1;0\n"),
                              0);
        global::TSettings& settings = app->Settings;
        settings.csvListSeparator = u';';
        settings.csvDecimalSeparator = u',';
        settings.currencySymbol = QStringLiteral("€");
        settings.kWhCost = 0.25;
        settings.gasCost = 1.5;
        settings.waterCost = 2.0;
        SetToday(QDate(2025, 2, 10));
        platform::setCurrentClock(&clock);
        ASSERT_TRUE(QDir().mkpath(path("out")));
    }

    void TearDown() override
    {
        page = nullptr;
        ShellFixture::TearDown();
        platform::setCurrentClock(nullptr);
    }

    // The device plant: an electricity, a gas and a water meter on gateway "Main", a meter on gateway "Annex".
    void AddDevices()
    {
        TGateway* main = Plant().Gateway(QStringLiteral("Main"));
        TGateway* annex = Plant().Gateway(QStringLiteral("Annex"));
        meter = Plant().Device(main, QStringLiteral("Meter"), TPlant::kMeterModel, 1);
        boiler = Plant().Device(main, QStringLiteral("Boiler"), kGasModel, 2);
        tap = Plant().Device(main, QStringLiteral("Tap"), kWaterModel, 3);
        annexMeter = Plant().Device(annex, QStringLiteral("Annex meter"), TPlant::kMeterModel, 1);
    }

    void SetToday(const QDate& date) { clock.setUtcNow(QDateTime(date, QTime(12, 0)).toUTC()); }

    // The page, created on first use as the program creates it (its texts loaded), shown from the menu's entry.
    TExportForm* Open(int tab)
    {
        if (!page) {
            page = CreateForm<TExportForm>(*mainForm);
            auto owned = std::make_unique<ScriptedChooser>();
            chooser = owned.get();
            page->SetFolderChooser(std::move(owned));
            SendToAllForms(kTextsChangedMessage);
        }
        // From the menu, as the user comes back to the page.
        mainForm->ShowMainMenu();
        Click(tab == 0 ? menu->DataDownloadButton : menu->ReportsButton);
        return page;
    }

    QStringList ListNames() const
    {
        QStringList names;
        for (int i = 0; i < page->ListBox->Count(); ++i)
            names << page->ListBox->ItemAt(i)->Binding(QStringLiteral("name"));
        return names;
    }
    void Check(const QString& name, bool checked = true)
    {
        for (int i = 0; i < page->ListBox->Count(); ++i)
            if (page->ListBox->ItemAt(i)->Text() == name)
                page->ListBox->ItemAt(i)->SetChecked(checked);
    }
    int CheckedItems() const
    {
        int n = 0;
        for (int i = 0; i < page->ListBox->Count(); ++i)
            n += page->ListBox->ItemAt(i)->IsChecked() ? 1 : 0;
        return n;
    }

    // Chooses the dates, rate and cost box, picks the folder and presses Download; the pop-ups are answered with
    // answers in turn (OK past them) and their texts returned.
    QStringList Download(const QDate& from, const QDate& to, int rateItem, bool costs = false,
                         QStringList answers = {})
    {
        page->StartDateCalendarBox->setDate(from);
        page->EndDateCalendarBox->setDate(to);
        Choose(page->RecordFrequencyComboBox, rateItem);
        page->CreateCostFileCheckBox->setChecked(costs);
        chooser->answer = path("out");
        EXPECT_TRUE(page->DownloadButton->isEnabled());
        Popups popups;
        popups.answers = std::move(answers);
        Click(page->DownloadButton);
        return popups.texts;
    }

    // A written file read back by Python's csv module: every line (header first), split into fields. Every line
    // must end in CR LF.
    QList<QStringList> ReadCsv(const QString& name) const
    {
        QFile file(OutFile(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        const QByteArray bytes = file.readAll();
        EXPECT_TRUE(bytes.endsWith("\r\n") && bytes.count("\r\n") == bytes.count('\n')) << name.toStdString();
        return testsupport::readCsvWithPython(OutFile(name), u';');
    }
    QString OutFile(const QString& name) const { return QDir(path("out")).filePath(name); }
    QStringList OutFiles() const { return QDir(path("out")).entryList(QDir::Files, QDir::Name); }

    // The answers of the sqlite3 program to the statements, one line each, from a year's database.
    QStringList Sqlite(int year, const QStringList& statements) const
    {
        QByteArray out;
        const QString db = WorkFilePath(app->Config.workDir, ConsumptionDbFileName(year));
        EXPECT_EQ(testsupport::runProgram(QStringLiteral("sqlite3"),
                                          {QStringLiteral("-readonly"), db, statements.join(u';')}, &out),
                  0);
        return QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts);
    }

    // Writes into a year's database in one transaction, as the recorder does.
    void Record(int year, const std::function<void(sqlite3*)>& body)
    {
        sqlite3* db = nullptr;
        const QString file = WorkFilePath(app->Config.workDir, ConsumptionDbFileName(year));
        ASSERT_EQ(sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(SqlExec(db, ConsumptionSchemaScript()), SQLITE_OK);
        ASSERT_EQ(SqlExec(db, QStringLiteral("BEGIN IMMEDIATE;")), SQLITE_OK);
        body(db);
        ASSERT_EQ(SqlExec(db, QStringLiteral("COMMIT;")), SQLITE_OK);
        sqlite3_close(db);
    }

    // The energy of an item in one quarter hour: a whole number that differs between items, days and quarters.
    static double QuarterValue(int32_t id, const QDate& day, int quarter)
    {
        return 1 + (id * 37 + day.dayOfYear() * 11 + quarter * 5) % 90;
    }

    // Records every existing quarter hour of the days for the item through the recorder's writer.
    void RecordDays(int32_t family, int32_t id, int32_t loadId, const QList<QDate>& days)
    {
        std::map<int, QList<QDate>> years;
        for (const QDate& day : days)
            years[day.year()] << day;
        for (const auto& [year, yearDays] : years)
            Record(year, [&](sqlite3* db) {
                for (const QDate& day : yearDays)
                    for (int q = 0; q < 96; ++q) {
                        const QTime time(q / 4, q % 4 * 15);
                        const QDateTime quarter(day, time, Qt::LocalTime);
                        if (!quarter.isValid() || quarter.time() != time)
                            continue;  // skipped by the spring change
                        EXPECT_TRUE(TConsumption::AddDelta(db, quarter, family, id, loadId, QuarterValue(id, day, q)));
                    }
            });
    }

    // A daily row written by hand: the values by column name, every other column NULL.
    void DailyRow(const char* table, const QDate& day, int32_t id, const std::map<QString, double>& values,
                  int32_t loadId = -1)
    {
        Record(day.year(), [&](sqlite3* db) {
            const int64_t dt = LocalDayStart(day);
            QString columns = QStringLiteral("dt, dto, id");
            QString data = QStringLiteral("%1, %2, %3").arg(dt).arg(UtcOffsetAt(dt)).arg(id);
            if (loadId >= 0) {
                columns += QStringLiteral(", loadId");
                data += QStringLiteral(", %1").arg(loadId);
            }
            for (const auto& [name, value] : values) {
                columns += QStringLiteral(", ") + name;
                data += QStringLiteral(", %1").arg(value);
            }
            ASSERT_EQ(SqlExec(db, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3);")
                                      .arg(QString::fromLatin1(table), columns, data)),
                      SQLITE_OK);
        });
    }

    testsupport::ScopedTimeZone zone{"Europe/Rome"};
    testsupport::ScopedLocale locale{"en_GB.UTF-8"};
    platform::ManualClock clock;
    TExportForm* page = nullptr;
    ScriptedChooser* chooser = nullptr;
    TSensor* meter = nullptr;
    TSensor* boiler = nullptr;
    TSensor* tap = nullptr;
    TSensor* annexMeter = nullptr;
};

} // namespace tolvane
