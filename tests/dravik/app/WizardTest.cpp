#include "dravik/app/EditorPages.h"
#include "dravik/app/FwUpgrad.h"
#include "dravik/field/ModuleSets.h"
#include "platform/input/KeyState.h"
#include "shared/OstrelCore/DeviceDescription.h"
#include "shared/ui/Controls.h"
#include "shared/ui/Tabs.h"
#include "tests/dravik/app/DravikFixture.h"
#include "tests/dravik/field/TableUnit.h"
#include "tests/support/BusyWatch.h"
#include "tests/support/HexWriter.h"
#include "tests/support/PackageWriter.h"

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <QRegularExpression>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBrowser>
#include <QWindow>

#include <functional>
#include <map>
#include <tuple>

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

    // The interface; software addressing wants its rotary switch at 0 too.
    static BusUnit Interface(uint8_t group = 247, uint8_t rotary = 1)
    {
        return BusUnit(kInterfaceId)
            .object(kInterfaceCode)
            .group(group)
            .rotary(rotary)
            .versions({Record(0x11, 0x010400), 0x010400, 0x010000})
            .area(BusArea::Holding, 0x0090, 3)
            .area(BusArea::Input, 0x2500, 100);
    }
    // A module of the model type addressed by its rotary switch, with the registers its table names; dip switches
    // (where its model has them) of a module that is not universal.
    static BusUnit Unit(int type, uint64_t id, uint8_t group)
    {
        return TableUnit(type, group, id).rotary(group).dipSwitches(1).versions(Versions(type));
    }
    // The firmware record a module of the type runs, one the catalogue accepts: a unit without records fails its
    // versions read, and each retry waits out the reply time first.
    static QList<uint32_t> Versions(int type)
    {
        return type == 35 ? QList<uint32_t>{Record(2, 0x020000), 0x020000, 0x010000}
                          : QList<uint32_t>{Record(1, 0x010200), 0x010200, 0x010000};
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
                // A name cut to its column shows whole in its hint.
                QString text = TMenuForm::CellText(cell);
                if (text.endsWith(u'\u2026'))
                    text = cell->toolTip();
                rows[cell->y() + offset.y()][cell->x()] = text;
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
    // The spin box in the address cell of the addressing page's row.
    ui::SpinBox* AddressBox(int row)
    {
        for (ui::SpinBox* b : Addressing().TablePanel->findChildren<ui::SpinBox*>())
            if (ui::Tag(b) == row && b->isVisibleTo(Addressing().TablePanel))
                return b;
        return nullptr;
    }
    // The user's typing over an address box's whole text; an empty text clears it.
    static void TypeAddress(ui::SpinBox* b, const QString& text)
    {
        QLineEdit* edit = b->findChild<QLineEdit*>();
        edit->selectAll();
        if (text.isEmpty()) {
            QKeyEvent erase(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
            QApplication::sendEvent(edit, &erase);
        }
        Type(edit, text);
    }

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
                                 "-|Bus interface|Bus interface|0000-0000-0000-00F8|247| |",
                                 "|1-phase meter, 75 A|1-phase meter, 75 A|0000-0000-0000-0010|5| |",
                                 "|Breaker command module|Breaker command module|0000-0000-0000-0011|5| |",
                                 "-|1-phase meter, 75 A|1-phase meter, 75 A|0000-0000-0000-0012|-| Invalid address|-",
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

// A fresh install has no language file: the model column shows the catalogue's names, each whole where the column
// has room, else cut with "…" (short of a universal module's button) and whole in the hint.
TEST_F(WizardTest, ModelNamesAreTheCatalogueNamesWholeOrCutWithTheWholeNameInTheHint)
{
    ASSERT_EQ(uiTexts->LanguageId(), 0);
    Bus().addUnit(Meter(0x10, 5));
    Bus().addUnit(Unit(44, 0x11, 6));
    Bus().addUnit(BusUnit(0x12).object(0x4209).config(255).group(7).rotary(7));
    Press(menu->UsbImportButton);

    const QLabel* column = Found().TableLabels[2];
    std::map<int, const QLabel*> cells; // by row
    for (const QLabel* cell : Found().TablePanel->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
        if (!cell->isHidden() && cell->x() == column->x() && cell->y() >= column->y())
            cells[cell->y()] = cell;
    const char* const names[] = {"Bus interface", "1-phase meter, 75 A", "Energy meter with current transformers",
                                 "Universal module, breaker state and trip"};
    ASSERT_EQ(cells.size(), std::size(names)) << Rows(Found()).join(u'/').toStdString();
    bool cut = false;
    auto cell = cells.begin();
    for (const char* name : names) {
        const QLabel* label = (cell++)->second;
        const QString whole = QString::fromUtf8(name);
        SCOPED_TRACE(name);
        int room = label->contentsRect().width();
        for (const QWidget* control : label->findChildren<QWidget*>())
            if (!control->isHidden())
                room = std::min(room, control->x());
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), room);
        if (label->text() == whole) {
            EXPECT_EQ(label->toolTip(), QString());
        } else {
            cut = true;
            EXPECT_TRUE(label->text().endsWith(u'\u2026')) << label->text().toStdString();
            EXPECT_TRUE(whole.startsWith(label->text().chopped(1))) << label->text().toStdString();
            EXPECT_EQ(label->toolTip(), whole);
        }
    }
    EXPECT_TRUE(cut) << "no name was longer than its column";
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

// The interface gone after Advanced: the failed read shows the page of nothing found, never a count below zero.
TEST_F(WizardTest, ARefreshOnTheAddressingPageWithTheInterfaceGoneShowsNothingFound)
{
    Bus().setInterface(Interface(254, 0));
    Bus().addUnit(TableUnit(35, 254, 0x10).versions(Versions(35)));
    Press(menu->UsbImportButton);
    Press(Found().AdvancedButton);
    ASSERT_EQ(menu->TabControl->TabIndex(), 3);
    ASSERT_EQ(Addressing().ResultLabel1->text(), QStringLiteral("Found:\n1 module - 1 group"));

    global::Preferences.comPort = QStringLiteral("/dev/null/none");
    Press(Addressing().RefreshButton);
    EXPECT_EQ(TakePopups().size(), 1);
    EXPECT_EQ(menu->TabControl->TabIndex(), 2);
    EXPECT_EQ(Found().ResultLabel1->text(), QString());
    EXPECT_EQ(Found().ResultLabel2->text(), QStringLiteral("No modules found. Press \u201cRefresh\u201d to retry."));
    EXPECT_EQ(Rows(Found()), QStringList());
    EXPECT_FALSE(Found().ContinueButton->isEnabled());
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
    EXPECT_EQ(rows[2], QStringLiteral("-|Breaker state module|Breaker state module|-|5| Unmatched module|-"));
    EXPECT_FALSE(Found().ContinueButton->isEnabled());
    EXPECT_EQ(Found().ResultLabel2->text(), QStringLiteral("Press \u201cRefresh\u201d to retry."));
}


// Yes to the recovery: the real firmware page installs firmware 0x11 on the interface's boot loader, and after
// its OK the field is read again without a further click.
TEST_F(WizardTest, ARecoveredInterfaceIsReadAgainUnasked)
{
    const ostrel::TDeviceDescription description = ostrel::TDeviceDescription::Read(
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Ostrel/DeviceDescription.xml")));
    ASSERT_TRUE(description.Find(kInterfaceCode).has_value());
    auto boot = std::make_shared<peers::BootLoaderSim>(
        peers::BootIdentity{kInterfaceCode, description.Find(kInterfaceCode)->PartId},
        QList<peers::BootFirmware>{{0x11, 0}});
    boot->setNextVersion(0x11, 0x010400);
    Bus().setInterface(Interface().boot(boot));
    Bus().addUnit(Meter(0x10, 5));
    Bus().setFieldListable(false);
    const QString package = path("intf.fwz");
    ASSERT_TRUE(testsupport::writeZip(
        package, {{QStringLiteral("fwz.xml"),
                   "<FWZ><HW ID=\"0x1001\"><FW ID=\"11\"><FW_VER>010400</FW_VER><NAME>intf.hex</NAME></FW></HW></FWZ>"},
                  {QStringLiteral("intf.hex"), testsupport::intelHex(testsupport::testImage(600, 1))}}));
    ModuleModels.ReadFirmwarePackage(package);

    auto* form = static_cast<TFirmwareUpgradeForm*>(ui::FindForm(kFirmwareUpgradeFormName));
    ASSERT_NE(form, nullptr);
    QStringList pageSaid;
    QTimer closer;
    closer.setInterval(2);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (form->isVisible() && !form->OkButton->isHidden() && QApplication::activeModalWidget() == form) {
            pageSaid << form->DeviceLabel1->text() << form->OverallLabel2->text();
            // The new firmware lists the field again.
            Bus().setFieldListable(true);
            Click(form->OkButton);
        }
    });
    closer.start();
    Press(menu->UsbImportButton, {QStringLiteral("buttonYes")});
    const QStringList texts = TakePopups();
    ASSERT_EQ(texts.size(), 1) << texts.join(u'/').toStdString();
    EXPECT_TRUE(texts[0].startsWith(u"Communication interface seems to run a broken firmware."));
    EXPECT_EQ(boot->applicationVersion(0x11), 0x010400u) << pageSaid.join(u'/').toStdString();
    EXPECT_EQ(menu->TabControl->TabIndex(), 2);
    EXPECT_EQ(Rows(Found()).size(), 2);
}

// ---- software addressing

// Units without an address (254) take the free ones in table order, past the addresses in use; the interface
// without one takes 247.
TEST_F(WizardTest, FreeAddressesGoToTheUnitsWithoutOneInTableOrder)
{
    Bus().setInterface(Interface(254, 0));
    Bus().addUnit(TableUnit(35, 2, 0x10).versions(Versions(35)));
    Bus().addUnit(TableUnit(31, 1, 0x11).versions(Versions(31)).dipSwitches(1));
    Bus().addUnit(TableUnit(23, 254, 0x12).versions(Versions(23)).dipSwitches(1));
    Bus().addUnit(TableUnit(34, 254, 0x13).versions(Versions(34)));
    Press(menu->UsbImportButton);
    Press(Found().AdvancedButton);
    EXPECT_EQ(TakePopups(), QStringList());
    EXPECT_EQ(menu->TabControl->TabIndex(), 3);
    EXPECT_EQ(Bus().unit(kInterfaceId)->groupAddress, 247);
    EXPECT_EQ(Bus().unit(0x12)->groupAddress, 3);
    EXPECT_EQ(Bus().unit(0x13)->groupAddress, 4);
    EXPECT_EQ(Addressing().ResultLabel1->text(), QStringLiteral("Found:\n4 modules - 4 groups"));
    EXPECT_TRUE(Addressing().ContinueButton->isEnabled());
}

TEST_F(WizardTest, AUnitOnItsRotarySwitchStopsAtTheErrorList)
{
    Bus().setInterface(Interface(247, 0));
    Bus().addUnit(TableUnit(35, 254, 0x10));
    Bus().addUnit(Unit(23, 0x11, 6));
    Press(menu->UsbImportButton);
    Press(Found().AdvancedButton);
    EXPECT_EQ(menu->TabControl->TabIndex(), 2);
    EXPECT_EQ(Rows(Found()), Strings({"-|Breaker state module|Breaker state module|0000-0000-0000-0011|6| Rotary switch is set|-"}));
    EXPECT_TRUE(Found().BasicButton->isVisibleTo(menu));
    EXPECT_FALSE(Found().AdvancedButton->isVisibleTo(menu));
    EXPECT_FALSE(Found().ContinueButton->isEnabled());
    EXPECT_TRUE(Found().ResultLabel2->text().startsWith(u"One or more module have rotary switch set"));
    // Basic goes back to the table without a new read.
    Press(Found().BasicButton);
    EXPECT_EQ(Rows(Found()).size(), 3);
}

// Every edit re-runs the checks: the interface's address, a cleared box, an adapter taking its unit along; then
// Continue writes the addresses and imports every unit.
TEST_F(WizardTest, AddressEditsAreCheckedAtOnceAndContinueMovesAndImportsEveryUnit)
{
    Bus().setInterface(Interface(247, 0));
    Bus().addUnit(TableUnit(35, 254, 0x10).versions(Versions(35)));
    Bus().addUnit(TableUnit(31, 254, 0x11).versions(Versions(31)).dipSwitches(1));
    Bus().addUnit(TableUnit(34, 254, 0x12).versions(Versions(34)));
    Press(menu->UsbImportButton);
    Press(Found().AdvancedButton);
    ASSERT_EQ(menu->TabControl->TabIndex(), 3);
    const auto spin = [this](int row) { return AddressBox(row); };
    const auto type = TypeAddress;
    ASSERT_NE(spin(1), nullptr);
    type(spin(2), QStringLiteral("247"));
    EXPECT_EQ(TMenuForm::CellText(Named(QStringLiteral("AddressingErrorLabel2"))), QStringLiteral(" Same address as interface"));
    EXPECT_FALSE(Addressing().ContinueButton->isEnabled());
    type(spin(2), QString());
    EXPECT_FALSE(Addressing().ContinueButton->isEnabled());
    type(spin(2), QStringLiteral("9"));
    type(spin(3), QStringLiteral("9"));
    type(spin(1), QStringLiteral("9"));
    EXPECT_EQ(TMenuForm::CellText(Named(QStringLiteral("AddressingErrorLabel2"))), QStringLiteral(" "));
    EXPECT_EQ(Addressing().ResultLabel1->text(), QStringLiteral("Found:\n3 modules - 1 group"));
    EXPECT_TRUE(Addressing().ContinueButton->isEnabled());

    Press(Addressing().ContinueButton);
    EXPECT_EQ(TakePopups(), QStringList());
    EXPECT_TRUE(OnModuleSetsPage());
    for (uint64_t id : {0x10, 0x11, 0x12})
        EXPECT_EQ(Bus().unit(id)->groupAddress, 9) << id;
    EXPECT_EQ(SetsOfProject(), QStringList{QStringLiteral("9:10,11,12")});
    EXPECT_TRUE(ModuleSets.AdvancedAddressing);
}

// An interface at its fixed serial address, 248, shows it in its row: the units' range ends below it. A unit may
// take 247 then; the interface's own address is still refused.
TEST_F(WizardTest, TheInterfaceRowShowsAnAddressAboveTheUnitsRange)
{
    Bus().setInterface(Interface(248, 0));
    Bus().addUnit(TableUnit(35, 254, 0x10).versions(Versions(35)));
    Bus().addUnit(TableUnit(34, 254, 0x11).versions(Versions(34)));
    Press(menu->UsbImportButton);
    Press(Found().AdvancedButton);
    ASSERT_EQ(menu->TabControl->TabIndex(), 3);
    ASSERT_NE(AddressBox(0), nullptr);
    EXPECT_EQ(AddressBox(0)->text(), QStringLiteral("248"));
    EXPECT_EQ(AddressBox(1)->maximum(), 247);

    TypeAddress(AddressBox(1), QStringLiteral("247"));
    EXPECT_EQ(TMenuForm::CellText(Named(QStringLiteral("AddressingErrorLabel1"))), QStringLiteral(" "));
    EXPECT_TRUE(Addressing().ContinueButton->isEnabled());
    TypeAddress(AddressBox(0), QStringLiteral("2"));
    TypeAddress(AddressBox(2), QStringLiteral("2"));
    EXPECT_EQ(TMenuForm::CellText(Named(QStringLiteral("AddressingErrorLabel2"))),
              QStringLiteral(" Same address as interface"));
    EXPECT_FALSE(Addressing().ContinueButton->isEnabled());
    TypeAddress(AddressBox(0), QStringLiteral("248"));
    EXPECT_EQ(TMenuForm::CellText(Named(QStringLiteral("AddressingErrorLabel2"))), QStringLiteral(" "));
    EXPECT_TRUE(Addressing().ContinueButton->isEnabled());

    // A second build reuses the boxes: the interface's keeps its address, a unit's its own range.
    Press(Addressing().RefreshButton);
    ASSERT_EQ(menu->TabControl->TabIndex(), 3);
    EXPECT_EQ(AddressBox(0)->text(), QStringLiteral("248"));
    EXPECT_EQ(AddressBox(1)->maximum(), 247);
    EXPECT_TRUE(Addressing().ContinueButton->isEnabled());
}

class WizardBusyTest;

// A blocking field operation of the wizard: the field and the page where it starts, then the user's act, and the
// first words of the messages it shows.
struct BusyCase {
    const char* name;
    std::function<void(WizardBusyTest&)> arrange;
    std::function<void(WizardBusyTest&, BusyWatch&)> act;
    QStringList popups;
};

void PrintTo(const BusyCase& c, std::ostream* out) { *out << c.name; }

class WizardBusyTest : public WizardTest, public testing::WithParamInterface<BusyCase> {
public:
    static std::vector<BusyCase> Cases();

protected:
    void SoftwareField()
    {
        Bus().setInterface(Interface(247, 0));
        Bus().addUnit(TableUnit(35, 254, 0x10).versions(Versions(35)));
        Bus().addUnit(TableUnit(34, 254, 0x11).versions(Versions(34)));
        Press(menu->UsbImportButton);
    }
};

// Each blocking field operation shows the hourglass at every request and draws the window before its first one
// (a dialog just closed leaves the screen); a message on the way shows the ordinary pointer, and the cursor is
// the program's own again afterwards.
TEST_P(WizardBusyTest, ShowsTheHourglassOverAFreshlyDrawnWindow)
{
    const BusyCase& c = GetParam();
    c.arrange(*this);
    ASSERT_FALSE(HasFatalFailure());
    // On the screen, with nothing left to draw: only what the operation itself draws counts.
    ASSERT_TRUE(testsupport::waitFor([this] { return mainForm->windowHandle()->isExposed(); }));
    QCoreApplication::processEvents();
    TakePopups();
    popups.cursors.clear();
    {
        BusyWatch watch(Bus().line(), mainForm->window());
        c.act(*this, watch);
        watch.Stop();
        ASSERT_FALSE(watch.seen.empty());
        EXPECT_TRUE(watch.seen.front().drawn);
        for (const BusyWatch::Seen& s : watch.seen)
            EXPECT_EQ(s.cursor, int(Qt::WaitCursor));
    }
    const QStringList shown = TakePopups();
    ASSERT_EQ(shown.size(), c.popups.size()) << shown.join(u'|').toStdString();
    for (qsizetype i = 0; i < shown.size(); ++i) {
        EXPECT_TRUE(shown[i].startsWith(c.popups[i])) << shown[i].toStdString();
        EXPECT_NE(popups.cursors.value(i), int(Qt::WaitCursor));
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

std::vector<BusyCase> WizardBusyTest::Cases()
{
    return {
        {"Advanced", [](WizardBusyTest& t) { t.SoftwareField(); },
         [](WizardBusyTest& t, BusyWatch& watch) {
             watch.Start();
             t.Press(t.Found().AdvancedButton);
             EXPECT_EQ(t.menu->TabControl->TabIndex(), 3);
         },
         {}},
        {"FailingContinue",
         [](WizardBusyTest& t) {
             t.SoftwareField();
             t.Press(t.Found().AdvancedButton);
             // The interface refuses every request to the modules.
             t.Bus().line().addFault(peers::ModbusRtuLine::Fault().prefix(QByteArray(1, '\x42')).repeat(-1));
         },
         [](WizardBusyTest& t, BusyWatch& watch) {
             TypeAddress(t.AddressBox(1), QStringLiteral("9"));
             watch.Start();
             t.Press(t.Addressing().ContinueButton);
             EXPECT_EQ(t.menu->TabControl->TabIndex(), 3);
         },
         {QStringLiteral("Unable to assign address")}},
        {"UniversalModuleDialogOk",
         [](WizardBusyTest& t) {
             t.Bus().addUnit(Meter(0x10, 5));
             t.Bus().addUnit(BusUnit(0x40).object(kUnivStateCode).config(255).group(6).rotary(6).versions(Versions(22)));
             t.Press(t.menu->UsbImportButton);
         },
         [](WizardBusyTest& t, BusyWatch& watch) {
             QPushButton* more = nullptr;
             for (QPushButton* b : t.Found().TablePanel->findChildren<QPushButton*>())
                 if (b->isVisibleTo(t.Found().TablePanel) && b->toolTip() == QStringLiteral("Configure universal module"))
                     more = b;
             ASSERT_NE(more, nullptr);
             auto* dialog = qobject_cast<ui::ModalForm*>(ui::FindForm(kUnivConfigFormName));
             ASSERT_NE(dialog, nullptr);
             QTimer::singleShot(0, dialog, [dialog, &watch] {
                 auto* option = dialog->findChild<QRadioButton*>(QStringLiteral("State3RadioButton"));
                 ASSERT_NE(option, nullptr);
                 option->setChecked(true);
                 watch.Start();
                 Click(dialog->findChild<QPushButton*>(QStringLiteral("OkButton")));
             });
             Click(more);
             EXPECT_FALSE(dialog->isVisible());
         },
         {}},
        {"EditOnline",
         [](WizardBusyTest& t) {
             t.Bus().addUnit(Meter(0x10, 5));
             t.Press(t.menu->UsbImportButton);
             t.Press(t.Found().ContinueButton);
             t.LeaveModuleSetsPage();
             ModuleSets.Sets.at(0)->AddModule(NewModule(23, false, 0x77));
         },
         [](WizardBusyTest& t, BusyWatch& watch) {
             watch.Start();
             t.Press(t.menu->EditOnlineButton);
             EXPECT_EQ(t.menu->TabControl->TabIndex(), 2);
         },
         {}},
    };
}

INSTANTIATE_TEST_SUITE_P(Operations, WizardBusyTest, testing::ValuesIn(WizardBusyTest::Cases()),
                         [](const testing::TestParamInfo<BusyCase>& info) { return std::string(info.param.name); });

// A new start of the wizard shows the table from its first row, wherever the last visit left it.
TEST_F(WizardTest, EachStartShowsTheTableFromItsFirstRow)
{
    for (uint8_t group = 1; group <= 16; ++group)
        Bus().addUnit(Meter(0x10 + group, group));
    Press(menu->UsbImportButton);
    QScrollBar* bar = Found().ScrollBox->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    Click(menu->BackButton);
    ASSERT_EQ(menu->TabControl->TabIndex(), 1);
    Press(menu->UsbImportButton);
    EXPECT_EQ(menu->TabControl->TabIndex(), 2);
    EXPECT_EQ(bar->value(), 0);
}

// A build over the previous build's cells shows what a first build shows: the picture of the table, its texts,
// and its row controls (state, hint, place in the focus chain), also when rows changed columns and looks, and after
// the user cleared an address box.
TEST_F(WizardTest, ATableBuiltAgainShowsWhatItsFirstBuildShows)
{
    for (auto [code, id, version] : {std::tuple{kMeterCode, 2, 0x020100}, std::tuple{kDisplayCode, 1, 0x010200}})
        ModuleModels.FindByObjectCode(code)->AddFirmwarePackage(uint8_t(id), uint32_t(version), path("p.fwz"),
                                                                QStringLiteral("p.hex"), 1);
    const QList<uint32_t> v120 = Versions(22);   // what the catalogue accepts of each model here
    const auto meterAt = [](uint64_t id, uint8_t group) {
        return Unit(35, id, group).versions({Record(2, 0x020000), 0x020000, 0x010000});
    };
    const BusUnit meter = meterAt(0x10, 5);
    const BusUnit display =
        BusUnit(0x60).object(kDisplayCode).group(7).rotary(7).versions({Record(1, 0x010000), 0x010000, 0x010000});
    const BusUnit universal = BusUnit(0x40).object(kUnivStateCode).config(255).group(6).rotary(6).versions(v120);
    const BusUnit unknown = BusUnit(0x70).object(0x7F01).group(8).rotary(8).versions(v120);
    const auto threeUnits = [&v120](uint8_t rotary) {
        std::vector<BusUnit> units;
        for (uint64_t id : {0x20, 0x21, 0x22})
            units.push_back(BusUnit(id).object(0x4901).group(uint8_t(id - 0x1E)).rotary(rotary ? uint8_t(id - 0x1E) : 0)
                                .versions(v120));
        return units;
    };
    // Addressed by software: group set, rotary switch at 0, so nothing is written between the builds.
    const auto soft = [](BusUnit unit) { return unit.rotary(0); };
    struct Case {
        const char* what;
        bool addressing;
        std::vector<BusUnit> first;
        std::vector<BusUnit> second;
    };
    std::vector<BusUnit> found2 = {unknown};
    for (const BusUnit& u : threeUnits(1))
        found2.push_back(u);
    // A firmware box in a row whose cell held none before, another in a cell that held one.
    found2.insert(found2.end(), {BusUnit(0x50).object(kBreakerCode).dipSwitches(1).group(254).versions(v120), display,
                                 meter, meterAt(0x91, 9), universal});
    std::vector<BusUnit> addressing1 = {soft(meter), soft(universal),
                                        soft(TableUnit(31, 9, 0x11).dipSwitches(1).versions(v120))};
    for (const BusUnit& u : threeUnits(0))
        addressing1.push_back(u);
    const std::vector<BusUnit> addressing2 = {soft(TableUnit(34, 4, 0x12).versions(v120)), soft(meter), soft(display),
                                              soft(universal)};
    const Case cases[] = {
        {"found modules", false,
         {meterAt(0x90, 5), Unit(22, 0x11, 5).versions(v120), universal, unknown, display}, found2},
        {"addressing", true, addressing1, addressing2},
    };

    struct View {
        QImage picture;
        QStringList rows;
        QStringList controls;
    };
    const auto view = [](const TMenuForm::TWizardTab& tab) {
        View v{tab.TablePanel->grab().toImage(), Rows(tab), {}};
        // The row controls, those the Tab key reaches as the focus chain passes them, then the others by place;
        // controls left over from a build would show here.
        QStringList untabbed;
        QWidget* first = tab.TablePanel;
        int steps = 0;
        for (QWidget* w = first->nextInFocusChain(); w != first && steps < 100000; w = w->nextInFocusChain(), ++steps) {
            if (!tab.TablePanel->isAncestorOf(w) || !qobject_cast<QLabel*>(w->parentWidget()))
                continue;
            auto* button = qobject_cast<QAbstractButton*>(w);
            auto* spin = qobject_cast<ui::SpinBox*>(w);
            if (!button && !spin)
                continue;
            (w->focusPolicy() & Qt::TabFocus ? v.controls : untabbed) << QStringLiteral("%1 %2,%3 tag %4 %5 %6 %7 %8")
                              .arg(QString::fromLatin1(w->metaObject()->className()))
                              .arg(w->mapTo(tab.TablePanel, QPoint()).x())
                              .arg(w->mapTo(tab.TablePanel, QPoint()).y())
                              .arg(ui::Tag(w))
                              .arg(w->isHidden() ? u"hidden" : u"shown")
                              .arg(w->isEnabled() ? u"enabled" : u"disabled")
                              .arg(button ? QString::fromUtf16(button->isChecked() ? u"checked" : u"unchecked")
                                          : spin->text())
                              .arg(w->toolTip());
        }
        untabbed.sort();
        v.controls << untabbed;
        return v;
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TMenuForm::TWizardTab& tab = c.addressing ? Addressing() : Found();
        peers::ModuleBusSim first;
        global::Preferences.comPort = first.devicePath();
        first.setInterface(Interface(247, c.addressing ? 0 : 1));
        for (const BusUnit& u : c.first)
            first.addUnit(u);
        menu->TabControl->SetTabIndex(1);
        Press(menu->UsbImportButton);
        if (c.addressing) {
            Press(Found().AdvancedButton);
            ASSERT_EQ(menu->TabControl->TabIndex(), 3);
            // The user clears a box: the next build shows its address again.
            ui::SpinBox* box = nullptr;
            for (ui::SpinBox* b : tab.TablePanel->findChildren<ui::SpinBox*>())
                if (ui::Tag(b) == 1)
                    box = b;
            ASSERT_NE(box, nullptr);
            box->findChild<QLineEdit*>()->selectAll();
            QKeyEvent erase(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
            QApplication::sendEvent(box->findChild<QLineEdit*>(), &erase);
            ASSERT_EQ(box->text(), QString());
        }
        EXPECT_EQ(TakePopups(), QStringList());

        peers::ModuleBusSim second;
        global::Preferences.comPort = second.devicePath();
        second.setInterface(Interface(247, c.addressing ? 0 : 1));
        for (const BusUnit& u : c.second)
            second.addUnit(u);
        Press(tab.RefreshButton);
        const View again = view(tab);

        // The page of an empty field frees every cell: the next build makes them anew.
        menu->FieldStructure.Clear();
        c.addressing ? menu->ShowAddressingPage(false) : menu->ShowFoundModules(false);
        Press(tab.RefreshButton);
        EXPECT_EQ(TakePopups(), QStringList());
        const View fresh = view(tab);
        EXPECT_EQ(again.rows, fresh.rows);
        EXPECT_EQ(again.controls, fresh.controls);
        EXPECT_FALSE(fresh.controls.isEmpty());
        EXPECT_TRUE(again.picture == fresh.picture);
    }
    for (uint16_t code : {kMeterCode, kDisplayCode})
        ModuleModels.FindByObjectCode(code)->PackageFirmware.clear();
}

// ---- firmware choice

// How each firmware record is judged, and what its cell then offers: a ticked box or a judged cell with its hint.
TEST_F(WizardTest, FirmwareCellsOfferWhatThePackagesHold)
{
    struct Package {
        uint16_t objectCode;
        int id;
        uint32_t version;
    };
    struct Case {
        const char* what;
        bool force;
        BusUnit unit;
        std::vector<Package> packages;
        int row;                     // the unit's row
        bool box;                    // a ticked check box
        const char* look;            // without a box: the cell's look
        int offers;                  // FirmwareOfferCount
        std::vector<const char*> hint;   // lines of the hint after its first
        std::vector<std::pair<int, int>> entries;   // firmware id, index of the list's entries
    };
    const uint32_t v120 = 0x010200, v091 = 0x000901, v200 = 0x020000;
    const Case cases[] = {
        {"forced at the package's version", true, Unit(35, 0x10, 5).versions({Record(2, v200), v200, 0x010000}),
         {{kMeterCode, 2, v200}}, 1, true, "", 1,
         {"\u2022 [<b>FW1</b>] current version: <b>2.0.0</b> <c=red>upgradable to: <b>2.0.0</b></c>"}, {{2, 0}}},
        {"not forced at the package's version", false, Unit(35, 0x10, 5).versions({Record(2, v200), v200, 0x010000}),
         {{kMeterCode, 2, v200}}, 1, false, "LabelTableCellOkStyle", 0,
         {"\u2022 [<b>FW1</b>] current version: <b>2.0.0</b> <c=green>updated</c>"}, {}},
        {"two records, the second newer", false,
         Unit(22, 0x10, 5).versions({Record(1, v120), v120, 0x010000, Record(2, 0x000900), 0x000900, 0x010000}),
         {{kInputsCode, 1, v120}, {kInputsCode, 2, v091}}, 1, true, "", 1,
         {"\u2022 [<b>FW1</b>] current version: <b>1.2.0</b> <c=green>updated</c>",
          "\u2022 [<b>FW2</b>] current version: <b>0.9.0</b> <c=red>upgradable to: <b>0.9.1</b></c>"},
         {{2, 0}}},
        {"a display behind the interface needs the cable", false,
         BusUnit(0x10).object(kDisplayCode).group(5).rotary(5).versions({Record(1, 0x010000), 0x010000, 0x010000}),
         {{kDisplayCode, 1, v120}}, 1, false, "LabelTableCellKoStyle", 0,
         {"\u2022 [<b>FW1</b>] current version: <b>1.0.0</b> <c=red>upgradable to: <b>1.2.0</b></c>",
          "<c=blue>To upgrade this device please connect it using USB cable</c>"},
         {}},
        {"the interface upgrades on its cable", false, Unit(35, 0x10, 5), {{kInterfaceCode, 0x11, 0x010500}}, 0, true,
         "", 1, {"\u2022 [<b>FW1</b>] current version: <b>1.4.0</b> <c=red>upgradable to: <b>1.5.0</b></c>"},
         {{0x11, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (uint16_t code : {kMeterCode, kInputsCode, kDisplayCode, kInterfaceCode})
            ModuleModels.FindByObjectCode(code)->PackageFirmware.clear();
        for (const Package& p : c.packages)
            ModuleModels.FindByObjectCode(p.objectCode)
                ->AddFirmwarePackage(uint8_t(p.id), p.version, path("p.fwz"), QStringLiteral("p.hex"), 100);
        global::Preferences.forceFwUpgrade = c.force;
        peers::ModuleBusSim bus;
        global::Preferences.comPort = bus.devicePath();
        bus.setInterface(Interface());
        bus.addUnit(c.unit);
        menu->TabControl->SetTabIndex(1);
        Press(menu->UsbImportButton);
        EXPECT_EQ(TakePopups(), QStringList());
        EXPECT_EQ(menu->FirmwareOfferCount, c.offers);
        QLabel* cell = Named(QStringLiteral("UsbImportFirmwareLabel%1").arg(c.row));
        ASSERT_NE(cell, nullptr);
        auto* box = cell->findChild<ui::CheckBox*>();
        QStringList hint = (box ? box->toolTip() : cell->toolTip()).split(u'\n');
        EXPECT_EQ(hint.takeFirst(), QStringLiteral("Module firmware"));
        QStringList expected;
        for (const char* line : c.hint)
            expected << QString::fromUtf8(line);
        EXPECT_EQ(hint, expected);
        if (c.box) {
            ASSERT_NE(box, nullptr);
            EXPECT_TRUE(box->isChecked());
        } else {
            EXPECT_EQ(box, nullptr);
            EXPECT_EQ(ui::StyleLookup(cell), QString::fromLatin1(c.look));
        }
        EXPECT_EQ(Found().AllFirmwareCheckBox->isEnabled(), c.offers > 0);
        EXPECT_EQ(Found().FirmwareButton->isEnabled(), c.offers > 0);
        EXPECT_EQ(Found().ResultLabel2->text().contains(u"run obsolete firmware"), c.offers > 0);

        std::vector<TFirmwareUpgradeForm::TFirmwareToUpgrade> list;
        if (box)
            menu->AppendFirmwareEntries(menu->FieldStructure.Modules[size_t(ui::Tag(box))], list, false);
        ASSERT_EQ(list.size(), c.entries.size());
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i].FirmwareId, c.entries[i].first);
            EXPECT_EQ(list[i].Index, c.entries[i].second);
            EXPECT_EQ(list[i].Count, int(list.size()));
            EXPECT_EQ(list[i].PackagePath, path("p.fwz"));
        }
    }
    for (uint16_t code : {kMeterCode, kInputsCode, kDisplayCode, kInterfaceCode})
        ModuleModels.FindByObjectCode(code)->PackageFirmware.clear();
}

// The all box follows the rows: unticking every row disables the button and clears it; one of three ticked shows
// it ticked with a half-transparent mark.
TEST_F(WizardTest, TheAllBoxFollowsTheRowBoxes)
{
    ModuleModels.FindByObjectCode(kMeterCode)->AddFirmwarePackage(2, 0x020100, path("p.fwz"), QStringLiteral("p.hex"), 1);
    for (uint64_t id : {0x10, 0x11, 0x12})
        Bus().addUnit(Unit(35, id, uint8_t(id)).versions({Record(2, 0x020000), 0x020000, 0x010000}));
    Press(menu->UsbImportButton);
    std::vector<ui::CheckBox*> boxes;
    for (int row : {1, 2, 3})
        boxes.push_back(Named(QStringLiteral("UsbImportFirmwareLabel%1").arg(row))->findChild<ui::CheckBox*>());
    ASSERT_EQ(std::count(boxes.begin(), boxes.end(), nullptr), 0);
    ui::CheckBox* all = Found().AllFirmwareCheckBox;
    EXPECT_TRUE(all->isChecked());
    for (ui::CheckBox* b : boxes)
        Click(b);
    EXPECT_FALSE(all->isChecked());
    EXPECT_FALSE(Found().FirmwareButton->isEnabled());
    Click(boxes[1]);
    EXPECT_TRUE(all->isChecked());
    EXPECT_EQ(all->property("partial").toBool(), true);
    EXPECT_TRUE(Found().FirmwareButton->isEnabled());
    Click(all);
    Click(all);
    for (ui::CheckBox* b : boxes)
        EXPECT_TRUE(b->isChecked());
    EXPECT_EQ(all->property("partial").toBool(), false);
    ModuleModels.FindByObjectCode(kMeterCode)->PackageFirmware.clear();
}

// ---- help

TEST_F(WizardTest, TheHelpCalloutOpensBelowItsIconAndClosesByIconAndCloseButton)
{
    Bus().addUnit(Meter(0x10, 5));
    Press(menu->UsbImportButton);
    ui::CalloutPanel* help = menu->HelpCalloutPanel;
    Click(Found().HelpPanel);
    ASSERT_TRUE(help->isVisible());
    EXPECT_EQ(help->size(), QSize(700, 450));
    const QRect icon(Found().HelpPanel->mapTo(menu->vgScene, QPoint()), Found().HelpPanel->size());
    EXPECT_EQ(help->y(), icon.bottom() + 3);
    EXPECT_EQ(help->x() + help->CalloutTip().x(), icon.center().x());
    EXPECT_TRUE(menu->HelpWebBrowser->toPlainText().contains(u"Addressing the modules"));
    Click(Found().HelpPanel);
    EXPECT_FALSE(help->isVisible());
    Click(Found().HelpPanel);
    Click(help->findChild<QPushButton*>(QStringLiteral("closebutton")));
    EXPECT_FALSE(help->isVisible());
}

} // namespace
