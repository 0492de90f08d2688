#include "dravik/app/EditorPages.h"
#include "dravik/app/FwUpgrad.h"
#include "dravik/field/ModuleSets.h"
#include "platform/input/KeyState.h"
#include "shared/ui/Controls.h"
#include "shared/ui/Tabs.h"
#include "tests/dravik/app/DravikFixture.h"
#include "tests/dravik/field/TableUnit.h"
#include "tests/support/PackageWriter.h"

#include <QApplication>
#include <QRegularExpression>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTextBrowser>
#include <QWindow>

#include <map>

// The USB import wizard of the menu page against the simulated interface and its module bus, on the shipped
// catalogue: reading and its recovery, the modes, both tables, the completion, software addressing and the
// firmware choice.
using namespace dravik;
using peers::BusArea;
using peers::BusFault;
using peers::BusFaultKind;
using peers::BusUnit;

namespace {

constexpr uint64_t kInterfaceId = 0xF8;
constexpr uint16_t kInterfaceCode = 0x1001;   // firmware 0x11, at least 1.4.0
constexpr uint16_t kBreakerCode = 0x2301;     // breaker state: dip switches, LED
constexpr uint16_t kMeterCode = 0x3501;       // energy meter: firmware 2, at least 2.0.0, no dip switches
constexpr uint16_t kInputsCode = 0x2201;      // inputs: firmware 1, at least 1.2.0
constexpr uint16_t kDisplayCode = 0x4701;     // panel display: upgraded only on the USB cable
constexpr uint16_t kUnivStateCode = 0x4201;

uint32_t Record(int id, uint32_t version, uint32_t boot = 0x010000) { return uint32_t(id) << 24 | version; }

class WizardTest : public DravikFixture {
protected:
    void SetUp() override
    {
        platform::SetLeftShiftDown(false);
        CreateForms();
        ShowMainWindow();
        Bus().setInterface(Interface());
        menu->TabControl->SetTabIndex(1);
    }
    void TearDown() override
    {
        ModuleSets.VariablesLoop(false, 0, 0, QString());
        platform::SetLeftShiftDown(false);
        global::Preferences.forceFwUpgrade = false;
    }

    static BusUnit Interface(uint8_t group = 247)
    {
        return BusUnit(kInterfaceId)
            .object(kInterfaceCode)
            .group(group)
            .rotary(1)
            .versions({Record(0x11, 0x010400), 0x010400, 0x010000})
            .area(BusArea::Holding, 0x0090, 3)
            .area(BusArea::Input, 0x2500, 100);
    }
    // A module of the model type addressed by its rotary switch, with the registers its table names; dip switches
    // (where its model has them) of a module that is not universal.
    static BusUnit Unit(int type, uint64_t id, uint8_t group)
    {
        return TableUnit(type, group, id).rotary(group).dipSwitches(1);
    }
    static BusUnit Meter(uint64_t id, uint8_t group) { return Unit(35, id, group); }

    TMenuForm::TWizardTab& Found() { return menu->UsbImport; }
    TMenuForm::TWizardTab& Addressing() { return menu->UsbAddressing; }

    // The rows of a tab's table as the user reads them: the texts of each row's cells from left to right, joined
    // by "|"; a cell as high as several rows shows in its first.
    static QStringList Rows(const TMenuForm::TWizardTab& tab)
    {
        std::map<int, std::map<int, QString>> rows;
        const auto add = [&rows](const QWidget* within, QPoint offset) {
            for (const QLabel* cell : within->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
                if (cell->isHidden() || cell->y() + offset.y() < 53)
                    continue;
                rows[cell->y() + offset.y()][cell->x()] = TMenuForm::CellText(cell);
            }
        };
        add(tab.TablePanel, {});
        for (const ui::Layout* row : tab.TablePanel->findChildren<ui::Layout*>(QString(), Qt::FindDirectChildrenOnly))
            if (!row->isHidden() && row->objectName().startsWith(u"AddressingRow"))
                add(row, row->pos());
        QStringList out;
        for (const auto& [y, cells] : rows) {
            QStringList texts;
            for (const auto& [x, text] : cells)
                texts << text;
            out << texts.join(u'|');
        }
        return out;
    }
    QLabel* Named(const QString& name) const { return menu->findChild<QLabel*>(name); }

    void Press(QPushButton* button, QStringList answers = {})
    {
        popups.answers = answers;
        Click(button);
    }
    // The texts of the pop-ups shown since the last call.
    QStringList TakePopups() { return std::exchange(popups.texts, {}); }

    // Home on the module sets page, which stops its variables loop as it leaves.
    void LeaveModuleSetsPage()
    {
        ASSERT_TRUE(OnModuleSetsPage());
        Click(static_cast<TPage*>(mainForm->currentPage)->HomeButton);
        menu->TabControl->SetTabIndex(1);
    }
    bool OnModuleSetsPage() const
    {
        return mainForm->currentPage && mainForm->currentPage->objectName() == kModuleSetsFormName;
    }
    static QStringList SetsOfProject()
    {
        QStringList sets;
        for (const TModuleSet* set : ModuleSets.Sets) {
            QStringList ids;
            for (const TModule* m : set->Modules)
                ids << QString::number(m->IdCode, 16);
            sets << QStringLiteral("%1:%2").arg(set->Address).arg(ids.join(u','));
        }
        sets.sort();
        return sets;
    }
    // The interface's clock registers as written last.
    QList<uint16_t> Clock() { return Bus().values(kInterfaceId, BusArea::Holding, 0x0090, 3); }

    Popups popups;
};

// ---- reading and the modes

TEST_F(WizardTest, SummaryCountsUnitsThenGroups)
{
    struct Case {
        std::vector<std::pair<int, uint8_t>> units;   // model type, group
        const char* summary;
    };
    const Case cases[] = {
        {{{35, 5}}, "Found:\n1 module - 1 group"},
        {{{35, 5}, {31, 5}, {23, 6}, {35, 6}, {34, 6}}, "Found:\n5 modules - 2 groups"},
    };
    for (const Case& c : cases) {
        peers::ModuleBusSim bus;
        global::Preferences.comPort = bus.devicePath();
        bus.setInterface(Interface());
        uint64_t id = 0x10;
        for (const auto& [type, group] : c.units)
            bus.addUnit(Unit(type, id++, group));
        Press(menu->UsbImportButton);
        EXPECT_EQ(Found().ResultLabel1->text(), QString::fromUtf8(c.summary));
        EXPECT_EQ(menu->TabControl->TabIndex(), 2);
        EXPECT_TRUE(TakePopups().isEmpty());
    }
}

// Every failure of the read names its step and code; the wizard stays on the system configuration tab.
TEST_F(WizardTest, AFailedReadShowsItsErrorWordAndStaysOnTheMenu)
{
    Bus().addFault(BusFault(BusFaultKind::PageStatus).with(3).repeat(-1));
    Press(menu->UsbImportButton);
    const QStringList texts = TakePopups();
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0].startsWith(u"Unable to read module structure from USB.")) << texts[0].toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("Error: [0-9A-F]{4}-[0-9A-F]{4}\\.$")).match(texts[0]).hasMatch())
        << texts[0].toStdString();
    EXPECT_EQ(menu->TabControl->TabIndex(), 1);
}

// The interface answers but cannot list the field: the recovery is offered only for a catalogue interface running
// the one firmware 0x11 at version 0 with a package for it; otherwise the read fails with 0005-000n.
TEST_F(WizardTest, BrokenInterfaceFirmwareIsOfferedARecoveryOnlyWhenOneCanWork)
{
    TModuleModel* intf = ModuleModels.FindByObjectCode(kInterfaceCode);
    struct Case {
        const char* what;
        BusUnit interface;
        bool package;
        const char* error;   // empty: the question comes
    };
    const Case cases[] = {
        {"unknown model", BusUnit(kInterfaceId).object(0x0F01).group(247).versions({Record(0x11, 0), 0, 0x010000}),
         true, "0005-0001"},
        {"other firmware", BusUnit(kInterfaceId).object(kInterfaceCode).versions({Record(0x12, 0), 0, 1}), true,
         "0005-0003"},
        {"no package", BusUnit(kInterfaceId).object(kInterfaceCode).versions({Record(0x11, 0), 0, 1}), false,
         "0005-0004"},
        {"recoverable", BusUnit(kInterfaceId).object(kInterfaceCode).versions({Record(0x11, 0), 0, 1}), true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        intf->PackageFirmware.clear();
        if (c.package)
            intf->AddFirmwarePackage(0x11, 0x010400, path("intf.fwz"), QStringLiteral("intf.hex"), 1000);
        peers::ModuleBusSim bus;
        global::Preferences.comPort = bus.devicePath();
        bus.setInterface(c.interface);
        bus.addUnit(Meter(0x10, 5));
        bus.setFieldListable(false);
        // No: back on the menu with nothing read and no further message.
        Press(menu->UsbImportButton, *c.error ? QStringList() : QStringList{QStringLiteral("buttonNo")});
        const QStringList texts = TakePopups();
        ASSERT_EQ(texts.size(), 1);
        if (*c.error) {
            EXPECT_TRUE(texts[0].contains(QStringLiteral("Error: %1.").arg(QString::fromLatin1(c.error))))
                << texts[0].toStdString();
        } else {
            EXPECT_TRUE(texts[0].startsWith(u"Communication interface seems to run a broken firmware."));
            EXPECT_EQ(menu->FieldStructure.Count(), 0u);
            EXPECT_EQ(menu->FirmwareOfferCount, 0);
        }
        EXPECT_EQ(menu->TabControl->TabIndex(), 1);
    }
    intf->PackageFirmware.clear();
}

TEST_F(WizardTest, TheClockIsSetOnTheImportPathOnlyAndLeftShiftSelectsModeTwo)
{
    Bus().addUnit(Meter(0x10, 5));
    Bus().addUnit(Unit(23, 0x11, 6));
    Press(menu->UsbImportButton);
    EXPECT_EQ(menu->WizardMode, 0);
    EXPECT_NE(Clock(), (QList<uint16_t>{0, 0, 0}));
    Press(Found().ContinueButton);
    EXPECT_EQ(TakePopups(), QStringList());
    LeaveModuleSetsPage();

    // Qt reports both Shift keys alike: only the left one's scan code selects mode 2.
    Bus().setValues(kInterfaceId, BusArea::Holding, 0x0090, {0, 0, 0});
    QWindow* window = mainForm->windowHandle();
    ASSERT_NE(window, nullptr);
    for (auto [code, mode] : {std::pair{62u, 1}, std::pair{50u, 2}}) {
        menu->TabControl->SetTabIndex(1);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier, code, 0, 0);
        QCoreApplication::sendEvent(window, &press);
        EXPECT_TRUE(menu->EditOnlineButton->isEnabled());
        Press(menu->EditOnlineButton);
        EXPECT_EQ(menu->WizardMode, mode) << code << TakePopups().join(u'/').toStdString();
        EXPECT_TRUE(OnModuleSetsPage());
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier, code, 0, 0);
        QCoreApplication::sendEvent(window, &release);
        EXPECT_FALSE(platform::LeftShiftDown());
        LeaveModuleSetsPage();
    }
    EXPECT_EQ(Clock(), (QList<uint16_t>{0, 0, 0}));
}

// ---- the found-modules page and the import

TEST_F(WizardTest, ImportLeavesOutAUnitWithItsRotarySwitchAtZero)
{
    Bus().addUnit(Meter(0x10, 5));
    Bus().addUnit(Unit(31, 0x11, 5));
    Bus().addUnit(TableUnit(35, 254, 0x12));
    Press(menu->UsbImportButton);
    EXPECT_EQ(Rows(Found()), Strings({
                                 "-|Bus interface|Device 0x1001|0000-0000-0000-00F8|247| |",
                                 "|Energy meter 3-phase|Device 0x3501|0000-0000-0000-0010|5| |-",
                                 "|Breaker command module|Device 0x3101|0000-0000-0000-0011|5| |-",
                                 "-|Energy meter 3-phase|Device 0x3501|0000-0000-0000-0012|-| Invalid address|-",
                             }));
    EXPECT_EQ(Found().ResultLabel2->text(),
              QStringLiteral("Press \u201cContinue\u201d to import structure ignoring faulty modules or press "
                             "\u201cRefresh\u201d to retry."));
    EXPECT_TRUE(Found().ContinueButton->isEnabled());
    EXPECT_TRUE(Found().AdvancedButton->isVisibleTo(menu));
    EXPECT_FALSE(Found().BasicButton->isVisibleTo(menu));

    Press(Found().ContinueButton);
    EXPECT_EQ(TakePopups(), QStringList());
    EXPECT_TRUE(OnModuleSetsPage());
    EXPECT_EQ(SetsOfProject(), QStringList{QStringLiteral("5:10,11")});
    EXPECT_FALSE(ModuleSets.AdvancedAddressing);
}

TEST_F(WizardTest, ARefreshWhoseReadFailsShowsTheEmptyPage)
{
    Bus().addUnit(Meter(0x10, 5));
    Press(menu->UsbImportButton);
    ASSERT_EQ(Rows(Found()).size(), 2);
    Bus().addFault(BusFault(BusFaultKind::PageStatus).with(3).repeat(-1));
    Press(Found().RefreshButton);
    EXPECT_EQ(TakePopups().size(), 1);
    EXPECT_EQ(menu->TabControl->TabIndex(), 2);
    EXPECT_EQ(Found().ResultLabel1->text(), QString());
    EXPECT_EQ(Found().ResultLabel2->text(), QStringLiteral("No modules found. Press \u201cRefresh\u201d to retry."));
    EXPECT_TRUE(Found().TablePanel->isHidden());
    EXPECT_FALSE(Found().ContinueButton->isEnabled());
    EXPECT_FALSE(Found().AdvancedButton->isEnabled());
}

TEST_F(WizardTest, OnlineEditOfAMatchingFieldGoesStraightOnline)
{
    Bus().addUnit(Meter(0x10, 5));
    Bus().addUnit(Unit(23, 0x11, 6));
    Press(menu->UsbImportButton);
    Press(Found().ContinueButton);
    LeaveModuleSetsPage();

    // Mode 2 reads the field into the project and writes nothing.
    platform::SetLeftShiftDown(true);
    Bus().line().clearRequests();
    Press(menu->EditOnlineButton);
    EXPECT_EQ(menu->WizardMode, 2);
    EXPECT_TRUE(OnModuleSetsPage());
    for (const peers::BusRequest& r : Bus().requests()) {
        const QByteArray pdu = r.tunnel ? r.inner : r.pdu;
        EXPECT_TRUE(pdu.isEmpty() || (pdu[0] != 0x06 && pdu[0] != 0x10 && pdu[0] != 0x05 && pdu[0] != 0x0F))
            << pdu.toHex().toStdString();
    }
}

TEST_F(WizardTest, OnlineEditShowsTheProjectModuleTheFieldLacks)
{
    Bus().addUnit(Meter(0x10, 5));
    Press(menu->UsbImportButton);
    Press(Found().ContinueButton);
    LeaveModuleSetsPage();
    ModuleSets.Sets.at(0)->AddModule(NewModule(23, false, 0x77));

    Press(menu->EditOnlineButton);
    EXPECT_EQ(menu->WizardMode, 1);
    EXPECT_EQ(menu->TabControl->TabIndex(), 2);
    const QStringList rows = Rows(Found());
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[2], QStringLiteral("-|Breaker state module|Device 0x2301|-|5| Unmatched module|-"));
    EXPECT_FALSE(Found().ContinueButton->isEnabled());
    EXPECT_EQ(Found().ResultLabel2->text(), QStringLiteral("Press \u201cRefresh\u201d to retry."));
}

} // namespace
