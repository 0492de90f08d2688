// The online configuration page: what it shows of each model and meter, what Save writes (read back from the
// simulated meters), its failures, the leave question, the device list and its texts.
#include "tests/pelorn/app/PelornFixture.h"

#include "pelorn/app/CfgDevs.h"
#include "pelorn/field/Device.h"
#include "pelorn/field/ModbusTcpClient.h"
#include "pelorn/field/Variable.h"
#include "shared/ui/Controls.h"
#include "shared/ui/ListBox.h"
#include "shared/ui/Tabs.h"
#include "tests/support/HintChecks.h"
#include "tests/support/PageChecks.h"
#include "tests/support/PymodbusServer.h"
#include "tests/support/RefreshUntil.h"

#include <QLocale>
#include <QTimer>

#include <cmath>
#include <functional>
#include <optional>

using namespace pelorn;

namespace {

constexpr uint16_t kParvik = SimMeters::kParvik3ph;          // unit 1
constexpr uint16_t kParvik1 = SimMeters::kParvik1ph;         // unit 2
constexpr uint16_t kTariffOnly = SimMeters::kParvikTariffOnly;  // unit 7
constexpr uint16_t kRatios = SimMeters::kParvikRatios;       // unit 8
constexpr uint16_t kMaxCurrent = SimMeters::kLumaroMaxCurrent;  // unit 9
constexpr uint16_t kStandard = SimMeters::kLumaroStandard;   // unit 10

using Channel = SimMeters::Channel;

// All item texts of a combo box in order, for comparing a box's whole choice list.
QStringList Entries(const ui::StringComboBox* box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts.append(box->itemText(i));
    return texts;
}

// The current text, or empty when nothing is selected. A meter value that matches no item
// therefore compares as an empty string.
QString Shown(const ui::StringComboBox* box) { return box->currentIndex() >= 0 ? box->currentText() : QString(); }

// The user's typing into a spin box, committed with Enter.
void Enter(ui::RealSpinBox* box, const QString& text)
{
    // Selecting everything first makes the typed text replace the shown value instead of adding to
    // it.
    box->setFocus();
    box->selectAll();
    Type(box, text);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(box, &enter);
}

class ConfigurationTest : public PelornFixture {
protected:
    // Every test starts on the main window without splash or software upgrade, with the
    // configuration meters added to the simulation. Tests that need other meter values set them
    // before Open(), which reads them.
    void SetUp() override
    {
        ShowMainWindow({QStringLiteral("-nosplash"), QStringLiteral("-noswupgrade")});
        page = Forms().configuration;
        Meters().AddConfigurationMeters();
    }
    // The default locale goes back to C because one test switches it to Italian, and that setting
    // would otherwise carry into later tests.
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    // Imports the project and opens the page from the menu, as the user does.
    void Open(const QList<ProjectDevice>& devices, Channel channel = Channel::Rtu, int gatewayPort = 0)
    {
        // The import must yield one device per entry; otherwise the test stops before the page is
        // used.
        ImportProject(WriteProject("config.xml", channel, devices, gatewayPort));
        ASSERT_EQ(DeviceCount(), devices.size());
        menu->CfgOnlineEditButton->click();
        ASSERT_EQ(mainForm->currentPage, page);
    }
    // The device behind the list's selected item.
    TDevice* Selected() const { return DeviceOfItem(page->ListBox->Selected()); }
    void Select(int address)
    {
        // Sets the index for every item at that address, so with duplicate addresses the last
        // matching item stays selected.
        for (int i = 0; i < page->ListBox->Count(); ++i)
            if (DeviceOfItem(page->ListBox->ItemAt(i))->ModbusAddress == address)
                page->ListBox->SetItemIndex(i);
        ASSERT_EQ(Selected()->ModbusAddress, address);
    }
    // Shown by the page (a block on the tab not chosen counts as shown).
    bool Visible(QWidget* w) const { return !w->isHidden(); }
    QStringList Addresses() const
    {
        QStringList texts;
        for (int i = 0; i < page->ListBox->Count(); ++i)
            texts.append(page->ListBox->ItemAt(i)->Text());
        return texts;
    }
    // The writes on the RTU line since the last call, as "unit:register".
    QStringList Writes()
    {
        QStringList writes;
        // Functions 16 and 6 are the Modbus register writes. The register is shown as four
        // lower-case hex digits, for example unit 10 register 0x5001 as "10:5001".
        for (const auto& r : Meters().rtu.line().requests())
            if (r.function == 16 || r.function == 6)
                writes.append(QStringLiteral("%1:%2").arg(r.unitId).arg(r.address, 4, 16, QLatin1Char('0')));
        // Clearing the log makes each call return only what came after the previous call. That is
        // why tests call Writes() once before Save(), to discard earlier traffic.
        Meters().rtu.line().clearRequests();
        return writes;
    }
    // Reads a named variable from the simulated meter at that unit on the chosen channel.
    double Value(int unit, const char* name, Channel channel = Channel::Rtu)
    {
        return Meters().Value(unit, QString::fromLatin1(name), channel);
    }
    void Set(int unit, const char* name, double value)
    {
        // The variable name goes into the failure message, so a name the simulation does not know
        // shows which one it was.
        ASSERT_TRUE(Meters().SetValue(unit, QString::fromLatin1(name), value)) << name;
    }
    // Runs check on the device list of this page, then, back on the menu, on the one of the project view.
    void OnBothDeviceLists(const std::function<void(const ui::ListBox* list)>& check)
    {
        {
            SCOPED_TRACE("configuration");
            check(page->ListBox);
        }
        // Back, then View, moves to the project view; the assertion stops the check there if that
        // page was not reached.
        page->BackButton->click();
        menu->ViewButton->click();
        ASSERT_EQ(mainForm->currentPage, Forms().view);
        SCOPED_TRACE("project view");
        check(Forms().view->ListBox);
    }
    // The user's edit of the name that changes nothing on the meter.
    void Touch() { Type(page->NameTextBox, QStringLiteral(" ")); }
    // Saves, answering whatever pop-up comes with OK; the pop-up texts.
    QStringList Save()
    {
        // EXPECT rather than ASSERT, so the click is still tried and its pop-ups are still
        // returned.
        EXPECT_TRUE(page->SaveButton->isEnabled()) << "nothing to save";
        Popups popups;
        page->SaveButton->click();
        return popups.texts;
    }

    TConfigurationForm* page = nullptr;
};

// Each row gives, for one address: the connection entries, which optional blocks show, the
// integration times, the threshold label and the threshold spin's maximum.
TEST_F(ConfigurationTest, EachModelShowsItsOwnEntriesAndBlocks)
{
    Open({{kParvik, 1, "Parvik"}, {kTariffOnly, 7, "Tariff"}, {kRatios, 8, "Ratios"}, {kMaxCurrent, 9, "Current"},
          {kStandard, 10, "Standard"}});
    const QStringList threeWire = {QStringLiteral("Three-phase w/o neutral 3-3E"),
                                   QStringLiteral("Three-phase with neutral 3n-3E")};
    const QStringList times = Strings({"5", "8", "10", "15", "20", "30", "60"});
    const struct {
        int address;
        QStringList connections;
        bool externalInput, maxCurrent, ratios;
        QStringList times;
        const char* threshold;
        double thresholdMax;
    } models[] = {
        {1, threeWire, true, false, false, times, "Threshold for hour counting start [%] :", 50},
        {7, threeWire, false, false, false, times, "Threshold for hour counting start [%] :", 50},
        {8,
         {QStringLiteral("Single phase 1n-1E"), QStringLiteral("Three-phase w/o neutral 3-1E"),
          QStringLiteral("Three-phase with neutral 3n-1E"), QStringLiteral("Three-phase w/o neutral 3-2E"),
          threeWire[0], threeWire[1]},
         true, false, true, times, "Threshold for hour counting start [%] :", 50},
        {9, threeWire, false, true, false, times, "Threshold for hour counting start [%] :", 50},
        {10, threeWire, false, true, false, Strings({"3", "5", "8", "10", "15", "20", "30", "60"}),
         "Threshold for hour counting start [MW] :", 99.99},
    };
    for (const auto& m : models) {
        SCOPED_TRACE(m.address);
        Select(m.address);
        EXPECT_EQ(Entries(page->ConnectionComboBox), m.connections);
        EXPECT_EQ(Visible(page->ExternalInputLayout), m.externalInput);
        if (m.externalInput) {
            EXPECT_EQ(Entries(page->ExternalInputComboBox), Strings({"Tariff selection", "Measurement pulse"}));
        }
        EXPECT_EQ(Visible(page->MaxCurrentLayout), m.maxCurrent);
        EXPECT_EQ(Visible(page->KtaLayout), m.ratios);
        EXPECT_EQ(Visible(page->KtvLayout), m.ratios);
        EXPECT_EQ(Entries(page->PowerIntTimeComboBox), m.times);
        EXPECT_EQ(page->RunHoursThresholdLabel->text(), QString::fromUtf8(m.threshold));
        EXPECT_FLOAT_EQ(float(page->RunHoursThresholdSpinBox->Max()), float(m.thresholdMax));
        // Selecting a device alone must never leave Save enabled.
        EXPECT_FALSE(page->SaveButton->isEnabled());
    }
    // These lists are checked once after the loop, with the last selected device on the page.
    EXPECT_EQ(Entries(page->MaxCurrentComboBox), Strings({"630", "1600", "3200", "6300"}));
    EXPECT_EQ(page->PulseUnitComboBox->count(), 23);
    EXPECT_EQ(page->PulseUnitComboBox->itemText(22), QStringLiteral("T"));

    // A tariff-only model writes nothing of the external input.
    Select(7);
    // Touch enables Save without changing any meter value; the Writes() call before Save drops the
    // traffic from reading the meters.
    Touch();
    Writes();
    EXPECT_TRUE(Save().isEmpty());
    // No write may end in register 1001 on any unit, or go to a 74xx register of unit 7.
    for (const QString& write : Writes())
        EXPECT_FALSE(write.endsWith(u"1001") || write.startsWith(u"7:74")) << write.toStdString();
}

// Values the meters hold before Open() are shown as read. Values past a control's range show at
// its bound, and codes that no item stores show nothing.
TEST_F(ConfigurationTest, ShowsWhatTheMetersHoldWithValuesOutOfRangeAtTheBound)
{
    Set(1, "Connection", 0x4305);
    // The integration time sits in the high 16 bits: (15 << 16) | 7 is expected to show as "15".
    Set(1, "MD calc settings", (15 << 16) | 7);
    Set(1, "Ext input Cfg", 0x40);
    Set(1, "Pulse unit", 23);
    Set(1, "Pulse weight", 0.5);
    Set(1, "Run hours Thrsh", 60);
    Set(2, "Ext input Cfg", 0x40);
    Set(2, "Pulse unit", 22);
    Set(8, "*KTA", 20000);
    Set(8, "*KTV", 400);
    Set(9, "*KTA", 320);
    Set(10, "*KTA", 321);
    Open({{kParvik, 1, "Parvik"}, {kParvik1, 2, "Single"}, {kRatios, 8, "Ratios"}, {kMaxCurrent, 9, "Current"},
          {kStandard, 10, "Standard"}});

    Select(1);
    EXPECT_EQ(page->NameTextBox->text(), QStringLiteral("Parvik"));
    // Connection 0x4305 on unit 1 is expected to show as the 3n-3E entry.
    EXPECT_EQ(Shown(page->ConnectionComboBox), QStringLiteral("Three-phase with neutral 3n-3E"));
    EXPECT_EQ(Shown(page->PowerIntTimeComboBox), QStringLiteral("15"));
    EXPECT_EQ(Shown(page->ExternalInputComboBox), QStringLiteral("Measurement pulse"));
    EXPECT_TRUE(Visible(page->PulseLayout));
    EXPECT_EQ(Shown(page->PulseUnitComboBox), QStringLiteral("T"));
    EXPECT_EQ(page->PulseWeightLabel->text(), QStringLiteral("Pulse weight [T] :"));
    EXPECT_EQ(page->PulseWeightSpinBox->Value(), 1) << "below 1";
    EXPECT_EQ(page->RunHoursThresholdSpinBox->Value(), 50) << "above 50 %";

    Select(2);
    EXPECT_EQ(Shown(page->ConnectionComboBox), QStringLiteral("Single phase 1n-1E")) << "a single phase meter";
    // Unit 2 holds pulse unit 22, which no entry stores, so the box shows nothing and the weight
    // label has no unit in its brackets.
    EXPECT_EQ(Shown(page->PulseUnitComboBox), QString()) << "code 22 has no unit";
    EXPECT_EQ(page->PulseWeightLabel->text(), QStringLiteral("Pulse weight  :"));

    Select(8);
    // *KTA 20000 and *KTV 400 show as 9999 and 300, the upper bounds of the two spins.
    EXPECT_EQ(page->KtaSpinBox->Value(), 9999);
    EXPECT_EQ(page->KtvSpinBox->Value(), 300);

    Select(9);
    // *KTA 320 on the max-current model shows as the "1600" entry.
    EXPECT_EQ(Shown(page->MaxCurrentComboBox), QStringLiteral("1600"));
    Select(10);
    EXPECT_EQ(Shown(page->MaxCurrentComboBox), QString()) << "no item stores 321";
    // Saving must leave the unmatched *KTA as the meter holds it: 321, with no write to it.
    Touch();
    Writes();
    EXPECT_TRUE(Save().isEmpty());
    EXPECT_FALSE(Writes().contains(QStringLiteral("10:5001"))) << "*KTA written without a choice";
    EXPECT_EQ(Value(10, "*KTA"), 321);
    EXPECT_EQ(HintText(page), QStringLiteral("Device saved"));
}

// Each edit is read back from the simulated meter, which shows how Save merges new fields into
// packed registers.
TEST_F(ConfigurationTest, SaveWritesEachSettingAsTheMeterStoresIt)
{
    // Connection 0x4305 becomes 0x3305 once 3-3E is chosen: only the high byte changes, and the
    // low byte 05 is kept.
    Set(1, "Connection", 0x4305);
    Set(1, "MD calc settings", (15 << 16) | 7);
    Set(1, "Ext input Cfg", 0);
    Set(8, "Connection", 0x3300);
    Set(8, "*KTA", 5);
    Set(8, "*KTV", 1);
    Set(9, "*KTA", 320);
    Open({{kParvik, 1, "Parvik"}, {kRatios, 8, "Ratios"}, {kMaxCurrent, 9, "Current"}});

    Select(1);
    Choose(page->ConnectionComboBox, 0);  // 3-3E
    // 30 replaces 15 in the high word of MD calc settings, and the low word 7 must survive.
    Choose(page->PowerIntTimeComboBox, page->PowerIntTimeComboBox->findText(QStringLiteral("30")));
    Choose(page->ExternalInputComboBox, 1);
    EXPECT_TRUE(Visible(page->PulseLayout));
    Choose(page->PulseUnitComboBox, 1);  // kWh
    // Entered through the keyboard, so the spin box commits 2.5 as a user edit would.
    Enter(page->PulseWeightSpinBox, QStringLiteral("2.5"));
    page->NameTextBox->setText(QStringLiteral("Incomer"));
    EXPECT_TRUE(page->SaveButton->isEnabled());
    Writes();
    EXPECT_TRUE(Save().isEmpty());
    EXPECT_EQ(Value(1, "Connection"), 0x3305) << "bits 8-15 only";
    EXPECT_EQ(Value(1, "MD calc settings"), (30 << 16) | 7) << "bits 0-15 kept";
    EXPECT_EQ(Value(1, "Ext input Cfg"), 0x40);
    EXPECT_EQ(Value(1, "Pulse unit"), 1);
    EXPECT_EQ(Value(1, "Pulse weight"), 2.5);
    EXPECT_EQ(Selected()->Name, QStringLiteral("Incomer")) << "in the project only";
    EXPECT_FALSE(page->SaveButton->isEnabled());
    // Devices.Modified turns true because the name change goes into the project.
    EXPECT_TRUE(Devices.Modified);
    EXPECT_EQ(HintText(page), QStringLiteral("Device saved"));
    EXPECT_EQ(page->ListBox->Selected()->Binding(QStringLiteral("name")), QStringLiteral("Incomer"));

    // Tariff selection writes 0 and no pulse settings.
    Choose(page->ExternalInputComboBox, 0);
    EXPECT_FALSE(Visible(page->PulseLayout));
    Writes();
    EXPECT_TRUE(Save().isEmpty());
    EXPECT_EQ(Value(1, "Ext input Cfg"), 0);
    // After tariff selection, no write may go to a 740x register of unit 1.
    for (const QString& write : Writes())
        EXPECT_FALSE(write.startsWith(u"1:740")) << write.toStdString();

    Select(9);
    Choose(page->MaxCurrentComboBox, 0);  // 630 A
    EXPECT_TRUE(Save().isEmpty());
    // Choosing the 630 A entry leaves 126 in *KTA on this model.
    EXPECT_EQ(Value(9, "*KTA"), 126);

    // Ratios: the spin keeps 12.9 and writes 12; a comma locale reads "12,5".
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    Select(8);
    // SetValue is followed by the page's change handler for that spin, in place of a user edit.
    page->KtaSpinBox->SetValue(12.9);
    page->EditControlsChange(page->KtaSpinBox);
    Enter(page->KtvSpinBox, QStringLiteral("12,5"));
    EXPECT_EQ(page->KtvSpinBox->Value(), 12.5);
    EXPECT_TRUE(Save().isEmpty());
    EXPECT_EQ(Value(8, "*KTA"), 12);
    // *KTV 12.5 is held as 1250 in holding register 0x5004, read directly from the meter image.
    EXPECT_EQ(Meters().MeterOn(8).image.holding.value(0x5004), 1250);

    // The written ratios show after a switch away and back.
    Select(1);
    Select(8);
    EXPECT_EQ(page->KtaSpinBox->Value(), 12);
    EXPECT_EQ(page->KtvSpinBox->Value(), 12.5);
}

// The cases pin ParameterName's rule. A trailing " :" is removed together with only one space
// before the colon. "[A]:" loses the bracketed unit along with the colon. A bare trailing ":"
// stays, and empty stays empty.
TEST_F(ConfigurationTest, ParameterNamesFromTheLabels)
{
    const struct {
        const char* label;
        const char* name;
    } cases[] = {
        {"Connection :", "Connection"},
        {"Power integration time [min] :", "Power integration time [min]"},
        {"Pulse weight [kWh] :", "Pulse weight [kWh]"},
        {"Pulse weight  :", "Pulse weight "},
        {"Maximum current [A]:", "Maximum current"},
        {"Connection:", "Connection:"},
        {"External CT ratio (KTA) :", "External CT ratio (KTA)"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TConfigurationForm::ParameterName(QString::fromUtf8(c.label)), QString::fromUtf8(c.name)) << c.label;
}

TEST_F(ConfigurationTest, LeavingWithEditsAsksAndNoKeepsThem)
{
    Open({{kParvik, 1, "Parvik"}, {kParvik1, 2, "Single"}});
    // Both leave buttons must ask. Answering No keeps the page, the edit, an enabled Save and the
    // running device loop.
    for (QPushButton* leave : {page->HomeButton, page->BackButton}) {
        SCOPED_TRACE(leave->objectName().toStdString());
        page->NameTextBox->setFocus();
        Type(page->NameTextBox, QStringLiteral("x"));
        ASSERT_TRUE(page->SaveButton->isEnabled());
        Popups popups;
        popups.answers = Strings({"buttonNo"});
        leave->click();
        EXPECT_EQ(popups.texts,
                  QStringList{QStringLiteral("You have unsaved changes.\n\nAre you sure you want to leave this page?")});
        EXPECT_EQ(mainForm->currentPage, page);
        EXPECT_TRUE(page->NameTextBox->text().endsWith(u'x'));
        EXPECT_TRUE(page->SaveButton->isEnabled());
        EXPECT_TRUE(Devices.LoopRunning());
    }
    // A device switch drops the edits without asking.
    Select(2);
    EXPECT_FALSE(page->SaveButton->isEnabled());
    EXPECT_EQ(page->NameTextBox->text(), QStringLiteral("Single"));

    // Answering Yes leaves the page. The typed name was never saved, so the project still has
    // "Single".
    Type(page->NameTextBox, QStringLiteral("y"));
    Popups popups;
    popups.answers = Strings({"buttonYes"});
    page->HomeButton->click();
    EXPECT_EQ(mainForm->currentPage, menu);
    EXPECT_FALSE(Devices.LoopRunning()) << "hiding stops the loop";
    EXPECT_EQ(DeviceOfItem(page->ListBox->ItemAt(1))->Name, QStringLiteral("Single"));
}

// Items sort by address, shown as three digits; of equal addresses, the last one saved goes first.
TEST_F(ConfigurationTest, ListedByAddressEqualOnesInFrontAndIconsFollowTheMeters)
{
    Open({{kParvik, 10, "Ten"}, {kParvik, 2, "Two"}, {kParvik1, 2, "Two again"}, {kParvik, 20, "Nobody"}});
    EXPECT_EQ(Addresses(), Strings({"002", "002", "010", "020"}));
    EXPECT_EQ(DeviceOfItem(page->ListBox->ItemAt(0))->Name, QStringLiteral("Two again"));
    // The item text pads the address to three digits, while the "address" binding holds it
    // unpadded.
    EXPECT_EQ(page->ListBox->ItemAt(2)->Binding(QStringLiteral("address")), QStringLiteral("10"));

    // Saved again, "Two" goes in front of its equal.
    page->ListBox->SetItemIndex(1);
    ASSERT_EQ(Selected()->Name, QStringLiteral("Two"));
    // Touch types a space, so the saved name becomes "Two ".
    Touch();
    EXPECT_TRUE(Save().isEmpty());
    EXPECT_EQ(DeviceOfItem(page->ListBox->ItemAt(0))->Name, QStringLiteral("Two "));
    EXPECT_EQ(page->ListBox->ItemIndex(), 0);

    // After the first pass every item shows how its meter answered: nobody answers at 20.
    page->UpdateTimerTimer();
    const QStringList icons = [&] {
        QStringList styles;
        for (int i = 0; i < page->ListBox->Count(); ++i)
            styles.append(page->ListBox->ItemAt(i)->BindingStyle(QStringLiteral("commstatus")));
        return styles;
    }();
    EXPECT_EQ(icons, Strings({"IconCommunicationOk", "IconCommunicationOk", "IconCommunicationOk",
                              "IconCommunicationKo"}));
    EXPECT_TRUE(page->UpdateTimer->isActive());
    EXPECT_EQ(page->UpdateTimer->interval(), 1000);
}

TEST_F(ConfigurationTest, TextsFromTheLanguageFileAndTheUpdateIcon)
{
    // The Italian texts apply only after SelectLanguage; right after ShowMainWindow the page still
    // shows the English ones.
    AddLanguage("ITA", 1040, "Italiano",
                "[Configuration]\nHeaderTitle=Configurazione\nSaveButton=Salva\nConnection=Collegamento :\n"
                "ExternalInputPulse=Impulsi\nSettingsButtonHint=Impostazioni di base\n");
    ShowMainWindow({QStringLiteral("-nosplash"), QStringLiteral("-noswupgrade")});
    page = Forms().configuration;
    EXPECT_EQ(page->HeaderTitleLabel->text(), QStringLiteral("Configuration"));
    EXPECT_EQ(page->SaveButton->text(), QStringLiteral("Save"));
    uiTexts->SelectLanguage(1040, true);
    EXPECT_EQ(page->HeaderTitleLabel->text(), QStringLiteral("Configurazione"));
    EXPECT_EQ(page->SaveButton->text(), QStringLiteral("Salva"));
    EXPECT_EQ(page->ConnectionLabel->text(), QStringLiteral("Collegamento :"));
    EXPECT_EQ(page->SettingsButton->toolTip(), QStringLiteral("Impostazioni di base"));
    EXPECT_EQ(page->ExternalInputComboBox->itemText(1), QStringLiteral("Impulsi"));

    // The update icon panel shows after the first top-icons message and stays shown after one with
    // other parameters.
    ui::SendToAllForms(kTopIconsMessage, 1, 1);
    EXPECT_TRUE(page->SoftwareUpdateIconPanel->isVisibleTo(page));
    ui::SendToAllForms(kTopIconsMessage, 2, 0);
    EXPECT_TRUE(page->SoftwareUpdateIconPanel->isVisibleTo(page)) << "another first parameter";
}

// Each case resets the same starting meter values, reopens the page, arms at most one line fault,
// edits and saves. It then checks the pop-up, what the meter holds, that Save stays enabled, that
// no hint shows, and Devices.Modified.
TEST_F(ConfigurationTest, AFailedSaveSaysWhyKeepsWhatWasWrittenAndNeverSaysSaved)
{
    using Fault = peers::ModbusRtuLine::Fault;
    using Kind = peers::ModbusRtuLine::FaultKind;
    const QString prefix = QStringLiteral("An error occured saving device configuration.\n");
    const struct {
        const char* cause;
        std::function<void(TConfigurationForm*)> edit;
        std::optional<Fault> fault;
        QString popup;
        const char* variable;  // what the meter holds afterwards: this variable ...
        double holds;           // ... with this value
        bool modified;
    } cases[] = {
        {"a name taken in another case",
         [](TConfigurationForm* p) {
             p->NameTextBox->setText(QStringLiteral("OTHER"));
             Choose(p->ConnectionComboBox, 0);
         },
         std::nullopt,
         prefix + QStringLiteral("A device with the same name is already present.\nPlease insert a different name."),
         "Connection", 0x4300, false},
        {"an exception on the power integration time after the connection",
         [](TConfigurationForm* p) {
             Choose(p->ConnectionComboBox, 0);
             Choose(p->PowerIntTimeComboBox, 0);
         },
         Fault(Kind::Exception).unit(1).prefix(QByteArray("\x10\x50\x05", 3)).repeat(-1),
         prefix + QStringLiteral("Parameter 'Power integration time [min]' cannot be written to the device."),
         "Connection", 0x3300, true},
        {"silence on the pulse weight in kWh",
         [](TConfigurationForm* p) {
             Choose(p->ExternalInputComboBox, 1);
             Choose(p->PulseUnitComboBox, 1);
             p->PulseWeightSpinBox->SetValue(7);
         },
         Fault(Kind::Silence).unit(1).prefix(QByteArray("\x10\x74\x01", 3)).repeat(-1),
         prefix + QStringLiteral("Parameter 'Pulse weight [kWh]' cannot be written to the device."),
         "Pulse unit", 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cause);
        Set(1, "Connection", 0x4300);
        Set(1, "MD calc settings", 15 << 16);
        Set(1, "Ext input Cfg", 0);
        Set(1, "Pulse unit", 0);
        Open({{kParvik, 1, "Feeder"}, {kParvik1, 2, "Other"}});
        // Cleared after Open, so each case sees only what its own save changes.
        Devices.Modified = false;
        // Faults left from the previous case are removed before this case's fault is armed.
        Meters().rtu.line().clearFaults();
        if (c.fault)
            Meters().rtu.line().addFault(*c.fault);
        c.edit(page);
        EXPECT_EQ(Save(), QStringList{c.popup});
        EXPECT_EQ(Value(1, c.variable), c.holds);
        EXPECT_TRUE(page->SaveButton->isEnabled());
        EXPECT_EQ(HintText(page), QString());
        EXPECT_EQ(Devices.Modified, c.modified);
        // The fault is removed before leaving, and Yes answers the leave question that the unsaved
        // edits raise.
        Meters().rtu.line().clearFaults();
        Popups leave;
        leave.answers = Strings({"buttonYes"});
        page->HomeButton->click();
        EXPECT_EQ(mainForm->currentPage, menu);
    }
}

// Address 30 has no meter, so nothing is ever read: the boxes stay empty, the pulse block stays
// hidden and the threshold shows 0.
TEST_F(ConfigurationTest, AMeterNeverReadShowsNothingAndSaveWritesOnlyWhatWasChanged)
{
    Open({{kParvik, 30, "Silent"}});
    EXPECT_EQ(Shown(page->ConnectionComboBox), QString());
    EXPECT_EQ(Shown(page->ExternalInputComboBox), QString());
    EXPECT_FALSE(Visible(page->PulseLayout));
    EXPECT_EQ(Shown(page->PowerIntTimeComboBox), QString());
    EXPECT_EQ(page->RunHoursThresholdSpinBox->Value(), 0);
    Touch();
    // With only the name touched, the save writes nothing to the meter and still reports the
    // device as saved.
    Writes();
    EXPECT_TRUE(Save().isEmpty());
    EXPECT_EQ(Writes(), QStringList());
    EXPECT_EQ(HintText(page), QStringLiteral("Device saved"));

    // A real change to the threshold must be written, and the absent meter makes that write fail.
    Enter(page->RunHoursThresholdSpinBox, QStringLiteral("5"));
    EXPECT_EQ(Save(), QStringList{QStringLiteral("An error occured saving device configuration.\nParameter "
                                                 "'Threshold for hour counting start [%]' cannot be written to the "
                                                 "device.")});
    EXPECT_EQ(Writes().size(), 3) << "three tries of the one changed setting";
}

TEST_F(ConfigurationTest, OneSaveOverTheGatewayAndOneOverMBus)
{
    // Held for the whole test, so both saves run under it.
    peers::ScopedGatewayReplyWait replyWait;
    Set(1, "Connection", 0x4300);
    Set(1, "MD calc settings", 15 << 16);
    Open({{kParvik, 1, "Over TCP"}}, Channel::Gateway);
    Choose(page->PowerIntTimeComboBox, page->PowerIntTimeComboBox->findText(QStringLiteral("30")));
    EXPECT_TRUE(Save().isEmpty());
    EXPECT_EQ(Value(1, "MD calc settings", Channel::Gateway), 30 << 16);
    EXPECT_EQ(HintText(page), QStringLiteral("Device saved"));
    Popups leave;
    leave.answers = Strings({"buttonYes"});
    page->HomeButton->click();

    // Over M-Bus the meter is selected and switched to Modbus RTU around the exchange, and switched back after.
    Open({{kParvik, 1, "Over M-Bus"}}, Channel::MBus);
    Meters().mbus.line().clearRequests();
    Choose(page->ConnectionComboBox, 0);
    EXPECT_TRUE(Save().isEmpty());
    EXPECT_EQ(Value(1, "Connection", Channel::MBus), 0x3300);
    QStringList kinds;
    for (const auto& r : Meters().mbus.line().requests())
        kinds.append(r.mbus ? QStringLiteral("mbus") : QStringLiteral("modbus %1").arg(r.function));
    // The first multi-register write must come after at least one M-Bus request.
    const qsizetype write = kinds.indexOf(QStringLiteral("modbus 16"));
    ASSERT_GE(write, 0);
    EXPECT_TRUE(kinds.mid(0, write).contains(QStringLiteral("mbus"))) << kinds.join(u',').toStdString();
}

// The same save against an independent Modbus TCP meter, read back on a connection of its own.
TEST_F(ConfigurationTest, SaveAgainstAnIndependentPeer)
{
    // The meter here is a pymodbus server started from that script; a port of 0 means it did not
    // start.
    testsupport::PymodbusServer meter(QStringLiteral("tests/pelorn/app/pymodbus_meter.py"));
    ASSERT_GT(meter.Port(), 0) << "pymodbus did not start";
    Open({{kParvik, 1, "Independent"}}, Channel::Gateway, meter.Port());
    EXPECT_EQ(Shown(page->ConnectionComboBox), QStringLiteral("Three-phase with neutral 3n-3E"));
    EXPECT_EQ(Shown(page->PowerIntTimeComboBox), QStringLiteral("15"));
    Choose(page->ConnectionComboBox, 0);
    Choose(page->PowerIntTimeComboBox, page->PowerIntTimeComboBox->findText(QStringLiteral("60")));
    Enter(page->RunHoursThresholdSpinBox, QStringLiteral("7.25"));
    EXPECT_TRUE(Save().isEmpty());

    // A client of its own reads the registers back, apart from the page's connection.
    TModbusTcpClient client(QStringLiteral("127.0.0.1"), meter.Port(), 3000);
    ASSERT_TRUE(client.Open());
    uint16_t regs[7] = {};
    // Reads 7 holding registers from 0x5000 on unit 1 with function 3. regs[0] is Connection, and
    // regs[5] and regs[6] are the two words of MD calc settings.
    ASSERT_EQ(client.ReadRegisters(1, 3, 0x5000, 7, regs), mbOk);
    EXPECT_EQ(regs[0], 0x3300);
    EXPECT_EQ(regs[5], 60) << "the high word of MD calc settings";
    EXPECT_EQ(regs[6], 0);
    ASSERT_EQ(client.ReadRegisters(1, 3, 0x50D8, 1, regs), mbOk);
    // The threshold 7.25 is stored as 725 in register 0x50D8.
    EXPECT_EQ(regs[0], 725);
}

} // namespace

// A name read from a project may hold line breaks: the device lists of this page and of the project view show it
// on one line, inside its row; the project keeps the name as it was.
TEST_F(ConfigurationTest, ANameWithLineBreaksShowsOnOneLineInTheDeviceLists)
{
    // The name mixes LF, CRLF and lone CR line ends.
    Open({{kParvik, 1, "Boiler room\neast\r\nside\rpanel 2"}, {kStandard, 10, "Incomer"}});
    const QString shown = QStringLiteral("Boiler room east side panel 2");
    OnBothDeviceLists([&](const ui::ListBox* list) {
        ASSERT_EQ(list->Count(), 2);
        const ui::ListBoxItem* item = list->ItemAt(0);
        EXPECT_EQ(item->Binding(QStringLiteral("name")), shown);
        const auto* label = qobject_cast<const QLabel*>(item->FindBinding(QStringLiteral("name")));
        ASSERT_NE(label, nullptr);
        // The label's preferred height must fit within its row, so the name stays on one line.
        EXPECT_LE(label->sizeHint().height(), label->height()) << "the name overflows its row";
        EXPECT_EQ(list->ItemAt(1)->Binding(QStringLiteral("name")), QStringLiteral("Incomer"));
    });
    // (XML reads every line end as a line feed.)
    EXPECT_EQ(DeviceOfItem(Forms().view->ListBox->ItemAt(0))->Name,
              QStringLiteral("Boiler room\neast\nside\npanel 2"));
}

// A meter's name as long as the tester's, and a product name as long as a meter may report, are cut at their end
// with "\u2026" in the device lists of this page and of the project view and show whole in the entry's hint; short
// ones show whole, with no hint.
TEST_F(ConfigurationTest, ANameOrProductTooWideForItsRowIsCutAtTheEndAndWholeInTheHint)
{
    // Prefixes of 60 and 300 characters of LongName serve as the wide and wider texts.
    const QString wide = LongName(true).left(60), wider = LongName(false).left(300);
    const QByteArray wideName = wide.toUtf8(), widerName = wider.toUtf8();
    const struct {
        uint16_t model;
        int address;
        const char* name;
        QString product;  // empty: the model's name
        const char* binding;
        QString whole;
        bool cut;
    } cases[] = {
        {kParvik, 1, "Incomer", QString(), "name", QStringLiteral("Incomer"), false},
        {kParvik1, 2, wideName.constData(), QString(), "name", wide, true},
        {kTariffOnly, 7, widerName.constData(), QString(), "name", wider, true},
        {kRatios, 8, "Boiler", wide, "model", wide, true},
        {kStandard, 10, "Chiller", wider, "model", wider, true},
    };
    QList<ProjectDevice> devices;
    for (const auto& c : cases)
        devices.append({c.model, c.address, c.name});
    ImportProject(WriteProject("names.xml", Channel::Rtu, devices));
    {
        // Product names are set after import, under the write lock of the device list.
        platform::WriteLockGuard lock(Devices.Lock);
        for (const auto& device : Devices.List())
            for (const auto& c : cases)
                if (device->ModbusAddress == c.address && !c.product.isEmpty())
                    device->ProductName = c.product;
    }
    menu->CfgOnlineEditButton->click();
    ASSERT_EQ(mainForm->currentPage, page);

    OnBothDeviceLists([&](const ui::ListBox* list) {
        // Items come in the order of the cases, which is ascending address, so index i matches
        // cases[i]; the address assertion catches any other order.
        ASSERT_EQ(list->Count(), int(std::size(cases)));
        for (int i = 0; i < list->Count(); ++i) {
            const auto& c = cases[i];
            SCOPED_TRACE(testing::Message() << c.binding << " of " << c.whole.size() << " characters");
            const ui::ListBoxItem* item = list->ItemAt(i);
            ASSERT_EQ(DeviceOfItem(item)->ModbusAddress, c.address);
            const auto* label = qobject_cast<const QLabel*>(item->FindBinding(QString::fromLatin1(c.binding)));
            ASSERT_NE(label, nullptr);
            ExpectFittedLabel(label, item->toolTip(), c.whole, c.cut);
        }
    });
}

