// The page gallery: a small plant without communication threads, its states set on the objects, and every page
// and state of the table below drawn as the main window shows it, along the program's start-up path: the user's
// language has no file, so none is loaded and no texts message is sent. Each picture must be 890 x 640, not blank,
// every text whole; it is drawn again, alike, once the English file is chosen (gallery/after_language_file/). With
// a marked language file loaded at start-up every text shown must come from it; a walk of every form checks both.
#include "tests/tolvane/config/PopupAnswer.h"

#include "tests/support/FormTexts.h"
#include "tests/support/HintChecks.h"  // TesterName
#include "tests/support/PageChecks.h"
#include "tests/support/AskedTexts.h"
#include "tests/tolvane/views/RecordConsumption.h"
#include "tolvane/config/Gateways.h"
#include "tolvane/config/Sensors.h"

#include "platform/Clock.h"
#include "shared/ui/ChartCallout.h"
#include "shared/ui/Controls.h"
#include "shared/ui/ListBox.h"
#include "shared/ui/Tabs.h"
#include "tolvane/field/SystemDb.h"
#include "tolvane/field/TevraInterface.h"
#include "tolvane/forms/Forms.h"
#include "tolvane/panels/Details.h"
#include "tolvane/panels/Maintenc.h"
#include "tolvane/panels/Mnt_Vokra.h"
#include "tolvane/shell/ListPage.h"
#include "tolvane/shell/PanelForm.h"
#include "shared/ui/PagePicture.h"
#include "tolvane/shell/SensorIcons.h"
#include "tolvane/shell/Settings.h"
#include "tolvane/views/Compare.h"
#include "tolvane/views/Export.h"
#include "tolvane/views/Partial.h"
#include "tolvane/views/Summary.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSettings>
#include <QLabel>
#include <QListWidget>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace tolvane;

class GalleryFixture;

// Readable failure messages.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

// A list page built from the kit alone, as the configuration and device pages build theirs: a device list with
// its icons, settings fields of every control kind, and a tab of chart pieces.
class TKitSampleForm : public TListPage {
public:
    explicit TKitSampleForm(TMainForm& mainForm)
        : TListPage(mainForm, QStringLiteral("KitSampleForm"), QStringLiteral("RootSystemConfigStyle"),
                    QStringLiteral("Sensors"), 32)
    {
        HeaderTitleLabel->setText(QStringLiteral("Devices"));
        LeftTitleLabel->setText(QStringLiteral("Devices"));
        RightTitleLabel->setText(QStringLiteral("Settings"));
        const QString label = QStringLiteral("LabelStyle");
        int y = 8;
        const auto row = [&](const char* caption) {
            auto* text = MakeLabel(MainLayout, QString::fromLatin1(caption) + QStringLiteral("Label"), label,
                                   {10, y, 190, 30});
            text->setText(QString::fromLatin1(caption));
            ui::SetFont(text, QStringLiteral("Arial"), 16);
            const QRect field(205, y, 265, 30);
            y += 44;
            return field;
        };
        NameTextBox = MakeControl<ui::TextBox>(MainLayout, QStringLiteral("NameTextBox"), QString(), row("Name"));
        ui::SetFont(NameTextBox, QStringLiteral("Arial"), 16);
        ModelComboBox = MakeControl<ui::StringComboBox>(MainLayout, QStringLiteral("ModelComboBox"), QString(),
                                                        row("Model"));
        ModelComboBox->AddHeading(QStringLiteral("Meters"));
        ModelComboBox->AddItem(QStringLiteral("Meter M1"));
        ModelComboBox->AddHeading(QStringLiteral("Breakers"));
        ModelComboBox->AddItem(QStringLiteral("Breaker B3"));
        AddressSpinBox = MakeControl<ui::SpinBox>(MainLayout, QStringLiteral("AddressSpinBox"), QString(),
                                                  row("Address"));
        AddressSpinBox->setRange(1, 247);
        StartCalendarBox = MakeControl<ui::CalendarBox>(MainLayout, QStringLiteral("StartCalendarBox"), QString(),
                                                        row("Start"));
        StartCalendarBox->setDate(QDate(2026, 12, 1));
        SampleCheckBox = MakeControl<ui::CheckBox>(MainLayout, QStringLiteral("SampleCheckBox"), QString(),
                                                   {205, y, 265, 30});
        SampleCheckBox->setText(QStringLiteral("Sample"));
        y += 44;
        for (int i = 0; i < 2; ++i) {
            auto* radio = new ui::RadioButton(QStringLiteral("phases"), MainLayout);
            PlaceControl(radio, QStringLiteral("Phase%1RadioButton").arg(i + 1), QString(),
                         {205 + 130 * i, y, 125, 30});
            radio->setText(i == 0 ? QStringLiteral("Single phase") : QStringLiteral("Three phase"));
            radio->setChecked(i == 1);
        }
        SaveButton->setText(QStringLiteral("Save"));
        DeleteButton->setText(QStringLiteral("Delete"));

        ChartsTabItem = TabControl->AddTab(QStringLiteral("ChartsTabItem"), QString(), QStringLiteral("ChartsLayout"),
                                           QStringLiteral("TabItemHiddenStyle"));
        ui::TabLayout* charts = ChartsTabItem->ItemLayout();
        const double values[] = {120, 340, 90, 410, 260, 0, 180};
        for (int i = 0; i < 7; ++i) {
            auto* bar = MakeControl<ui::ProgressBar>(charts, QStringLiteral("Bar%1").arg(i), QString(),
                                                     {20 + i * 34, 40, 24, 200});
            bar->setOrientation(Qt::Vertical);
            bar->SetMax(410);
            bar->SetValue(values[i]);
        }
        const double split[] = {-90, 60, 200, 270};
        for (int i = 0; i < 3; ++i) {
            auto* slice = MakeControl<ui::PieSlice>(charts, QStringLiteral("Slice%1").arg(i),
                                                    QStringLiteral("PieSlice%1Style").arg(i), {290, 40, 160, 160});
            slice->SetAngles(split[i], split[i + 1]);
            const char* const colours[] = {"#5bc0de", "#f0ad4e", "#7fd67f"};
            slice->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(colours[i])));
        }
        auto* callout = MakeControl<ui::CalloutPanel>(charts, QStringLiteral("HintCallout"), QString(),
                                                      {60, 260, 200, 70});
        callout->SetCallout(16, 12, -40);
        auto* calloutText = MakeLabel(callout, QStringLiteral("HintCalloutLabel"), QString(), {8, 4, 184, 50},
                                      Qt::AlignCenter);
        calloutText->setText(QStringLiteral("March 2026\n1.25 MWh - 187.50 €"));
        calloutText->setStyleSheet(QStringLiteral("color: #0e1d2b;"));
    }

    ui::TextBox* NameTextBox = nullptr;
    ui::StringComboBox* ModelComboBox = nullptr;
    ui::SpinBox* AddressSpinBox = nullptr;
    ui::CalendarBox* StartCalendarBox = nullptr;
    ui::CheckBox* SampleCheckBox = nullptr;
    ui::TabItem* ChartsTabItem = nullptr;

    void ListBoxChange(ui::ListBoxItem* item) override
    {
        const auto* device = item ? ui::TagObject<const TSensor>(item) : nullptr;
        if (!device && ListBox->Count() > 0)
            return;
        NameTextBox->setText(device ? device->name : QString());
        AddressSpinBox->SetValue(device ? device->unitId : 0);
        ModelComboBox->SetItemIndex(device ? (device->model == TPlant::kBreakerModel ? 3 : 1) : -1);
        for (QWidget* field : {static_cast<QWidget*>(NameTextBox), static_cast<QWidget*>(ModelComboBox),
                               static_cast<QWidget*>(AddressSpinBox), static_cast<QWidget*>(StartCalendarBox)})
            field->setEnabled(device != nullptr);
        DeleteButton->setEnabled(device != nullptr);
        SaveButton->setEnabled(false);
    }
};

struct TEntry {
    const char* name;
    // Brings the page into the state to draw; returns the page.
    std::function<TPage*(GalleryFixture&)> prepare;
    // Opens a pop-up over the page, drawn into the picture where it stands; none for most entries.
    std::function<void(TMainForm&)> popup = {};
};

} // namespace

// The program as an installation starts it: the forms made in the program's order; the test then chooses the
// user's language as the start-up does (StartUp). Beside the program lies the shipped English file, and with
// markedLanguage a German one whose every text is marked; the user is Italian, or German with markedLanguage.
class GalleryFixture : public ShellFixture {
protected:
    static constexpr uint16_t kItalian = 0x0410;
    static constexpr uint16_t kGerman = 0x0407;

    explicit GalleryFixture(bool markedLanguage = false) : m_markedLanguage(markedLanguage) {}

    void SetUp() override
    {
        SetUpProfile();
        ASSERT_TRUE(QFile::copy(EnglishFile(), path("lang") + QStringLiteral("/tolvane.ENG.lng")));
        if (m_markedLanguage) {
            ASSERT_TRUE(WriteMarkedLanguageFile(EnglishFile(), path("lang") + QStringLiteral("/tolvane.DEU.lng"),
                                                QStringLiteral("Deutsch"), kGerman));
        }
        QSettings user(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Software/TestCo"),
                       QStringLiteral("Tolvane"));
        user.setValue(QStringLiteral("LanguageId"), m_markedLanguage ? kGerman : kItalian);
        user.sync();
        CreateContext();
        ASSERT_EQ(ui::ApplyPageStyleBesideExecutable(QStringLiteral("TolvaneR")), QString());
        OpenDatabase();
        QString error;
        ASSERT_TRUE(LoadSettings(*app, error)) << error.toStdString();
        mainForm = std::make_unique<TMainForm>(*app, *uiTexts);
        forms = ::CreateForms(*mainForm, [this] { return app->Config.productName; });
        menu = forms.menu;
        login = forms.login;
        logout = forms.logout;
        kit = CreateForm<TKitSampleForm>(*mainForm);
        TPlant::LoadModelsLinkedToForms(QStringLiteral("100;100;Orvu 7 Vokra I/O;Orvu7VokraIO;Vokra;Vokra;-1;0;0;1;0\n"
                                                       "103;103;Rilm 30;Rilm30;Vokra;;-1;0;0;1;0\n"
                                                       "50;50;Module set;Tevra;Std;;0;0;0;1;2\n"));
        ASSERT_NE(app->Users.Login(QStringLiteral("11111")), nullptr);
        BuildPlant();
    }

    void TearDown() override
    {
        qApp->setStyleSheet(QString());
        TConsumption::SetUnitCosts(0, 0, 0);
        mainForm.reset();
        forms = TForms();
        ShellFixture::TearDown();
    }

    // Two gateways, one connected and one not, with a breaker in each state and meters.
    void BuildPlant()
    {
        TGateway* main = Plant().Gateway(QStringLiteral("Main switchboard"), QStringLiteral("Ground floor"));
        TGateway* annex = Plant().Gateway(QStringLiteral("Annex"));
        main->commState = 1;
        annex->commState = 2;
        const char* const names[] = {"Incomer Q1", "Lighting Q2", "Heat pump Q3", "Sockets Q4"};
        for (int i = 0; i < 4; ++i) {
            TSensor* breaker = Plant().Device(main, QString::fromLatin1(names[i]), TPlant::kBreakerModel, i + 1);
            breaker->commState = 1;
            breaker->configState = i == 3 ? 2 : 1;
            breaker->GetVariable(QStringLiteral("State"))->SetInt(i % 3);
            devices.push_back(breaker);
        }
        TSensor* meter = Plant().Device(main, QStringLiteral("Energy meter"), TPlant::kMeterModel, 10);
        meter->commState = 0; // not read yet: no icon
        devices.push_back(meter);
        main->SetEqSensorId(meter->id, false);
        TSensor* remote = Plant().Device(annex, QStringLiteral("Annex meter"), TPlant::kMeterModel, 1);
        devices.push_back(remote);
        TSensor* off = Plant().Device(main, QStringLiteral("Spare feeder"), TPlant::kMeterModel, 11);
        off->sampled = false;
        devices.push_back(off);
    }

public:
    static QString EnglishFile()
    {
        return qEnvironmentVariable("SUITE_SOURCE_DIR") + QStringLiteral("/resources/languages/Tolvane.ENG.lng");
    }

    // The kit page listing the plant's devices in name order, their icons set.
    TPage* KitWithDevices()
    {
        mainForm->ShowPage(kit->vgScene);
        kit->FillList([this] {
            for (TSensor* device : devices) {
                auto* item = new ui::ListBoxItem(kit->ListBox);
                item->SetStyleName(QStringLiteral("ListItemSensorStyle"));
                ui::SetTagObject(item, device);
                item->SetBinding(QStringLiteral("name"), device->name);
                item->SetBinding(QStringLiteral("auxtext"), device->AddressText());
                item->SetBinding(QStringLiteral("load"), device->gateway->name);
                UpdateSensorIcons(*item);
                PlaceByName<TSensor>(item);
            }
        });
        return kit;
    }

    // A classification page shown with a few panel boards and groups, the last one of each disabled, or empty.
    TListPage* Classifiers(const char* formName, bool withItems)
    {
        if (withItems) {
            Plant().Rack(QStringLiteral("Main switchboard"), QStringLiteral("Ground floor, room 0.12"));
            Plant().Rack(QStringLiteral("Annex board"), QStringLiteral("Workshop"));
            TRack* old = Plant().Rack(QStringLiteral("Old board"), QStringLiteral("Removed in 2025"));
            TRack rack(*old);
            rack.visible = false;
            EXPECT_EQ(app->Racks.Update(old, rack, app->SystemDb), QString());
            Plant().Group(QStringLiteral("Offices"), QStringLiteral("First and second floor"));
            Plant().Group(QStringLiteral("Production"), QStringLiteral("Hall A"));
            TMeasureGroup* spare = Plant().Group(QStringLiteral("Spare"));
            TMeasureGroup group(*spare);
            group.visible = false;
            EXPECT_EQ(app->MeasureGroups.Update(spare, group, app->SystemDb), QString());
            for (const char* name : {"Pumps", "Compressors"}) {
                auto load = std::make_unique<TLoad>(QString::fromLatin1(name), -1);
                EXPECT_EQ(app->Loads.Insert(load, app->SystemDb), QString());
            }
            TLoad* ventilation = app->Loads.FindById(4);
            TLoad off(*ventilation);
            off.visible = false;
            EXPECT_EQ(app->Loads.Update(ventilation, off, app->SystemDb), QString());
        }
        auto* page = qobject_cast<TListPage*>(FindForm(QString::fromLatin1(formName)));
        mainForm->ShowPage(page->vgScene);
        return page;
    }

    // The export page opened from the menu on a tab, a few devices checked.
    TPage* Export(int tab)
    {
        auto* page = qobject_cast<TExportForm*>(FindForm(QStringLiteral("ExportForm")));
        mainForm->ShowMainMenu();
        (tab == 0 ? menu->DataDownloadButton : menu->ReportsButton)->click();
        for (int i = 0; i < page->ListBox->Count(); i += 2)
            page->ListBox->ItemAt(i)->SetChecked(true);
        return page;
    }

    // A module set on the first device's gateway, identified with the modules of codes behind its interface, in
    // communication, with the binary values given.
    TSensorTevra* ModuleSet(const char* name, uint8_t unit, std::initializer_list<uint16_t> codes,
                            std::initializer_list<std::pair<const char*, bool>> values)
    {
        auto* set = dynamic_cast<TSensorTevra*>(Plant().Device(devices[0]->gateway, QString::fromLatin1(name), 50, unit));
        std::vector<uint8_t> config = {0, 0, 1, 1, 0x40, 0, 0, 0};
        for (uint16_t code : codes)
            config.insert(config.end(), {0, 0, unit, 1, uint8_t(code >> 8), uint8_t(code & 0xFF), 0, 0});
        EXPECT_EQ(set->CheckSet(config.data(), int(config.size())), 1);
        set->commState = 1;
        for (const auto& [variable, on] : values)
            set->GetVariable(QString::fromLatin1(variable))->SetBool(on);
        return set;
    }

    // The detail page showing a breaker with live protection values, or a module set with every state module, on
    // the tab given.
    TPage* Details(bool moduleSet, const char* tabItem)
    {
        auto* page = qobject_cast<TViewDetailsForm*>(FindForm(QStringLiteral("ViewDetailsForm")));
        TSensor* shown = devices[0];
        if (moduleSet) {
            if (!SensorModels.FindDeviceModel(50))
                SensorModels.Load(QStringLiteral("50;50;Module set;Tevra;Std;;0;0;0;1;2\n"), 0);
            // A breaker state, position, spring, contactor and generic input module.
            shown = ModuleSet("Modules Q9", 20, {0x4202, 0x4203, 0x420C, 0x4208},
                              {{"Closed", true}, {"Inserted", true}, {"Charged", true}, {"Ready to close", true}});
        } else {
            SetBreakerValues(shown);
        }
        mainForm->ShowPage(page->vgScene);
        SelectDevice(page->ListBox, shown);
        auto* item = page->findChild<ui::TabItem*>(QString::fromLatin1(tabItem));
        ui::SelectLeafTab(item);
        return page;
    }

    // Selects the list entry of device, as a click would.
    static void SelectDevice(ui::ListBox* list, const TSensor* device)
    {
        for (int i = 0; i < list->Count(); ++i)
            if (ui::TagObject<TSensor>(list->ItemAt(i)) == device)
                list->SetItemIndex(i);
    }

    // A breaker with its currents near the overload threshold, a prealarm, a last trip and its counters.
    static void SetBreakerValues(TSensor* breaker)
    {
        const std::pair<const char*, double> values[] = {
            {"Inom", 100}, {"Overl Th", 80}, {"I1", 85}, {"I2", 70}, {"I3", 75}, {"IN", 12}, {"Temp", 41},
            {"pAlarm O", 1}, {"Alarm O", 0}, {"pAlarm Id", 0}, {"Alarm Id", 0}, {"Alarm T", 0},
            {"Trip Type", 1}, {"Trip D2", 1200}, {"Trips O", 3}, {"Trips Sc", 1}, {"Trips Gf", 0},
            {"Trips I", 0}, {"Trips T", 0}, {"Overl T", 4000}, {"ShCi Th", 800}, {"ShCi T", 100},
            {"Ea+", 12345}, {"State", 1}};
        for (const auto& [name, value] : values) {
            TVariable* v = breaker->GetVariable(QString::fromLatin1(name), true);
            if (v && v->def->valueType == vtDouble)
                v->SetFloat(value);
            else if (v)
                v->SetInt(int32_t(value));
        }
    }

    // The maintenance page with the standard panel on the leaf given: a module set's breaker with its commands,
    // a module set's inputs and output switches, a meter's energy counters or a breaker's protection state.
    TPage* MaintenanceStd(const char* leaf)
    {
        auto* page = qobject_cast<TMaintenanceForm*>(FindForm(QStringLiteral("MaintenanceForm")));
        const QByteArray which(leaf);
        TSensor* shown = devices[0];
        if (which == "StateBreakerTabItem") {
            // A breaker state and a breaker command module.
            shown = ModuleSet("Modules Q9", 20, {0x4202, 0x420B}, {{"Closed", true}});
        } else if (which == "StateGenericTabItem") {
            // A generic inputs and a generic outputs module.
            shown = ModuleSet("Modules Q8", 21, {0x4201, 0x420A},
                              {{"Input 1", true}, {"Input 2", false}, {"Input 3", false}, {"Output 1", true},
                               {"Output 2", false}});
        } else if (which == "MeasureEnergyTabItem") {
            shown = devices[4];
            const std::pair<const char*, double> values[] = {{"Ea+", 1284637}, {"Ea-", 2310}, {"Er+", 412958},
                                                             {"Er-", 1877}};
            for (const auto& [name, value] : values)
                if (TVariable* v = shown->GetVariable(QString::fromLatin1(name)))
                    v->SetUInt(uint32_t(value));
        } else {
            SetBreakerValues(shown);
        }
        mainForm->ShowPage(page->vgScene);
        SelectDevice(page->ListBox, shown);
        auto* panel = qobject_cast<TPanelForm*>(FindForm(QStringLiteral("MaintenanceStdForm")));
        ui::SelectLeafTab(panel->MainLayout->findChild<ui::TabItem*>(QString::fromLatin1(leaf)));
        return page;
    }

    // The detail page showing a three-phase meter with live measures, harmonic rates and two days of recorded
    // consumption, on the tab given.
    TPage* Meter(const char* tabItem)
    {
        platform::ManualClock clock;
        platform::ScopedClock scoped(clock);
        clock.setUtcNow(QDateTime(QDate(2026, 3, 15), QTime(14, 7, 30), Qt::LocalTime).toUTC());
        if (!SensorModels.FindDeviceModel(913))
            SensorModels.Load(QStringLiteral("913;2;Three-phase meter;Kelm40;;;0;0;0;1;0\n"), 0);
        TSensor* meter = Plant().Device(devices[0]->gateway, QStringLiteral("Meter M4"), 913, 21);
        meter->isEqSensor.store(true);
        meter->eqResult.store(1);
        meter->commState = 1;
        const std::pair<const char*, double> values[] = {
            {"P", 41.37}, {"P1", 13.2}, {"P2", 14.05}, {"P3", 14.12}, {"avg P+", 38.6}, {"max P+", 52.9},
            {"Q", 8.4}, {"Q1", 2.7}, {"Q2", 2.9}, {"Q3", 2.8}, {"S", 42.25}, {"PF", 0.98}, {"PF1", 0.97},
            {"PF2", 0.98}, {"PF3", 0.99}, {"U12", 401.2}, {"U23", 399.8}, {"U31", 402.4}, {"V1", 231.1},
            {"V2", 230.4}, {"V3", 232.0}, {"I1", 57.3}, {"I2", 61.0}, {"I3", 60.2}, {"IN", 4.1}, {"f", 50.01},
            {"THD U12", 2.1}, {"THD U23", 2.3}, {"THD U31", 2.2}, {"THD I1", 8.4}, {"THD I2", 9.1}, {"THD I3", 7.8}};
        for (const auto& [name, value] : values)
            if (TVariable* v = meter->GetVariable(QString::fromLatin1(name)))
                v->SetFloat(value);
        const char* series[] = {"U12", "U23", "U31", "V1", "V2", "V3", "I1", "I2", "I3", "IN"};
        for (int s = 0; s < 10; ++s)
            for (int order = 3; order <= 25; order += 2)
                if (TVariable* v = meter->GetVariable(QStringLiteral("H %1 r%2").arg(QLatin1String(series[s])).arg(order))) {
                    v->SetFloat((s % 3 + 1) * 6.0 / order + (s >= 6 ? 4.0 / order : 0.0));
                    v->seen.store(true);
                }
        std::vector<TRecordedQuarter> amounts;
        for (int day = 1; day <= 15; ++day)
            for (int h = 0; h < 24; ++h) {
                const QDateTime at(QDate(2026, 3, day), QTime(h, 0), Qt::LocalTime);
                if (at < clock.localNow())
                    amounts.push_back({at, cfSensors, meter->id, 0, 8.0 + (h >= 7 && h < 19 ? 20.0 + h % 5 : 0.0)});
            }
        for (int month = 1; month <= 12; ++month)
            amounts.push_back({QDateTime(QDate(2025, month, 10), QTime(9, 0), Qt::LocalTime), cfSensors, meter->id, 0,
                               9000.0 + 800.0 * ((month * 5) % 7)});
        for (int day = 1; day <= 28; ++day)
            amounts.push_back({QDateTime(QDate(2026, 2, day), QTime(9, 0), Qt::LocalTime), cfSensors, meter->id, 0,
                               320.0 + 15.0 * (day % 6)});
        RecordConsumption(app->Config.workDir, amounts);

        auto* page = qobject_cast<TViewDetailsForm*>(FindForm(QStringLiteral("ViewDetailsForm")));
        mainForm->ShowPage(page->vgScene);
        SelectDevice(page->ListBox, meter);
        ui::SelectLeafTab(page->findChild<ui::TabItem*>(QString::fromLatin1(tabItem)));
        page->MeasuresUpdateTimerTimer();
        page->EnergyUpdateTimerTimer();
        return page;
    }

    // The maintenance page with an I/O module (some inputs and outputs on, the first output normally closed
    // and blinking) or a transfer switch, on the panel's tab given.
    TPage* Maintenance(bool transferSwitch, const char* tabItem)
    {
        auto* page = qobject_cast<TMaintenanceForm*>(FindForm(QStringLiteral("MaintenanceForm")));
        TGateway* gateway = devices[0]->gateway;
        TSensor* shown = nullptr;
        const auto set = [&shown](const char* name, double value) {
            TVariable* v = shown->GetVariable(QString::fromLatin1(name), true);
            if (v && v->def->valueType == vtDouble)
                v->SetFloat(value);
            else if (v)
                v->SetUInt(uint32_t(value));
        };
        if (transferSwitch) {
            shown = Plant().Device(gateway, QStringLiteral("Transfer switch"), 103, 31);
            const std::pair<const char*, double> values[] = {
                {"U12 P", 401.2}, {"U23 P", 399.8}, {"U31 P", 400.5}, {"U12 S", 0}, {"U23 S", 0}, {"U31 S", 0},
                {"V1 P", 231.4}, {"V2 P", 230.9}, {"V3 P", 231.1}, {"V1 S", 0}, {"V2 S", 0}, {"V3 S", 0},
                {"f P", 50.01}, {"f S", 0}, {"T in P", 302400}, {"T in S", 0}, {"T out P", 0}, {"T out S", 18189},
                {"Vbatt", 12.6}, {"min TrTh", 80}, {"max TrTh", 115}, {"min ResTh", 85}, {"max ResTh", 110},
                {"Mode Rd", 4}};
            for (const auto& [name, value] : values)
                set(name, value);
        } else {
            shown = Plant().Device(gateway, QStringLiteral("I/O module"), 100, 30);
            shown->SetAuxData(QStringLiteral("DI1 tag"), QStringLiteral("Door contact"));
            shown->SetAuxData(QStringLiteral("DO1 tag"), QStringLiteral("Siren"));
            const std::pair<const char*, double> values[] = {
                {"DIG1", 0x0105}, {"DIG2", 0x01}, {"DOG1", 0x05}, {"AI1", 57}, {"AI2", 12}, {"AI3", 0}, {"AI4", 100},
                {"DO1 Cfg", 0x6000 | 30}, {"DO2 Cfg", 0}, {"DO3 Cfg", 0}, {"DO4 Cfg", 0}, {"DO5 Cfg", 0},
                {"DO6 Cfg", 0}, {"DI1 Cfg", 2}};
            for (const auto& [name, value] : values)
                set(name, value);
        }
        mainForm->ShowPage(page->vgScene);
        SelectDevice(page->ListBox, shown);
        auto* panel = qobject_cast<TMaintenanceVokraForm*>(FindForm(QStringLiteral("MaintenanceVokraForm")));
        ui::SelectLeafTab(panel->MainLayout->findChild<ui::TabItem*>(QString::fromLatin1(tabItem)));
        if (!transferSwitch && QByteArray(tabItem) == "IoConfigTabItem")
        {
            panel->IoConfigListBox->setCurrentRow(24);
            panel->IoConfigListBox->scrollToItem(panel->IoConfigListBox->currentItem());
        }
        return page;
    }

    // The grand total on 15 March 2026 of a plant with eleven electric loads, gas and water recorded over two years
    // and a gas meter; on the Overall tab, or with the hint callout of a bar shown.
    TPage* Summary(bool overall, bool callout = false)
    {
        platform::ManualClock clock;
        platform::ScopedClock scoped(clock);
        RecordViewsPlant(clock);
        auto* page = qobject_cast<TViewSummaryForm*>(FindForm(QStringLiteral("ViewSummaryForm")));
        mainForm->ShowPage(page->vgScene);
        if (overall)
            page->OverallButton->click();
        if (callout) {
            page->ChartBarsMouseEnter(page->chartBars[10][1]);
            page->ChartCalloutTimerTimer();
        }
        return page;
    }

    // The partial view of the same plant, on a load alone or within a group, with a bar's callout shown.
    TPage* Partial(const char* load, const char* group)
    {
        platform::ManualClock clock;
        platform::ScopedClock scoped(clock);
        RecordViewsPlant(clock);
        auto* page = qobject_cast<TViewPartialForm*>(FindForm(QStringLiteral("ViewPartialForm")));
        mainForm->ShowPage(page->vgScene);
        for (int i = 0; i < page->ListBox->Count(); ++i)
            if (page->ListBox->ItemAt(i)->Binding(QStringLiteral("name")) == QString::fromLatin1(load))
                page->ListBox->SetItemIndex(i);
        if (group)
            page->FilterComboBox->SetItemIndex(page->FilterComboBox->findText(QString::fromLatin1(group)));
        page->ChartBarsMouseEnter(page->monthBars[13][0]);
        page->ChartCalloutTimerTimer();
        return page;
    }

    // The comparison view of the same plant: a meter against another, or against a group, by day in detail.
    TPage* Compare(bool details, const char* second)
    {
        platform::ManualClock clock;
        platform::ScopedClock scoped(clock);
        RecordViewsPlant(clock);
        auto* page = qobject_cast<TViewCompareForm*>(FindForm(QStringLiteral("ViewCompareForm")));
        mainForm->ShowPage(page->vgScene);
        if (details)
            page->DetailsButton->click();
        const int entry = page->SelectionComboBoxes[1]->findText(QString::fromLatin1(second));
        page->SelectionComboBoxes[1]->SetItemIndex(entry);
        return page;
    }

    // Renames the load as the tester did, its old name first.
    TLoad* GiveLongName(const char* load, bool blanks)
    {
        TLoad* kept = app->Loads.FindByName(QString::fromLatin1(load));
        TLoad renamed(*kept);
        renamed.name = TesterName(blanks, renamed.name + u' ');
        EXPECT_EQ(app->Loads.Update(kept, renamed, app->SystemDb), QString());
        return kept;
    }

    // The views' plant with the tester's names: the grand total with the callout of a bar of 300 characters, the
    // partial view of a load of 60 within a group of 60, the comparison of that load with that group.
    TPage* LongNames(const char* view)
    {
        platform::ManualClock clock;
        platform::ScopedClock scoped(clock);
        RecordViewsPlant(clock);
        const TLoad* pumps = GiveLongName("Pumps", true);
        GiveLongName("Server room", false);
        TMeasureGroup* offices = app->MeasureGroups.FindByName(QStringLiteral("Offices"));
        TMeasureGroup renamed(*offices);
        renamed.name = TesterName(true, renamed.name + u' ');
        EXPECT_EQ(app->MeasureGroups.Update(offices, renamed, app->SystemDb), QString());
        if (qstrcmp(view, "summary") == 0) {
            auto* page = qobject_cast<TViewSummaryForm*>(FindForm(QStringLiteral("ViewSummaryForm")));
            mainForm->ShowPage(page->vgScene);
            page->ChartBarsMouseEnter(page->chartBars[9][0]);
            page->ChartCalloutTimerTimer();
            return page;
        }
        if (qstrcmp(view, "partial") == 0) {
            auto* page = qobject_cast<TViewPartialForm*>(FindForm(QStringLiteral("ViewPartialForm")));
            mainForm->ShowPage(page->vgScene);
            for (int i = 0; i < page->ListBox->Count(); ++i)
                if (ui::TagObject<const TLoad>(page->ListBox->ItemAt(i)) == pumps)
                    page->ListBox->SetItemIndex(i);
            page->FilterComboBox->SetItemIndex(page->FilterComboBox->findText(offices->name));
            return page;
        }
        auto* page = qobject_cast<TViewCompareForm*>(FindForm(QStringLiteral("ViewCompareForm")));
        mainForm->ShowPage(page->vgScene);
        page->SelectionComboBoxes[0]->SetItemIndex(page->SelectionComboBoxes[0]->findText(pumps->name));
        page->SelectionComboBoxes[1]->SetItemIndex(page->SelectionComboBoxes[1]->findText(offices->name));
        return page;
    }

    // The data download's loads, two of them with the tester's names.
    TPage* ExportLongNames()
    {
        auto* page = qobject_cast<TExportForm*>(Export(0));
        Classifiers("LoadsForm", true);
        GiveLongName("Pumps", true);
        GiveLongName("Compressors", false);
        Export(0);
        page->FilterComboBox->SetItemIndex(TExportForm::fiLoads);
        return page;
    }

    void RecordViewsPlant(platform::ManualClock& clock)
    {
        clock.setUtcNow(QDateTime(QDate(2026, 3, 15), QTime(10, 7, 30), Qt::LocalTime).toUTC());
        for (const char* name : {"Pumps", "Compressors", "Lifts", "Server room", "Kitchen"}) {
            auto load = std::make_unique<TLoad>(QString::fromLatin1(name), -1);
            EXPECT_EQ(app->Loads.Insert(load, app->SystemDb), QString());
        }
        std::vector<TRecordedQuarter> amounts;
        const auto at = [](int y, int mo, int d, int h) { return QDateTime(QDate(y, mo, d), QTime(h, 0), Qt::LocalTime); };
        for (int i = 0; i < app->Loads.Count(); ++i) {
            const TLoad* load = app->Loads.Get(i);
            const double size = LoadMeasureType(load->id) == 0 ? 20.0 + (i * 37) % 90 : 3.0 + i % 4;
            for (int h = 0; h < 10; ++h)
                amounts.push_back({at(2026, 3, 15, h), cfLoads, load->id, -1, size * (1 + (h * 7 + i) % 5) / 4});
            for (int h = 0; h < 24; ++h)
                amounts.push_back({at(2026, 3, 14, h), cfLoads, load->id, -1, size * (1 + (h * 3 + i) % 6) / 4});
            for (int d = 1; d <= 15; ++d)
                amounts.push_back({at(2026, 3, d, 9), cfLoads, load->id, -1, size * (4 + (d * 5 + i) % 7)});
            amounts.push_back({at(2026, 2, 12, 9), cfLoads, load->id, -1, size * 30});
            amounts.push_back({at(2026, 1, 20, 9), cfLoads, load->id, -1, size * 40});
            amounts.push_back({at(2025, 6, 20, 9), cfLoads, load->id, -1, size * 300});
        }
        for (size_t d = 0; d < devices.size(); ++d)
            for (int h = 0; h < 24; ++h) {
                const double size = 4.0 + double((d * 5) % 9);
                amounts.push_back({at(2026, 3, 15, h % 10), cfSensors, devices[d]->id, -1, size * (1 + (h + int(d)) % 4)});
                amounts.push_back({at(2026, 3, 14, h), cfSensors, devices[d]->id, -1, size * (1 + (h * 2 + int(d)) % 5)});
            }
        RecordConsumption(app->Config.workDir, amounts);
        app->Settings.currencySymbol = QStringLiteral("€");
        app->Settings.kWhCost = 0.24;
        app->Settings.gasCost = 0.95;
        app->Settings.waterCost = 2.1;
        app->Settings.gasKWhPerM3 = 10.6;
        TConsumption::SetUnitCosts(app->Settings.kWhCost, app->Settings.gasCost, app->Settings.waterCost);
        if (!SensorModels.FindDeviceModel(9102))
            SensorModels.Load(QStringLiteral("9102;1;Gas meter;GM;Std;;1;0;0;1;0\n"), 0);
        Plant().Device(devices.front()->gateway, QStringLiteral("Gas meter"), 9102, 20);
        TMeasureGroup* offices = Plant().Group(QStringLiteral("Offices"));
        std::vector<TRecordedQuarter> shares;
        for (const TRecordedQuarter& a : amounts)
            if (a.id == 1)
                shares.push_back({a.quarter, cfGroups, offices->id, 1, a.amount / 3});
        RecordConsumption(app->Config.workDir, shares);
    }

    // The gateways page as the menu opens it, on the gateway named.
    TGatewaysForm* Gateways(const char* selected)
    {
        auto* page = qobject_cast<TGatewaysForm*>(FindForm(QStringLiteral("GatewaysForm")));
        page->ReloadPage();
        mainForm->ShowPage(page->vgScene);
        for (int i = 0; i < page->ListBox->Count(); ++i)
            if (page->ListBox->ItemAt(i)->Binding(QStringLiteral("name")) == QString::fromLatin1(selected))
                page->ListBox->SetItemIndex(i);
        return page;
    }

    // The annex gateway keeping its own history, its published list read with one warning of each kind shown
    // (a pop-up, which would mean the read failed, is closed and fails the entry).
    TPage* GatewaysImport()
    {
        TGateway* annex = app->Gateways.FindByName(QStringLiteral("Annex"));
        annex->flags |= 1u;
        const auto device = [](int id, int type, const char* name) {
            return QByteArray("<device id=\"") + QByteArray::number(id) + "\" type=\"" + QByteArray::number(type)
                + "\" name=\"" + name + "\" address=\"" + QByteArray::number(id)
                + "\" position=\"0\" log=\"0\" supply=\"upstream\"/>";
        };
        Plant().Web(annex).setReply("/settings/general.xml", 200,
                                    "<gateway><devices>" + device(1, 1, "Chiller") + device(2, 1, "")
                                        + device(3, 1, "Incomer Q1") + device(4, 77, "Boiler")
                                        + "</devices></gateway>");
        TGatewaysForm* page = Gateways("Annex");
        page->deviceListPort = Plant().Web(annex).port();
        EXPECT_EQ(Answered([page] { page->CommTestButton->click(); }), QString());
        EXPECT_EQ(page->TabControl->ItemIndex(), 1);
        return page;
    }

    // The devices page of the main switchboard, with an I/O module besides its breakers and meters.
    TSensorsForm* Devices()
    {
        TGateway* main = app->Gateways.FindByName(QStringLiteral("Main switchboard"));
        Plant().Device(main, QStringLiteral("I/O module"), 100, 20);
        auto* page = qobject_cast<TSensorsForm*>(FindForm(QStringLiteral("SensorsForm")));
        page->SetGateway(main);
        mainForm->ShowPage(page->vgScene);
        return page;
    }

    // Each running timer of the page (and of the panels it shows) fires once, as it would within seconds.
    static void RunTimersOnce(TPage* page)
    {
        for (QWidget* form : Forms()) {
            auto* panel = qobject_cast<TPanelForm*>(form);
            if (form != page && !(panel && page->isAncestorOf(panel->MainLayout)))
                continue;
            for (QTimer* timer : form->findChildren<QTimer*>())
                if (timer->isActive())
                    QMetaObject::invokeMethod(timer, "timeout");
        }
    }

    // The start-up's choice of the user's language.
    void StartUp() { ASSERT_TRUE(mainForm->LoadLanguage()); }

    // Controls whose texts do not come from the language file: design texts kept in every language (the login
    // keypad's OK, the detail page's Position tab, the wait window's Cancel, the I/O and transfer-switch panel) and
    // the model table's names.
    QSet<const QWidget*> NotFromLanguageFile() const
    {
        const auto control = [](const char* form, const char* name) {
            return FindForm(QString::fromLatin1(form))->findChild<QWidget*>(QString::fromLatin1(name));
        };
        QSet<const QWidget*> kept{login->OkButton, control("ViewDetailsForm", "StatePositionTabItem"),
                                  control("WaitForm", "CancelButton"), control("SensorsForm", "ModelComboBox")};
        if (auto* panel = qobject_cast<TPanelForm*>(FindForm(QStringLiteral("MaintenanceVokraForm"))))
            kept.insert(panel->MainLayout);
        return kept;
    }

    // Every text the forms ask for while they are made, load their texts and draw this entry.
    AskedTexts asked;
    std::vector<TSensor*> devices;
    TForms forms;
    TKitSampleForm* kit = nullptr;

private:
    bool m_markedLanguage;
};

namespace {

TPage* Form(const char* name) { return qobject_cast<TPage*>(FindForm(QString::fromLatin1(name))); }

TPage* MenuOnTab(int tab)
{
    auto* menu = qobject_cast<TMenuForm*>(Form("MenuForm"));
    menu->MainForm().ShowMainMenu();
    menu->TabControl->SetTabIndex(tab);
    return menu;
}

// As the menu opens it.
TPage* SettingsOnTab(int tab)
{
    auto* settings = qobject_cast<TSettingsForm*>(Form("SettingsForm"));
    settings->SelectTab(tab, false);
    settings->MainForm().ShowPage(settings->vgScene);
    return settings;
}

const TEntry kEntries[] = {
    {"login", [](GalleryFixture&) -> TPage* { return Form("LoginForm"); }},
    {"menu_main", [](GalleryFixture&) -> TPage* { return MenuOnTab(0); }},
    {"menu_software", [](GalleryFixture&) -> TPage* { return MenuOnTab(1); }},
    {"menu_system", [](GalleryFixture&) -> TPage* { return MenuOnTab(2); }},
    {"menu_loads_groups_racks", [](GalleryFixture&) -> TPage* { return MenuOnTab(3); }},
    {"menu_view", [](GalleryFixture&) -> TPage* { return MenuOnTab(4); }},
    {"menu_export", [](GalleryFixture&) -> TPage* { return MenuOnTab(5); }},
    {"logout", [](GalleryFixture&) -> TPage* { return Form("LogoutForm"); }},
    {"settings_bill", [](GalleryFixture&) -> TPage* { return SettingsOnTab(TSettingsForm::tabBill); }},
    {"settings_language", [](GalleryFixture&) -> TPage* { return SettingsOnTab(TSettingsForm::tabSwInfo); }},
    {"settings_csv", [](GalleryFixture&) -> TPage* { return SettingsOnTab(TSettingsForm::tabCsvOptions); }},
    {"settings_users", [](GalleryFixture&) -> TPage* { return SettingsOnTab(TSettingsForm::tabUsers); }},
    {"settings_backup", [](GalleryFixture&) -> TPage* { return SettingsOnTab(TSettingsForm::tabBackup); }},
    {"kit_devices_and_icons",
     [](GalleryFixture& g) -> TPage* {
         TPage* page = g.KitWithDevices();
         page->ShowHintLine(QStringLiteral("Device configuration saved."), true);
         SendToAllForms(kTopIconsMessage, 0, 1);
         SendToAllForms(kTopIconsMessage, 1, 1);
         return page;
     }},
    {"kit_empty_list",
     [](GalleryFixture& g) -> TPage* {
         g.kit->FillList([] {});
         return g.kit;
     }},
    {"kit_charts",
     [](GalleryFixture& g) -> TPage* {
         TPage* page = g.KitWithDevices();
         g.kit->TabControl->SetActiveItem(g.kit->ChartsTabItem);
         return page;
     }},
    {"racks", [](GalleryFixture& g) -> TPage* { return g.Classifiers("RacksForm", true); }},
    {"racks_delete_tab",
     [](GalleryFixture& g) -> TPage* {
         TListPage* page = g.Classifiers("RacksForm", true);
         page->DeleteButton->click();
         return page;
     }},
    {"racks_empty", [](GalleryFixture& g) -> TPage* { return g.Classifiers("RacksForm", false); }},
    {"loads", [](GalleryFixture& g) -> TPage* { return g.Classifiers("LoadsForm", true); }},
    {"loads_custom_delete_tab",
     [](GalleryFixture& g) -> TPage* {
         TListPage* page = g.Classifiers("LoadsForm", true);
         page->ListBox->SetItemIndex(page->ListBox->Count() - 1);
         page->DeleteButton->click();
         return page;
     }},
    {"loads_standard_delete_tab",
     [](GalleryFixture& g) -> TPage* {
         TListPage* page = g.Classifiers("LoadsForm", true);
         page->DeleteButton->click();
         return page;
     }},
    {"groups", [](GalleryFixture& g) -> TPage* { return g.Classifiers("GroupsForm", true); }},
    {"groups_delete_tab",
     [](GalleryFixture& g) -> TPage* {
         TListPage* page = g.Classifiers("GroupsForm", true);
         page->DeleteButton->click();
         return page;
     }},
    {"groups_empty", [](GalleryFixture& g) -> TPage* { return g.Classifiers("GroupsForm", false); }},
    {"export_download", [](GalleryFixture& g) -> TPage* { return g.Export(0); }},
    {"export_download_groups",
     [](GalleryFixture& g) -> TPage* {
         auto* page = qobject_cast<TExportForm*>(g.Export(0));
         g.Classifiers("GroupsForm", true);
         g.Export(0);
         page->FilterComboBox->SetItemIndex(TExportForm::fiGroups);
         page->ShowHintLine(QStringLiteral("Data successfully downloaded"), true);
         return page;
     }},
    {"export_reports", [](GalleryFixture& g) -> TPage* { return g.Export(1); }},
    {"export_reports_yearly",
     [](GalleryFixture& g) -> TPage* {
         auto* page = qobject_cast<TExportForm*>(g.Export(1));
         page->YearlyRadioButton->click();
         return page;
     }},
    {"gateways", [](GalleryFixture& g) -> TPage* { return g.Gateways("Main switchboard"); }},
    {"gateways_import_tab", [](GalleryFixture& g) -> TPage* { return g.GatewaysImport(); }},
    {"devices", [](GalleryFixture& g) -> TPage* { return g.Devices(); }},
    {"devices_groups_tab",
     [](GalleryFixture& g) -> TPage* {
         TSensorsForm* page = g.Devices();
         page->GroupsButton->click();
         return page;
     }},
    {"devices_advanced_tab",
     [](GalleryFixture& g) -> TPage* {
         TSensorsForm* page = g.Devices();
         page->ListBox->SetItemIndex(2);
         page->AdvancedButton->click();
         return page;
     }},
    {"devices_erase_tab",
     [](GalleryFixture& g) -> TPage* {
         TSensorsForm* page = g.Devices();
         page->DeleteButton->click();
         return page;
     }},
    {"devices_popup_invalid_address",
     [](GalleryFixture& g) -> TPage* {
         TSensorsForm* page = g.Devices();
         page->UnitIdSpinBox->selectAll();
         Type(page->UnitIdSpinBox, QStringLiteral("300"));
         return page;
     },
     [](TMainForm&) { Click(qobject_cast<TSensorsForm*>(Form("SensorsForm"))->SaveButton); }},
    {"export_popup_confirmation", [](GalleryFixture& g) -> TPage* { return g.Export(0); },
     [](TMainForm& m) {
         m.MessageDialog(mtConfirmation, mbYes | mbNo,
                         QStringLiteral("One or more file already exist.\nDo you want to replace them?"));
     }},
    {"gateways_erase_tab",
     [](GalleryFixture& g) -> TPage* {
         TGatewaysForm* page = g.Gateways("Annex");
         page->DeleteButton->click();
         return page;
     }},
    {"summary_electricity", [](GalleryFixture& g) -> TPage* { return g.Summary(false); }},
    {"summary_electricity_callout", [](GalleryFixture& g) -> TPage* { return g.Summary(false, true); }},
    {"summary_overall", [](GalleryFixture& g) -> TPage* { return g.Summary(true); }},
    {"summary_long_names_callout", [](GalleryFixture& g) -> TPage* { return g.LongNames("summary"); }},
    {"partial_long_names", [](GalleryFixture& g) -> TPage* { return g.LongNames("partial"); }},
    {"compare_long_names", [](GalleryFixture& g) -> TPage* { return g.LongNames("compare"); }},
    {"export_download_long_names", [](GalleryFixture& g) -> TPage* { return g.ExportLongNames(); }},
    {"partial_all_loads", [](GalleryFixture& g) -> TPage* { return g.Partial("All electricity loads", nullptr); }},
    {"partial_heating_in_group", [](GalleryFixture& g) -> TPage* { return g.Partial("Heating", "Offices"); }},
    {"partial_gas", [](GalleryFixture& g) -> TPage* { return g.Partial("Gas", nullptr); }},
    {"compare_total_meters", [](GalleryFixture& g) -> TPage* { return g.Compare(false, "Lighting Q2"); }},
    {"compare_details_meter_and_group", [](GalleryFixture& g) -> TPage* { return g.Compare(true, "Offices"); }},
    {"maintenance_io_inputs", [](GalleryFixture& g) -> TPage* { return g.Maintenance(false, "IoDiTabItem"); }},
    {"maintenance_io_analog", [](GalleryFixture& g) -> TPage* { return g.Maintenance(false, "IoAiTabItem"); }},
    {"maintenance_io_outputs", [](GalleryFixture& g) -> TPage* { return g.Maintenance(false, "IoDoTabItem"); }},
    {"maintenance_io_configuration",
     [](GalleryFixture& g) -> TPage* { return g.Maintenance(false, "IoConfigTabItem"); }},
    {"maintenance_switch_measure",
     [](GalleryFixture& g) -> TPage* { return g.Maintenance(true, "RilmMeasureTabItem"); }},
    {"maintenance_switch_configuration",
     [](GalleryFixture& g) -> TPage* { return g.Maintenance(true, "RilmConfigTabItem"); }},
    {"maintenance_std_breaker", [](GalleryFixture& g) -> TPage* { return g.MaintenanceStd("StateBreakerTabItem"); }},
    {"maintenance_std_generic", [](GalleryFixture& g) -> TPage* { return g.MaintenanceStd("StateGenericTabItem"); }},
    {"maintenance_std_energy", [](GalleryFixture& g) -> TPage* { return g.MaintenanceStd("MeasureEnergyTabItem"); }},
    {"maintenance_std_protection_state",
     [](GalleryFixture& g) -> TPage* { return g.MaintenanceStd("ProtectionStateTabItem"); }},
    {"details_breaker_general", [](GalleryFixture& g) -> TPage* { return g.Details(false, "GeneralTabItem"); }},
    {"details_breaker_protection",
     [](GalleryFixture& g) -> TPage* { return g.Details(false, "ProtectionStateTabItem"); }},
    {"details_breaker_regulation",
     [](GalleryFixture& g) -> TPage* { return g.Details(false, "ProtectionRegulationTabItem"); }},
    {"details_breaker_trips", [](GalleryFixture& g) -> TPage* { return g.Details(false, "ProtectionTripsTabItem"); }},
    {"details_meter_general", [](GalleryFixture& g) -> TPage* { return g.Meter("GeneralTabItem"); }},
    {"details_meter_harmonics", [](GalleryFixture& g) -> TPage* { return g.Meter("MeasureHarmonicsTabItem"); }},
    {"details_meter_energy", [](GalleryFixture& g) -> TPage* { return g.Meter("MeasureEnergyTabItem"); }},
    {"details_meter_power", [](GalleryFixture& g) -> TPage* { return g.Meter("MeasurePowerTabItem"); }},
    {"details_meter_vif", [](GalleryFixture& g) -> TPage* { return g.Meter("MeasureVifTabItem"); }},
    {"details_meter_thd", [](GalleryFixture& g) -> TPage* { return g.Meter("MeasureThdTabItem"); }},
    {"details_modules_state", [](GalleryFixture& g) -> TPage* { return g.Details(true, "StateBreakerTabItem"); }},
    {"details_modules_position", [](GalleryFixture& g) -> TPage* { return g.Details(true, "StatePositionTabItem"); }},
    {"details_modules_contactor", [](GalleryFixture& g) -> TPage* { return g.Details(true, "StateContactorTabItem"); }},
};

} // namespace

class GalleryTest : public GalleryFixture, public ::testing::WithParamInterface<TEntry> {
protected:
    using GalleryFixture::GalleryFixture;

    // The page drawn (with the entry's pop-up over it): 890 x 640, not blank, every text whole in its control.
    QImage Draw(TPage* page)
    {
        const auto& popup = GetParam().popup;
        const QImage picture = RenderPageWithPopup(
            *mainForm, *page, popup ? std::function<void()>([&] { popup(*mainForm); }) : std::function<void()>());
        EXPECT_EQ(picture.size(), QSize(890, 640));
        EXPECT_FALSE(ui::IsBlank(picture));
        EXPECT_EQ(TextsThatDoNotFit(page), QStringList());
        return picture;
    }
};

class GalleryMarkedTest : public GalleryTest {
protected:
    GalleryMarkedTest() : GalleryTest(true) {}
};

// Drawn as a fresh install shows it (the user's language has no file: none is loaded, no texts message is sent),
// then again once the English file is chosen, as the settings page chooses it: the same texts in every control,
// none empty without the file, the same picture.
TEST_P(GalleryTest, DrawsThePageWithEveryTextInItsControl)
{
    StartUp();
    ASSERT_EQ(uiTexts->LanguageId(), 0) << "a file was loaded at start-up";
    TPage* page = GetParam().prepare(*this);
    ASSERT_NE(page, nullptr);
    const FormTextMap withoutFile = FormTexts(page);
    const QImage picture = Draw(page);
    SaveGalleryPicture(picture, GetParam().name);

    ASSERT_EQ(uiTexts->SelectLanguage(0x0409, true), 0);
    EXPECT_EQ(TextsMissingWithoutFile(withoutFile, FormTexts(page)), QStringList());
    const QImage withFile = Draw(page);
    SaveGalleryPicture(withFile, QStringLiteral("after_language_file/") + QString::fromLatin1(GetParam().name));
    EXPECT_TRUE(withFile == picture) << "the English file changes what the page shows";

    // While the tests record the texts (SUITE_TEXTS_OUT), the file is being made anew from them.
    if (qEnvironmentVariableIsEmpty("SUITE_TEXTS_OUT")) {
        EXPECT_EQ(asked.NotInFile(EnglishFile()), QStringList()) << "scripts/langfile tolvane writes the English file anew";
    }
}

// With a file whose every text is marked, loaded at start-up as the program loads the user's language, every text
// of the English file that the page shows (once its timers ran) comes from the file: none stays as the form made it.
TEST_P(GalleryMarkedTest, ShowsEveryTextFromTheLanguageFile)
{
    StartUp();
    ASSERT_EQ(uiTexts->LanguageId(), kGerman);
    TPage* page = GetParam().prepare(*this);
    ASSERT_NE(page, nullptr);
    RunTimersOnce(page);
    if (page != kit) { // the kit sample's texts are the test's own
        EXPECT_EQ(TextsNotFromFile(VisibleFormTexts(page, NotFromLanguageFile()), LanguageFileTexts(EnglishFile())),
                  QStringList());
    }
}

// Every form of the program (pages, panel forms, splash and wait windows), each page shown once as the menu shows
// it: without a language file each shows the texts it shows once the English file is loaded.
class FormWalkTest : public GalleryFixture {
protected:
    using GalleryFixture::GalleryFixture;

    // The texts of every form by form name: each page as it shows once its timers ran (with the panels it
    // embeds), then the forms that are no pages (panels, splash and wait windows) as they stand.
    std::map<QString, FormTextMap> ShowEveryForm(bool visibleOnly)
    {
        const auto textsOf = [&](QWidget* form) {
            return visibleOnly ? VisibleFormTexts(form, NotFromLanguageFile()) : FormTexts(form);
        };
        std::map<QString, FormTextMap> texts;
        QList<QWidget*> others;
        for (QWidget* form : Forms()) {
            auto* page = qobject_cast<TPage*>(form);
            if (!page || qobject_cast<TPanelForm*>(page)) {
                if (form != mainForm.get()) // the host of every page
                    others.append(form);
                continue;
            }
            mainForm->ShowPage(page->vgScene);
            RunTimersOnce(page);
            texts[form->objectName()] = textsOf(form);
        }
        mainForm->ShowPage(login->vgScene);
        for (QWidget* form : others)
            texts[form->objectName()] = textsOf(form);
        return texts;
    }
};

class FormWalkMarkedTest : public FormWalkTest {
protected:
    FormWalkMarkedTest() : FormWalkTest(true) {}
};

TEST_F(FormWalkTest, EveryFormShowsItsEnglishTextsWithoutALanguageFile)
{
    // Dates follow the machine's locale while no file is loaded: an English machine's, as the file's.
    const QLocale machine;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const auto restore = qScopeGuard([&] { QLocale::setDefault(machine); });
    StartUp();
    ASSERT_EQ(uiTexts->LanguageId(), 0);
    const std::map<QString, FormTextMap> withoutFile = ShowEveryForm(false);
    ASSERT_EQ(uiTexts->SelectLanguage(0x0409, true), 0);
    for (const auto& [form, texts] : ShowEveryForm(false))
        EXPECT_EQ(TextsMissingWithoutFile(withoutFile.at(form), texts), QStringList()) << qPrintable(form);
}

TEST_F(FormWalkMarkedTest, EveryFormShowsTheTextsOfTheLanguageLoadedAtStartUp)
{
    StartUp();
    ASSERT_EQ(uiTexts->LanguageId(), kGerman);
    const QSet<QString> english = LanguageFileTexts(EnglishFile());
    for (const auto& [form, texts] : ShowEveryForm(true))
        if (form != kit->objectName()) { // the kit sample's texts are the test's own
            EXPECT_EQ(TextsNotFromFile(texts, english), QStringList()) << qPrintable(form);
        }
}

const auto kEntryName = [](const ::testing::TestParamInfo<TEntry>& info) { return std::string(info.param.name); };
// A checked and an unchecked choice tell themselves apart at a glance in the pictures: the radio buttons of the
// CSV options, the check boxes of the data download.
class IndicatorTest : public GalleryFixture {};

TEST_F(IndicatorTest, CheckedAndUncheckedStandPlainlyApart)
{
    StartUp();
    struct Case {
        const char* entry;
        bool radio;
    };
    for (const Case& c : {Case{"settings_csv", true}, Case{"export_download", false}}) {
        SCOPED_TRACE(c.entry);
        const TEntry& entry = *std::find_if(std::begin(kEntries), std::end(kEntries),
                                            [&](const TEntry& e) { return std::strcmp(e.name, c.entry) == 0; });
        TPage* page = entry.prepare(*this);
        ASSERT_NE(page, nullptr);
        const QImage picture = ui::RenderPage(*mainForm, *page);
        const auto [checked, unchecked] =
            c.radio ? CheckedAndUnchecked<QRadioButton>(page) : CheckedAndUnchecked<QCheckBox>(page);
        ASSERT_TRUE(checked && unchecked);
        EXPECT_GE(ColourDistance(IndicatorColour(picture, *mainForm, *checked),
                                 IndicatorColour(picture, *mainForm, *unchecked)),
                  kPlainlyApart)
            << checked->objectName().toStdString() << " against " << unchecked->objectName().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, GalleryTest, ::testing::ValuesIn(kEntries), kEntryName);
INSTANTIATE_TEST_SUITE_P(Pages, GalleryMarkedTest, ::testing::ValuesIn(kEntries), kEntryName);
