// The development field (scripts/run dravik --simulated-field) as the user meets it: read and imported by the USB
// wizard on the shipped catalogue, then the live view shows what each unit of a set holds; its newer package
// upgrades the meter that has one.
#include "dravik/app/FwUpgrad.h"
#include "dravik/app/View.h"
#include "dravik/field/Communic.h"
#include "dravik/field/ModuleSets.h"
#include "shared/ui/ChartCallout.h"
#include "shared/ui/ListBox.h"
#include "shared/ui/Tabs.h"
#include "tests/dravik/app/DravikFixture.h"
#include "tests/dravik/tools/DemoField.h"
#include "tests/support/RefreshUntil.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>

using namespace dravik;

namespace {

class DemoFieldTest : public DravikFixture {
protected:
    void SetUp() override
    {
        CreateForms();
        ShowMainWindow();
        demo::BuildField(Bus(), false);
        menu->TabControl->SetTabIndex(1);
    }
    void TearDown() override { ModuleSets.VariablesLoop(false, 0, 0, QString()); }

    // The wizard's import, then Home and the menu's View button, as the user goes.
    void ImportAndOpenView()
    {
        Click(menu->UsbImportButton);
        Click(menu->UsbImport.ContinueButton);
        ASSERT_EQ(mainForm->currentPage->objectName(), kModuleSetsFormName) << popups.texts.join(u'/').toStdString();
        Click(static_cast<TPage*>(mainForm->currentPage)->HomeButton);
        menu->UpdateButtons();
        Click(menu->ViewButton);
        view = qobject_cast<TViewForm*>(mainForm->currentPage);
        ASSERT_NE(view, nullptr);
    }

    // Selects the set listed under the name.
    void Select(const QString& name)
    {
        QStringList listed;
        for (int i = 0; i < view->ListBox->Count(); ++i) {
            listed << view->ListBox->ItemAt(i)->Text();
            if (listed.last() == name) {
                view->ListBox->SetItemIndex(i);
                return;
            }
        }
        FAIL() << "no set " << name.toStdString() << " among " << listed.join(u',').toStdString();
    }

    QString Text(const char* label) const
    {
        const QLabel* found = view->findChild<QLabel*>(QString::fromLatin1(label));
        return found ? found->text() : QStringLiteral("(no %1)").arg(QString::fromLatin1(label));
    }

    // The page refreshed until done holds (values come from the loop thread).
    bool ViewUntil(const std::function<bool()>& done)
    {
        return RefreshUntil([this] { view->UpdateTimerTimer(); }, done);
    }
    // The page refreshed until the label shows a value, not the not-available text.
    bool Shown(const char* label)
    {
        return ViewUntil([&] { return !Text(label).isEmpty() && Text(label) != QStringLiteral("-"); });
    }

    Popups popups;
    TViewForm* view = nullptr;
};

// Units of one set answer on the set's group address, each for its own registers: a request reaches the unit
// that has them, and one that no unit of the group has is refused.
TEST_F(DemoFieldTest, EachUnitOfAGroupAnswersForItsOwnRegisters)
{
    TModbusClient client;
    client.SetPort(Bus().devicePath());
    ASSERT_TRUE(client.Open());
    struct Case {
        const char* what;
        uint8_t group;
        uint8_t function;
        uint16_t start;
        QList<uint16_t> expected;   // registers, or bits as 0 and 1; empty: refused with exception 2
    };
    const Case cases[] = {
        {"incomer breaker state", 1, 2, 0x4000, {0, 1, 0}},
        {"incomer meter currents", 1, 4, 0x5000, {1250, 1190, 1305}},
        {"incomer meter energy", 1, 4, 0x5034, {0, 48213}},
        {"lighting inputs", 2, 2, 0x1000, {0, 1, 0}},
        {"lighting outputs", 2, 1, 0x1100, {1, 0}},
        {"the breaker behind its adapter", 7, 4, 0x4003, {160}},
        {"no output on the incomer", 1, 1, 0x1100, {}},
        {"no meter among the lighting", 2, 4, 0x5000, {}},
    };
    for (const Case& c : cases) {
        const uint16_t count = uint16_t(c.expected.isEmpty() ? 1 : c.expected.size());
        QList<uint16_t> got;
        uint32_t result = 0;
        if (c.function <= 2) {
            uint8_t bits[2] = {};
            result = client.ReadBits(c.group, c.function, c.start, count, bits);
            for (int i = 0; i < count; ++i)
                got << uint16_t(bits[i / 8] >> (i % 8) & 1);
        } else {
            uint16_t words[8] = {};
            result = client.ReadRegisters(c.group, c.function, c.start, count, words);
            got = QList<uint16_t>(words, words + count);
        }
        if (c.expected.isEmpty()) {
            EXPECT_EQ(result, 768u + 2) << c.what;
        } else {
            EXPECT_EQ(result, 0u) << c.what;
            EXPECT_EQ(got, c.expected) << c.what;
        }
    }
}

// The package the development field puts in the firmware folder, read as at start-up: the wizard offers it for the
// incomer's meter, the firmware page installs it through the firmware component, and the refresh after the page
// reads the meter's new version back.
TEST_F(DemoFieldTest, TheMeterWithANewerPackageUpgradesToIt)
{
    demo::WriteFirmwarePackage(path("firmware"));
    ModuleModels.LoadFirmwarePackages(path("firmware"));
    Click(menu->UsbImportButton);
    ASSERT_EQ(menu->FirmwareOfferCount, 1) << popups.texts.join(u'/').toStdString();
    ASSERT_TRUE(menu->UsbImport.FirmwareButton->isEnabled());

    auto* form = static_cast<TFirmwareUpgradeForm*>(ui::FindForm(kFirmwareUpgradeFormName));
    ASSERT_NE(form, nullptr);
    QString overall;
    QTimer closer;
    closer.setInterval(2);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (form->isVisible() && !form->OkButton->isHidden() && QApplication::activeModalWidget() == form) {
            overall = form->OverallLabel2->text();
            Click(form->OkButton);
        }
    });
    closer.start();
    Click(menu->UsbImport.FirmwareButton);
    EXPECT_EQ(popups.texts, QStringList());
    EXPECT_EQ(overall, QStringLiteral("Upgraded firmware: 1, failed: 0, remaining: 0"));

    EXPECT_EQ(menu->FirmwareOfferCount, 0);
    const auto& modules = menu->FieldStructure.Modules;
    const auto meter = std::find_if(modules.begin(), modules.end(),
                                    [](const TFieldModule& m) { return m.IdCode == demo::kIncomerMeter; });
    ASSERT_NE(meter, modules.end());
    ASSERT_EQ(meter->FirmwareCount, 1u);
    EXPECT_EQ(meter->Firmware[0].Id, 2);
    EXPECT_EQ(meter->Firmware[0].ApplicationVersion, 0x020100u);
    // What the user reads on the meter's firmware cell.
    QStringList hints;
    for (const QLabel* cell : menu->findChildren<QLabel*>())
        if (cell->objectName().startsWith(u"UsbImportFirmwareLabel") && cell->toolTip().contains(u"2.1.0"))
            hints << cell->toolTip();
    EXPECT_EQ(hints, QStringList{QStringLiteral(
                         "Module firmware\n\u2022 [<b>FW1</b>] current version: <b>2.1.0</b> <c=green>updated</c>")});
}

// One import serves every look: it reads the field's versions, slow on the units that report none.
TEST_F(DemoFieldTest, TheLiveViewShowsWhatEachUnitOfASetHolds)
{
    ImportAndOpenView();
    Select(QStringLiteral("Incomer"));
    view->TabControl->SetActiveItem(view->MeasureTabItem);
    view->MeasureTabControl->SetActiveItem(view->MeasureVifTabItem);
    ASSERT_TRUE(Shown("I3InstLabel"));
    EXPECT_EQ(Text("I1InstLabel"), QStringLiteral("125.000"));
    EXPECT_EQ(Text("I2InstLabel"), QStringLiteral("119.000"));
    EXPECT_EQ(Text("I3InstLabel"), QStringLiteral("130.500"));
    view->MeasureTabControl->SetActiveItem(view->MeasureEnergyTabItem);
    ASSERT_TRUE(Shown("EapLabel"));
    EXPECT_EQ(Text("EapLabel"), QStringLiteral("48213"));
    view->MeasureTabControl->SetActiveItem(view->MeasureThdTabItem);
    ASSERT_TRUE(Shown("ThdI1InstLabel"));
    EXPECT_EQ(Text("ThdI1InstLabel"), QStringLiteral("18.0"));
    view->MeasureTabControl->SetActiveItem(view->MeasureHarmonicsTabItem);
    const ui::THarmonicsChart& currents = view->Charts()[2];
    ASSERT_TRUE(ViewUntil([&] { return currents.Frame().naLabel->isHidden(); }));
    EXPECT_EQ(currents.Bars()[0]->Hint(), QStringLiteral("H3/I1: 14.0 %"));

    Select(QStringLiteral("Lighting"));
    view->TabControl->SetActiveItem(view->StateTabItem);
    view->StateTabControl->SetActiveItem(view->StateGenericTabItem);
    ASSERT_TRUE(ViewUntil([&] { return view->GenericCommandCheckBoxes[1]->isEnabled(); }));
    EXPECT_EQ(view->GenericStateValueLabels[1]->text(), QStringLiteral("ON"));
    EXPECT_TRUE(view->GenericCommandCheckBoxes[0]->isChecked());
    EXPECT_FALSE(view->GenericCommandCheckBoxes[1]->isChecked());

    // The breaker on its adapter: the adapter shares its group and has none of the breaker's registers.
    Select(QStringLiteral("Group 7"));
    view->TabControl->SetActiveItem(view->ProtectionTabItem);
    view->ProtectionTabControl->SetActiveItem(view->ProtectionRegulationTabItem);
    ASSERT_TRUE(Shown("DShortCircuitThresholdLabel"));
    EXPECT_EQ(Text("OverloadThresholdLabel"), QStringLiteral("128.00 A"));
    EXPECT_EQ(Text("DShortCircuitThresholdLabel"), QStringLiteral("768.00 A"));
    view->ProtectionTabControl->SetActiveItem(view->ProtectionTripsTabItem);
    ASSERT_TRUE(Shown("LastTripInfoLabel"));
    EXPECT_EQ(Text("LastTripTypeLabel"), QStringLiteral("Overload"));
    EXPECT_EQ(Text("OverloadTripsLabel"), QStringLiteral("2"));
}

} // namespace
