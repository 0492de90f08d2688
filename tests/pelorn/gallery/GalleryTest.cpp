// Pelorn's page gallery: the program started along its own start-up path (the shipped library beside the binary,
// no language file, so no texts message), then each page and state of the table below drawn as the main window
// shows it. Each picture must be 890 x 640, not blank, and every text must fit its control. Run it to write the
// pictures (SUITE_GALLERY_DIR, else <build>/gallery beside the binary).
#include "tests/pelorn/app/PelornFixture.h"
#include "tests/pelorn/app/SearchDriving.h"
#include "tests/support/AskedTexts.h"
#include "tests/support/FormTexts.h"
#include "tests/support/PageChecks.h"
#include "tests/support/PackageWriter.h"

#include "pelorn/app/CfgDevs.h"
#include "pelorn/app/FwUpgrad.h"
#include "pelorn/field/Device.h"
#include "pelorn/field/ModbusMBusClient.h"
#include "pelorn/field/Variable.h"
#include "platform/Clock.h"
#include "shared/OstrelCore/OstrelCore.h"
#include "shared/ui/ListBox.h"
#include "shared/ui/PagePicture.h"
#include "shared/ui/Tabs.h"
#include "tests/support/RefreshUntil.h"

#include <QLabel>
#include <QPainter>
#include <QTimer>

#include <cmath>
#include <functional>
#include <vector>

using namespace pelorn;

class PelornGallery;

namespace {

struct TEntry {
    const char* name;
    // Brings the program into the state to draw; returns the page.
    std::function<ui::PageFrame*(PelornGallery&)> prepare;
    // Opens a pop-up over the page, drawn into the picture where it stands; none for most entries.
    std::function<void(TMainForm&)> popup = {};
    // A modal window over the page (with any question it asks drawn over it), drawn where it stands.
    std::function<QImage(PelornGallery&)> window = {};
};

// A window's texts that do not fit, less its close cross: a glyph drawn without padding fills its button.
QStringList WindowTextsThatDoNotFit(QWidget* window)
{
    QStringList cut = TextsThatDoNotFit(window);
    cut.removeIf([](const QString& text) { return text.startsWith(u"closebutton: "); });
    return cut;
}

// The states of the firmware page the gallery draws.
enum class FwState { Preparing, Estimating, Question, Finished, Aborted };

// The firmware component as the page sees it: a transfer of 120 blocks, a quarter of a second each on a manual
// clock, played through the event loop after RunAction has returned; atBlock(run, block) is called before each
// (block 0: the run began), and a failing one stops answering at block 37.
class GalleryComponent final : public TUPDFRW {
public:
    GalleryComponent(bool fail, std::function<void(int run, int block)> atBlock)
        : m_fail(fail), m_atBlock(std::move(atBlock))
    {
    }
    int Init() override { return inOk; }
    int RunActionWithBooloaderVersion(int, const QString&, const QString&, const QString&, int, int, int) override
    {
        return raUnknown;
    }
    int RunAction(int, const QString&, const QString&, int, int, int) override
    {
        QTimer::singleShot(0, [this, run = ++m_runs] { Play(run); });
        return raOk;
    }
    bool StopUpgrade() override { return m_stopped = true; }
    bool CleanUp() override { return true; }

    static inline platform::ManualClock clock;

private:
    void Play(int run)
    {
        m_atBlock(run, 0);
        OnTraceActivity(this, QStringLiteral("Sending firmware..."), ttInformation);
        for (int block = 1; block <= 120; ++block) {
            clock.advance(250);
            OnProgressPackUpgrade(this, block, 120);
            m_atBlock(run, block);
            if (m_fail && block == 37)
                return OnTraceActivity(this, QStringLiteral("Device not responding (block 37 of 120)"), ttError);
            if (m_stopped)
                return OnTraceActivity(this, QStringLiteral("Upgrade stopped"), ttStopped);
        }
        OnTraceActivity(this, QStringLiteral("Firmware upgraded"), ttUpgraded);
    }

    const bool m_fail;
    const std::function<void(int run, int block)> m_atBlock;
    int m_runs = 0;
    bool m_stopped = false;
};

} // namespace

class PelornGallery : public PelornFixture, public ::testing::WithParamInterface<TEntry> {
protected:
    static QString EnglishFile()
    {
        return qEnvironmentVariable("SUITE_SOURCE_DIR") + QStringLiteral("/resources/languages/Pelorn.ENU.lng");
    }

    // Every text the forms ask for from their making on.
    AskedTexts asked;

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

    // The project view of the live-view meters with the meter at unit selected, its values set in the meter and
    // read, and the tab at index shown.
    using TValues = std::vector<std::pair<const char*, double>>;
    ui::PageFrame* LiveView(int unit, int tab, const TValues& values)
    {
        Meters().AddConfigurationMeters();
        ImportProject(WriteProject("live.xml", SimMeters::Channel::Rtu,
                                   {{SimMeters::kParvikRatios, 8, "Feeder 8"},
                                    {SimMeters::kNoUpgrade, 6, "Main incomer"},
                                    {SimMeters::kParvik1ph, 2, "Lighting"},
                                    // wider than the device list has room for
                                    {SimMeters::kLumaroMaxCurrent, 9,
                                     "Chiller of the roof plant, north side, circuit 2"},
                                    {SimMeters::kLumaroStandard, 10, "Transformer"}}));
        for (const auto& [name, value] : values)
            EXPECT_TRUE(Meters().SetValue(unit, QString::fromUtf8(name), value)) << name;
        mainForm->ShowMainMenu();
        Click(menu->ViewButton);
        TViewForm* view = Forms().view;
        TDevice* device = nullptr;
        for (int i = 0; i < view->ListBox->Count(); ++i)
            if (DeviceOfItem(view->ListBox->ItemAt(i))->ModbusAddress == unit) {
                view->ListBox->SetItemIndex(i);
                device = DeviceOfItem(view->ListBox->ItemAt(i));
            }
        auto* form = static_cast<TFamilyViewForm*>(view->EmbeddedForm());
        EXPECT_TRUE(RefreshUntil([&] { form->UpdateTimerTimer(); }, [&] {
            // Each value as the meter holds it (the register's scale may round what was set).
            for (const auto& [name, value] : values) {
                const TVariable* v = device->GetVariable(QString::fromUtf8(name));
                const TVariableState state = v->GetState();
                if (!state.Valid ||
                    std::abs(v->FloatOf(state.Value) - Meters().Value(unit, QString::fromUtf8(name))) > 1e-9)
                    return false;
            }
            return true;
        }));
        for (const auto& [name, value] : values) {
            const TVariable* v = device->GetVariable(QString::fromUtf8(name));
            EXPECT_TRUE(v->GetState().Valid) << name;
            EXPECT_NEAR(v->FloatOf(v->GetState().Value), Meters().Value(unit, QString::fromUtf8(name)), 1e-9) << name;
        }
        form->TabControl->SetItemIndex(tab);
        return view;
    }
    static TValues ParvikValues()
    {
        return {{"Connection", 0x4300}, {"*KTA", 50}, {"*KTV", 1},       {"Ea+", 1234567},  {"Ea-", 1520},   {"Ea+ T1", 823456},
                {"Ea+ T2", 411111}, {"Ea+ Part", 4567}, {"Er+", 345678},   {"Er- T1", 120},  {"Active tariff 1/2", 1},
                {"V1", 231.4},     {"V2", 229.8},     {"V3", 230.6},     {"U12", 399.1},  {"U23", 398.2},
                {"U31", 400.3},    {"I1", 12.41},     {"I2", 11.9},      {"I3", 12.75},   {"f", 50.01},
                {"P", 8.42},       {"P1", 2.81},      {"Q", 1.21},       {"S", 8.51},     {"PF", 0.98},
                {"PF±", 1},        {"MD", 8.1},       {"PMD", 9.75},     {"PMD T2", 9.2}, {"Run hours", 125},
                {"Run hours T2", 6000}, {"Phi V1V2", 120.0}, {"Phi V1I1", 12.5}};
    }
    static TValues LumaroValues()
    {
        return {{"*KTA", 40},       {"*KTV", 1},        {"Ea+", 2345678},  {"Ea+ T1", 1200000}, {"Ea+ T3", 345678},
                {"Ea1+", 780000},   {"Ea2+", 790000},   {"Ea3+", 775678},  {"Er+", 456789},     {"Es", 2567890},
                {"Active tariff 1/2", 0}, {"Active tariff 3/4", 1}, {"V1", 231.4}, {"V2", 229.8}, {"V3", 230.6},
                {"I1", 41.2},       {"f", 49.98},       {"P", 27.5},       {"PF", 0.97},       {"PF1", 0.95},
                {"PF±", 1},         {"PF2±", 2},        {"PD", 1.25},      {"MD P", 25.1},     {"PMD P", 31.2},
                {"PMD P T3", 29.8}, {"Run hours", 90061}, {"THD V1", 2.4},  {"THD I1", 11.8},   {"H V1 r3", 2.1},
                {"H V2 r3", 1.8},   {"H V3 r5", 3.2},   {"H V1 r7", 1.1},  {"H V2 r15", 0.6},  {"H I1 r3", 8.4},
                {"H I2 r3", 7.9},   {"H I3 r5", 5.2},   {"H I1 r11", 2.2}, {"H I3 r15", 1.4}};
    }
    // The Lumaro harmonics with the callout of a bar open.
    ui::PageFrame* HarmonicsCallout()
    {
        ui::PageFrame* page = LiveView(10, 4, LumaroValues());
        TViewLumaroForm* lumaro = Forms().viewLumaro;
        lumaro->Refresh();
        lumaro->ChartBarsMouseEnter(lumaro->Charts()[1].Bars()[0]);
        lumaro->ChartCalloutTimerTimer();
        return page;
    }
    // The voltage harmonics silent: "Data not available".
    ui::PageFrame* HarmonicsNotAvailable()
    {
        ui::PageFrame* page = LiveView(10, 4, LumaroValues());
        Meters().rtu.line().addFault(peers::ModbusRtuLine::Fault(peers::ModbusRtuLine::FaultKind::Silence)
                                         .unit(10)
                                         .prefix(QByteArray::fromHex("04516a"))
                                         .repeat(-1));
        TViewLumaroForm* lumaro = Forms().viewLumaro;
        EXPECT_TRUE(RefreshUntil([&] { lumaro->Refresh(); },
                                 [&] { return lumaro->Charts()[0].Frame().naLabel->isVisibleTo(lumaro); }));
        return page;
    }

    // ---- the search page and its progress dialog

    // The search page opened from the menu on a protocol, with the simulated lines in its port lists.
    TSearchListForm* Search(int protocol)
    {
        auto& s = global::Preferences.Search;
        s.Protocol = protocol;
        s.ModbusRtu.ComPort = line.devicePath();
        s.ModbusRtu.Timeout = 50;
        s.ModbusRtu.AddressFrom = 1;
        s.ModbusRtu.AddressTo = 24;
        s.ModbusTcp.IpAddress = QStringLiteral("192.168.1.20:502");
        s.MBus.ComPort = line.devicePath();
        s.MBus.BaudRate = 9600;
        platform::setExtraSerialPorts(QStringList{line.devicePath()});
        mainForm->ShowMainMenu();
        Click(menu->SearchButton);
        return Forms().searchList;
    }

    // A search on the simulated line; act may stop it where the picture is to be taken, grab the dialog there.
    TSearchListForm* SearchWithDialog(int protocol, const std::function<bool(TSearchDevicesForm&)>& grabWhen)
    {
        SetMBusFirstOpenPause(std::chrono::milliseconds(0));
        TSearchListForm* page = Search(protocol);
        RunSearch(*page, [&](TSearchDevicesForm& d) {
            if (!grabWhen(d))
                return false;
            GrabDialog(d);
            d.AbortButtonClick();
            return true;
        });
        if (dialogPicture.isNull())
            ADD_FAILURE() << "the dialog was not drawn";
        SetMBusFirstOpenPause(std::chrono::milliseconds(2000));
        return page;
    }
    // The dialog as the walk left it, OK shown.
    TSearchListForm* SearchEnded(int protocol, const std::function<bool(TSearchDevicesForm&)>& act = {})
    {
        SetMBusFirstOpenPause(std::chrono::milliseconds(0));
        TSearchListForm* page = Search(protocol);
        TSearchDevicesForm* dialog = Forms().searchDevices;
        QTimer grab;
        grab.setInterval(1);
        QObject::connect(&grab, &QTimer::timeout, [&] {
            if (dialog->isVisible() && !dialog->OkButton->isHidden()) {
                grab.stop();
                GrabDialog(*dialog);
            }
        });
        grab.start();
        RunSearch(*page, act);
        SetMBusFirstOpenPause(std::chrono::milliseconds(2000));
        return page;
    }
    // The dialog and the page behind it as they are now (the page changes once the dialog has closed).
    void GrabDialog(TSearchDevicesForm& dialog)
    {
        QCoreApplication::processEvents();
        backdrop = ui::RenderPage(*mainForm, *Forms().searchList);
        dialogPicture = dialog.grab().toImage();
        EXPECT_EQ(TextsThatDoNotFit(&dialog), QStringList());
    }

    // Results of every status, as a search on the line would leave them; many enough for the scroll bar.
    TSearchListForm* Results(int extraRows)
    {
        TSearchListForm* page = Search(0);
        for (uint16_t code : {uint16_t(0x7000), uint16_t(0x7114), uint16_t(0x7007)})
            Models.Find(code)->UpdateFirmware(1, 0x010300, QStringLiteral("p.fwz"), QStringLiteral("fw.bin"), 10);
        TFieldStructure& r = page->Result();
        r = {};
        r.Channel.ComPort = line.devicePath();
        const auto add = [&r](int address, uint16_t code, int32_t status, uint32_t flags, const char* name) {
            TFieldDevice& row = r.Rows[size_t(r.Count++)];
            row.Class = 1;
            row.Address = uint8_t(address);
            row.ObjectCode = code;
            row.Model = Models.Find(code);
            row.ProductName = QString::fromLatin1(name);
            row.IdCode = 0x24060000u + uint32_t(address);
            row.FirmwareId = 1;
            row.FirmwareVersion = 0x010203;
            row.Flags = flags;
            row.Status = status;
            r.GoodCount += status < 3;
            r.UpgradeCount += (flags & ffUpgradeOffered) != 0;
            return &row;
        };
        const uint32_t read = ffVersionRead | ffRegistered;
        add(1, 0x7000, fdsOutdatedFw, read | ffOlder | ffUpgradeOffered, "T3-80");
        add(2, 0x700D, fdsOk, ffVersionRead, "S1-40");
        add(3, 0x7007, fdsOk, read | ffUpToDate | ffNoUpgrade, "T3-CTB");
        add(10, 0x7114, fdsOk, read | ffUpToDate, "S24")->Part = 1;
        add(11, 0x7114, fdsOk, read | ffUpToDate, "S24")->Part = 2;
        add(20, 0x7114, fdsIncompleteId, read | ffUpToDate, "S24")->Part = 1;
        // An M-Bus meter of a known maker that refused the switch: its model text is wider than its cell.
        TFieldDevice* alien = add(30, 0, fdsAlienDevice, 0, "KRT-24060003");
        alien->IdCode = 0;
        alien->FirmwareId = 0;
        add(31, 0x7F00, fdsInvalidModel, ffVersionRead, "X9");
        add(32, 0x7000, fdsInvalidFw, ffRegistered, "T3-80")->FirmwareVersion = 0;
        TFieldDevice* conflict = add(0, 0x7000, fdsBusConflict, 0, "");
        conflict->SecondaryAddress = 0x24060033;
        conflict->IdCode = 0;
        conflict->FirmwareId = 0;
        add(3, 0x7000, fdsNoResponse, 0, "")->FirmwareId = 0;
        for (int i = 0; i < extraRows; ++i)
            add(40 + i, 0x7000, fdsOutdatedFw, read | ffOlder | ffUpgradeOffered, "T3-80");
        page->ShowResults();
        if (extraRows > 0)
            Click(page->RowCheckBox(11));  // a partial choice: the select-all mark half transparent
        return page;
    }

    // The firmware page over the menu, drawn in state: three meters on an RTU line, the last by its secondary
    // address.
    QImage FirmwareWindow(FwState state)
    {
        TFirmwareUpgradeForm* form = Forms().firmwareUpgrade;
        FirmwareUpgradePauses() = {{}, {}, {}, {}, {}};
        QImage picture;
        const auto snap = [&picture, form] {
            picture = form->grab().toImage();
            EXPECT_EQ(WindowTextsThatDoNotFit(form), QStringList());
        };
        // The question drawn over the window where it stands, then answered No.
        const auto drawQuestion = [&picture, form](QDialog& question) {
            QCoreApplication::processEvents();
            picture = GrabWithDialogOver(*form, question);
            EXPECT_EQ(TextsThatDoNotFit(&question), QStringList());
            PressPopupButton(question, "buttonNo");
        };
        const auto atBlock = [&, form](int run, int block) {
            if (run != 1)
                return;
            if ((state == FwState::Preparing && block == 0) || (state == FwState::Estimating && block == 37))
                snap();
            // The question opens as the component ends at block 37; the abort is asked and confirmed at block 40.
            if (state == FwState::Question && block == 37)
                OnNextPopup(form, drawQuestion);
            if (state == FwState::Aborted && block == 40) {
                OnNextPopup(form, [](QDialog& question) { PressPopupButton(question, "buttonYes"); });
                form->AbortButtonClick();
            }
        };
        platform::ScopedClock manual(GalleryComponent::clock);
        SetUPDFRWFactory([&]() -> std::unique_ptr<TUPDFRW> {
            return std::make_unique<GalleryComponent>(state == FwState::Question, atBlock);
        });
        const QString package = path("gallery.fwz");
        EXPECT_TRUE(testsupport::writeZip(package, {{QStringLiteral("fw.hex"), QByteArray(":00000001FF\n")}}));
        std::vector<TFirmwareUpgradeForm::TFirmwareToUpgrade> list(3);
        const char* names[] = {"T3-80", "S1-40", "B10"};
        for (int i = 0; i < 3; ++i) {
            auto& e = list[size_t(i)];
            e.Name = QString::fromLatin1(names[i]);
            e.Address = uint8_t(i < 2 ? i + 1 : 253);
            e.SecondaryAddress = i < 2 ? 0 : 0x24060003;
            e.CurrentVersion = 0x010203;
            e.FirmwareId = 1;
            e.Size = 96000;
            e.PackagePath = package;
            e.EntryName = QStringLiteral("fw.hex");
        }
        // The end drawn with OK shown, then the window closed.
        QTimer closer;
        closer.setInterval(2);
        QObject::connect(&closer, &QTimer::timeout, [&, form] {
            if (form->isVisible() && !form->OkButton->isHidden() && QApplication::activeModalWidget() == form) {
                if (state == FwState::Finished || state == FwState::Aborted)
                    snap();
                form->OkButton->click();
            }
        });
        closer.start();
        TModbusClientParams channel;
        channel.ComPort = QStringLiteral("COM3");
        form->Initialize(channel, false, list);
        form->ShowModal();
        SetUPDFRWFactory({});
        FirmwareUpgradePauses() = TFirmwareUpgradePauses();
        return picture;
    }

    // The configuration page opened from the menu on a project of the simulated meters, showing address.
    ui::PageFrame* Configuration(int address, bool advanced)
    {
        SimMeters& meters = Meters();
        meters.AddConfigurationMeters();
        meters.SetValue(1, QStringLiteral("Connection"), 0x4300);
        meters.SetValue(1, QStringLiteral("Ext input Cfg"), 0x40);
        meters.SetValue(1, QStringLiteral("Pulse unit"), 1);
        meters.SetValue(1, QStringLiteral("Pulse weight"), 2.5);
        meters.SetValue(1, QStringLiteral("MD calc settings"), 15 << 16);
        meters.SetValue(1, QStringLiteral("Run hours Thrsh"), 12.5);
        meters.SetValue(8, QStringLiteral("Connection"), 0x3300);
        meters.SetValue(8, QStringLiteral("*KTA"), 120);
        meters.SetValue(8, QStringLiteral("*KTV"), 12.5);
        meters.SetValue(8, QStringLiteral("MD calc settings"), 15 << 16);
        meters.SetValue(8, QStringLiteral("Run hours Thrsh"), 5);
        meters.SetValue(9, QStringLiteral("*KTA"), 320);
        files->Choose(WriteProject("plant.xml", SimMeters::Channel::Rtu,
                                   {{SimMeters::kParvik3ph, 1, "Incomer"},
                                    {SimMeters::kParvik1ph, 2, "Lighting"},
                                    // wider than the device list has room for
                                    {SimMeters::kParvikRatios, 8, "Transformer feeder of the east wing, second floor"},
                                    {SimMeters::kLumaroMaxCurrent, 9, "Main switchboard"},
                                    {SimMeters::kLumaroStandard, 10, "Chiller"}}));
        mainForm->ImportProject();
        menu->UpdateButtons();
        Click(menu->CfgOnlineEditButton);
        TConfigurationForm* page = Forms().configuration;
        for (int i = 0; i < page->ListBox->Count(); ++i)
            if (DeviceOfItem(page->ListBox->ItemAt(i))->ModbusAddress == address)
                page->ListBox->SetItemIndex(i);
        page->UpdateTimerTimer();
        if (advanced)
            Click(page->AdvancedButton);
        return page;
    }

    // The project view opened from the menu: an empty project, or the simulated meters with the first selected.
    ui::PageFrame* View(bool meters)
    {
        if (meters) {
            files->Choose(WriteProject("plant.xml", SimMeters::Channel::Rtu,
                                       {{SimMeters::kParvik3ph, 1, "Incomer"},
                                        {SimMeters::kParvik1ph, 2, "Lighting"},
                                        // wider than the device list has room for
                                        {SimMeters::kLumaroBasic, 3,
                                         "Main switchboard of the east wing, second floor"}}));
            mainForm->ImportProject();
        }
        mainForm->ShowPage(Forms().view->vgScene);
        RefreshUntil([] {}, [meters] { return !meters || Forms().view->UpdateTimer->interval() == 1000; });
        Forms().view->UpdateTimerTimer();
        return Forms().view;
    }

    ScriptedUpdateEngine engine;
    peers::MeterLineSim line;
    QImage dialogPicture;  // drawn over the page, centred, when set
    QImage backdrop;       // the page as it was under the dialog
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
    {"configuration_settings_pulses", [](PelornGallery& g) { return g.Configuration(1, false); }},
    {"configuration_advanced_ratios", [](PelornGallery& g) { return g.Configuration(8, true); }},
    {"configuration_max_current", [](PelornGallery& g) { return g.Configuration(9, false); }},
    {"configuration_write_error", [](PelornGallery& g) { return g.Configuration(1, true); },
     [](TMainForm& m) {
         m.MessageDialog(mtError, mbOK,
                         QStringLiteral("An error occured saving device configuration.\nParameter 'Power "
                                        "integration time [min]' cannot be written to the device."));
     }},
    {"view_empty", [](PelornGallery& g) { return g.View(false); }},
    {"view_meter", [](PelornGallery& g) { return g.View(true); }},
    {"search_rtu", [](PelornGallery& g) { return g.Search(0); }},
    {"search_tcp", [](PelornGallery& g) { return g.Search(1); }},
    {"search_mbus", [](PelornGallery& g) { return g.Search(2); }},
    {"search_progress_running",
     [](PelornGallery& g) {
         g.line.addMeter(SimMeters::Meters().at(0));
         g.line.line().setPacing(19200);
         return g.SearchWithDialog(0, [](TSearchDevicesForm& d) {
             return d.PassRunning() && d.Data().CurrentAddress >= 3;
         });
     }},
    {"search_progress_mbus_wildcards",
     [](PelornGallery& g) {
         global::Preferences.Search.MBus.SecondaryAddressing = true;
         return g.SearchWithDialog(2, [](TSearchDevicesForm& d) {
             return d.PassRunning() && d.Data().CurrentSecondaryAddress == 0x0FFFFFFF;
         });
     }},
    {"search_progress_completed",
     [](PelornGallery& g) {
         for (const peers::Meter& m : SimMeters::Meters())
             g.line.addMeter(m);
         g.line.line().setPacing(-1);
         return g.SearchEnded(0);
     }},
    {"search_progress_aborted",
     [](PelornGallery& g) {
         g.line.addMeter(SimMeters::Meters().at(0));
         g.line.line().setPacing(19200);
         return g.SearchEnded(0, [](TSearchDevicesForm& d) {
             if (!d.ResultLabel->text().startsWith(QStringLiteral("Devices found: 1")))
                 return false;
             d.AbortButtonClick();
             return true;
         });
     }},
    {"search_progress_tcp_error", [](PelornGallery& g) {
         global::Preferences.Search.ModbusTcp.IpAddress = QStringLiteral("127.0.0.1:1");
         return g.SearchEnded(1);
     }},
    {"search_results", [](PelornGallery& g) { return g.Results(3); }},
    {"search_results_empty",
     [](PelornGallery& g) {
         g.line.line().setPacing(-1);
         TSearchListForm* page = g.Search(0);
         page->ModbusAddressToSpinBox->setValue(2);
         RunSearch(*page);
         return page;
     }},
    {"popup_import_error", [](PelornGallery& g) { return g.Menu(true); },
     [](TMainForm& m) {
         m.MessageDialog(mtError, mbOK,
                         QStringLiteral("An error occured importing XML file.\nplant.xml: line 3, column 12: "
                                        "unexpected end of file"));
     }},
    {"live_parvik_energy_secondary_imported",
     [](PelornGallery& g) {
         return g.LiveView(6, 0, {{"*KTA", 1}, {"*KTV", 1}, {"Ea+", 1234567}, {"Ea-", 1520}, {"Ea+ T2", 411111},
                                  {"Ea+ (sec)", 12345.67}, {"Er+ (sec)", 345.6}, {"Ea+ T1 (sec)", 8234.56},
                                  {"Active tariff 1/2", 0}, {"Pulse unit", 1}, {"Pulse counter", 4521.5}});
     }},
    {"live_parvik_power", [](PelornGallery& g) { return g.LiveView(8, 1, PelornGallery::ParvikValues()); }},
    {"live_parvik_vif", [](PelornGallery& g) { return g.LiveView(8, 2, PelornGallery::ParvikValues()); }},
    {"live_parvik_single_phase_vif",
     [](PelornGallery& g) { return g.LiveView(2, 2, {{"V1", 229.5}, {"I1", 3.2}, {"f", 50.0}, {"Run hours", 61}}); }},
    {"live_lumaro_energy", [](PelornGallery& g) { return g.LiveView(10, 0, PelornGallery::LumaroValues()); }},
    {"live_lumaro_power", [](PelornGallery& g) { return g.LiveView(10, 1, PelornGallery::LumaroValues()); }},
    {"live_lumaro_vif", [](PelornGallery& g) { return g.LiveView(10, 2, PelornGallery::LumaroValues()); }},
    {"live_lumaro_thd", [](PelornGallery& g) { return g.LiveView(10, 3, PelornGallery::LumaroValues()); }},
    {"live_lumaro_harmonics_callout", [](PelornGallery& g) { return g.HarmonicsCallout(); }},
    {"live_lumaro_harmonics_not_available", [](PelornGallery& g) { return g.HarmonicsNotAvailable(); }},
    {"popup_closing_question", [](PelornGallery& g) { return g.Menu(true); },
     [](TMainForm& m) {
         m.MessageDialog(mtConfirmation, mbYes | mbNo | mbCancel,
                         QStringLiteral("Do you want to save project to\n/home/user/Documents/plant.xml?"));
     }},
    {"firmware_preparing", [](PelornGallery& g) { return g.Menu(true); }, {},
     [](PelornGallery& g) { return g.FirmwareWindow(FwState::Preparing); }},
    {"firmware_in_progress", [](PelornGallery& g) { return g.Menu(true); }, {},
     [](PelornGallery& g) { return g.FirmwareWindow(FwState::Estimating); }},
    {"firmware_error_question", [](PelornGallery& g) { return g.Menu(true); }, {},
     [](PelornGallery& g) { return g.FirmwareWindow(FwState::Question); }},
    {"firmware_finished", [](PelornGallery& g) { return g.Menu(true); }, {},
     [](PelornGallery& g) { return g.FirmwareWindow(FwState::Finished); }},
    {"firmware_aborted", [](PelornGallery& g) { return g.Menu(true); }, {},
     [](PelornGallery& g) { return g.FirmwareWindow(FwState::Aborted); }},
};

} // namespace

TEST_P(PelornGallery, DrawsThePageWithEveryTextInItsControl)
{
    ui::PageFrame* page = GetParam().prepare(*this);
    ASSERT_NE(page, nullptr);
    const QImage window = GetParam().window ? GetParam().window(*this) : QImage();
    const auto& popup = GetParam().popup;
    QImage picture = RenderPageWithPopup(
        *mainForm, *page, popup ? std::function<void()>([&] { popup(*mainForm); }) : std::function<void()>());
    if (!dialogPicture.isNull()) {
        picture = backdrop;
        QPainter painter(&picture);
        painter.drawImage((picture.width() - dialogPicture.width()) / 2,
                          (picture.height() - dialogPicture.height()) / 2, dialogPicture);
    }
    if (!window.isNull()) {
        QPainter painter(&picture);
        painter.drawImage(QPoint((picture.width() - window.width()) / 2, (picture.height() - window.height()) / 2),
                          window);
    }
    EXPECT_EQ(picture.size(), QSize(890, 640));
    EXPECT_FALSE(ui::IsBlank(picture));
    EXPECT_EQ(TextsThatDoNotFit(page), QStringList());
    SaveGalleryPicture(picture, GetParam().name);

    // The English file the program ships holds every text asked for as it was asked for, so that with it loaded
    // (as an English user's start-up loads it) every control shows what it showed without it.
    if (uiTexts->LanguageId() == 0) {
        const FormTextMap withoutFile = FormTexts(page);
        ASSERT_TRUE(uiTexts->LoadLanguageFile(EnglishFile()));
        uiTexts->NotifyTextsChanged();
        EXPECT_EQ(TextsMissingWithoutFile(withoutFile, FormTexts(page)), QStringList());
    }
    // While the tests record the texts (SUITE_TEXTS_OUT), the file is being made anew from them.
    if (qEnvironmentVariableIsEmpty("SUITE_TEXTS_OUT")) {
        EXPECT_EQ(asked.NotInFile(EnglishFile()), QStringList()) << "scripts/langfile pelorn writes the English file anew";
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, PelornGallery, ::testing::ValuesIn(kEntries),
                         [](const ::testing::TestParamInfo<TEntry>& info) { return std::string(info.param.name); });
