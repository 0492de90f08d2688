// Pelorn's search page: opening it with 64 ports listed, the result table of 255 rows (a third of them two-part
// meters, every row offered an upgrade), one progress report of the dialog, a search of 1 to 255 through the dialog
// on the meter line paced at wire speed (model_ratio: wall time over what the line itself costs, as the field
// search benchmark gives it), the start of a lone 38400/even pass after the dialog shows, and the project built
// from 30 meters found on the line (model_ratio: wall time over the Modbus-table writes' wire time).
#include "pelorn/app/Forms.h"
#include "pelorn/app/Main.h"
#include "pelorn/app/Menu.h"
#include "pelorn/app/SrchDevs.h"
#include "pelorn/app/SrchList.h"
#include "pelorn/field/Devices.h"
#include "pelorn/field/ModbusRtuClient.h"
#include "pelorn/field/Models.h"
#include "platform/SerialPort.h"
#include "shared/UiTextHandler.h"
#include "shared/ui/Controls.h"
#include "tests/bench/BenchSupport.h"
#include "tests/peers/MeterLineSim.h"

#include <benchmark/benchmark.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

using namespace pelorn;

namespace {

// Points Qt's INI settings for both the machine and the user scope into one temporary directory,
// so every QSettings made after this reads and writes there. The object is kept alive for the
// whole run through g_profile.
struct Profile {
    Profile()
    {
        // setPath changes only QSettings objects made afterwards, so the profile must exist before
        // the first form is built. Program's texts member gets it through TheProfile() before
        // anything else in the program is created.
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, dir.filePath(QStringLiteral("machine")));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.filePath(QStringLiteral("user")));
    }
    // QTemporaryDir deletes the directory when it is destroyed, so the paths given above stay
    // valid only while this object lives.
    QTemporaryDir dir;
};
// main passes RunPageBenchmarks a callback that resets this pointer, which removes the temporary
// profile directory.
std::unique_ptr<Profile> g_profile;
Profile& TheProfile() { return Shared(g_profile); }

// The program as its entry point makes it, started up to the menu.
struct Program {
    Program()
    {
        // The model list is cleared before the main form is built. BM_ShowResults255 changes
        // firmware data on models, and the next benchmark's Program starts from this cleared list.
        Models.Clear();
        mainForm = std::make_unique<TMainForm>(texts, QStringList{QStringLiteral("-nosplash"),
                                                                  QStringLiteral("-noswupgrade")});
        CreateForms(*mainForm);
        mainForm->show();
        Idle();
        page = Forms().searchList;
    }
    // The teardown runs in a fixed order. Devices are cleared while the main form still exists.
    // The form is destroyed next. Last, the port enumerator and the extra ports are set back to
    // empty, so the next benchmark does not see the 64 listed ports or a simulator's device path.
    ~Program()
    {
        Devices.ClearDevices(true);
        mainForm.reset();
        platform::setSerialPortEnumerator({});
        platform::setExtraSerialPorts(QStringList());
        Idle();
    }
    // Members are built in order, so texts exists before the constructor body makes mainForm, and
    // it outlives the mainForm.reset() in the destructor. Its language directory lies inside the
    // temporary profile.
    TUiTextHandler texts{TheProfile().dir.filePath(QStringLiteral("lang")), QStringLiteral("pelorn")};
    std::unique_ptr<TMainForm> mainForm;
    // Set only after CreateForms has run. The pointer does not own the page.
    TSearchListForm* page = nullptr;
};

// Builds one simulated meter. The id code comes from the unit: unit 17 gives 0x1011. twoPart is
// true only for object code 0x7114, so the default 0x7000 makes a whole meter.
peers::Meter Meter(int unit, uint32_t baud, uint16_t objectCode = 0x7000)
{
    peers::Meter m;
    m.unitId = unit;
    m.baudRate = baud;
    m.objectCode = objectCode;
    m.idCode = 0x1000u + uint32_t(unit);
    m.productName = "P300";
    m.versions = {0x01000100, 0x010203, 0};
    m.twoPart = objectCode == 0x7114;
    return m;
}

// Clicks Search and presses OK when the walk has ended; onPoll sees the dialog on every event loop turn.
void RunSearch(TSearchListForm& page, const std::function<void(TSearchDevicesForm&)>& onPoll = {})
{
    // The dialog is looked up before the click. The zero-interval timer ticks on every event loop
    // turn and ignores the turns when the dialog is hidden.
    TSearchDevicesForm* dialog = Forms().searchDevices;
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!dialog->isVisible())
            return;
        if (onPoll)
            onPoll(*dialog);
        // A shown OK button marks the end of the walk. The timer is stopped before OK is pressed,
        // so a later tick cannot press it a second time.
        if (!dialog->OkButton->isHidden()) {
            poll.stop();
            dialog->OkButtonClick();
        }
    });
    poll.start();
    page.SearchButton->click();
}

// The wire time of the requests the line saw: each frame's characters at 10 bits and a silent interval, a silent
// address's time-out, an answered request's reply.
double LineModelSeconds(peers::MeterLineSim& sim, const QList<peers::Meter>& meters, uint32_t baud, double timeoutMs)
{
    // At 19200 baud one character costs 10 * 1000 / 19200, about 0.521 ms.
    const double charMs = 10 * 1000.0 / baud;
    double model = 0;
    for (const auto& r : sim.line().requests()) {
        model += r.raw.size() * charMs + TModbusRtuClient::SilentIntervalFor(baud);
        const peers::Meter* meter = nullptr;
        // If more than one meter answers the same unit, the last one in the list is used.
        for (const auto& m : meters)
            if (m.answersTo(r.unitId))
                meter = &m;
        if (meter) {
            // The reply is computed on a copy, which leaves the list passed in untouched.
            peers::Meter copy = *meter;
            // mid(1, size - 3) drops the first byte and the last two. For an 8-byte request this
            // leaves 5 bytes. The reply is charged those 3 bytes back, so a missing reply still
            // costs 3 characters.
            model += (copy.answer(r.raw.mid(1, r.raw.size() - 3)).value_or(QByteArray()).size() + 3) * charMs;
        } else {
            // An address that nobody answers costs the whole time-out.
            model += timeoutMs;
        }
    }
    // The model is summed in milliseconds and returned in seconds.
    return model / 1000.0;
}

// Lists 64 ports, COM1 to COM64. Only the click that opens the search page is timed. The return to
// the main menu is untimed, so every iteration opens the page afresh from the menu.
void BM_InitControlsAndShow(benchmark::State& state)
{
    Program program;
    platform::setSerialPortEnumerator([] {
        QList<platform::SerialPortEntry> ports;
        for (int i = 1; i <= 64; ++i)
            ports.append({QStringLiteral("COM%1").arg(i), QStringLiteral("USB serial"), QString()});
        return std::optional<QList<platform::SerialPortEntry>>(ports);
    });
    for (auto _ : state) {
        Forms().menu->SearchButton->click();
        state.PauseTiming();
        program.mainForm->ShowMainMenu();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_InitControlsAndShow)->Unit(benchmark::kMillisecond);

void BM_ShowResults255(benchmark::State& state)
{
    Program program;
    // Offers firmware 0x010300 for both object codes. This is newer than the rows' 0x010203, which
    // fits the ffOlder and ffUpgradeOffered flags set on each row.
    for (uint16_t code : {uint16_t(0x7000), uint16_t(0x7114)})
        Models.Find(code)->UpdateFirmware(1, 0x010300, QStringLiteral("p.fwz"), QStringLiteral("fw.bin"), 10);
    TFieldStructure& r = program.page->Result();
    // The result is emptied first, so the counts below start at zero.
    r = {};
    for (int i = 0; i < TFieldStructure::MaxRows; ++i) {
        TFieldDevice& row = r.Rows[size_t(i)];
        // Every third row pair a two-part meter: 1 and 2 of a pair, then a whole meter.
        const int inTriple = i % 3;
        // Row 0 is part 1 of a 0x7114 meter and row 1 is part 2. Row 2 is a whole 0x7000 meter
        // with Part 0. Addresses run from 1 to MaxRows.
        const uint16_t code = inTriple < 2 ? 0x7114 : 0x7000;
        row.Class = 1;
        row.Part = inTriple < 2 ? inTriple + 1 : 0;
        row.Address = uint8_t(i + 1);
        row.ObjectCode = code;
        row.Model = Models.Find(code);
        row.ProductName = QStringLiteral("P300");
        row.IdCode = 0x1000u + uint32_t(i);
        row.FirmwareId = 1;
        row.FirmwareVersion = 0x010203;
        row.Flags = ffVersionRead | ffRegistered | ffOlder | ffUpgradeOffered;
        row.Status = fdsOutdatedFw;
        ++r.GoodCount;
        // Each row counts once as good and once as upgradable, so both counts equal Count at the
        // end.
        ++r.UpgradeCount;
    }
    r.Count = TFieldStructure::MaxRows;
    // The page is shown before any timing, so every build goes into a visible page.
    program.mainForm->ShowPage(program.page->vgScene);
    // The program's first table, then a table built again over the last one.
    QElapsedTimer first;
    // The first build is timed on its own as first_ms. Each later iteration rebuilds over the
    // table that is already there.
    first.start();
    program.page->ShowResults();
    state.counters["first_ms"] = first.nsecsElapsed() / 1e6;
    for (auto _ : state)
        program.page->ShowResults();
    // The check boxes left in the table panel after the last rebuild.
    state.counters["boxes"] = double(program.page->TablePanel->findChildren<QCheckBox*>().size());
}
BENCHMARK(BM_ShowResults255)->Unit(benchmark::kMillisecond);

void BM_ProgressReport(benchmark::State& state)
{
    Program program;
    TSearchParams params;
    params.Channel.Protocol = TModbusClientParams::ModbusRtu;
    for (int a = 1; a <= 255; ++a)
        params.Addresses.push_back(uint8_t(a));
    TSearchDevicesForm* dialog = Forms().searchDevices;
    // The dialog is set up for 255 addresses, but no search is run. The progress data below is
    // filled by hand.
    dialog->SetSearch(params, program.page->Result());
    TGetFieldStructureData& data = dialog->Data();
    data.Addresses = params.Addresses;
    data.Result = &program.page->Result();
    // Even steps report spProbe and odd steps report spNobody. The address is 1 + (step >> 1) %
    // 255, so steps 0 and 1 report address 1, steps 508 and 509 report address 255, and step 510
    // starts again at 1.
    int step = 0;
    for (auto _ : state) {
        // A probe, then its outcome: the two reports of every address.
        data.ProgressCode = (step & 1) ? spNobody : spProbe;
        data.CurrentAddress = uint8_t(1 + (step >> 1) % 255);
        dialog->SearchProgress();
        ++step;
    }
}
BENCHMARK(BM_ProgressReport)->Unit(benchmark::kMicrosecond);

void BM_RtuSearchThroughTheDialog(benchmark::State& state)
{
    const auto baud = uint32_t(state.range(0));
    constexpr int timeoutMs = 100;
    Program program;
    peers::MeterLineSim sim;
    // Three meters, at units 17, 128 and 250, all at the benchmark's baud rate.
    const QList<peers::Meter> meters{Meter(17, baud), Meter(128, baud), Meter(250, baud)};
    for (const auto& m : meters)
        sim.addMeter(m);
    sim.line().setPacing(-1);
    platform::setExtraSerialPorts(QStringList{sim.devicePath()});
    // The search preferences are written before the page is opened from the menu.
    auto& s = global::Preferences.Search;
    s.Protocol = 0;
    s.ModbusRtu.ComPort = sim.devicePath();
    s.ModbusRtu.BaudRate = uint16_t(baud);
    s.ModbusRtu.Parity = 0;
    s.ModbusRtu.Timeout = timeoutMs;
    s.ModbusRtu.AllAddresses = true;
    Forms().menu->SearchButton->click();
    double wall = 0, model = 0;
    for (auto _ : state) {
        // Clearing the requests lets LineModelSeconds model only this walk.
        sim.line().clearRequests();
        QElapsedTimer clock;
        clock.start();
        RunSearch(*program.page);
        wall = clock.nsecsElapsed() / 1e9;
        model = LineModelSeconds(sim, meters, baud, timeoutMs);
    }
    state.counters["rows"] = program.page->Result().Count;
    state.counters["wall_s"] = wall;
    state.counters["model_s"] = model;
    // The ratio is left at 0 when nothing was modelled, which avoids a division by zero.
    state.counters["model_ratio"] = model > 0 ? wall / model : 0;
}
BENCHMARK(BM_RtuSearchThroughTheDialog)->Arg(19200)->Iterations(1)->Unit(benchmark::kSecond);

void BM_LoneCombinationStarts(benchmark::State& state)
{
    Program program;
    peers::MeterLineSim sim;
    sim.line().setPacing(-1);
    platform::setExtraSerialPorts(QStringList{sim.devicePath()});
    auto& s = global::Preferences.Search;
    s.Protocol = 0;
    s.ModbusRtu.ComPort = sim.devicePath();
    s.ModbusRtu.BaudRate = 38400;
    s.ModbusRtu.Parity = 2;
    s.ModbusRtu.Timeout = 10;
    s.ModbusRtu.AddressFrom = 1;
    s.ModbusRtu.AddressTo = 1;
    s.ModbusRtu.AllAddresses = false;
    // The search covers one address at 38400 baud, with parity setting 2 and a 10 ms time-out.
    Forms().menu->SearchButton->click();
    double startMs = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        bool started = false;
        // The clock starts on the first poll turn with the dialog shown. The started flag keeps
        // only the first turn on which a pass is seen running. If no turn sees one, startMs keeps
        // its earlier value.
        RunSearch(*program.page, [&](TSearchDevicesForm& d) {
            if (!clock.isValid())
                clock.start();  // the first turn of the event loop with the dialog shown
            if (!started && d.PassRunning()) {
                started = true;
                startMs = clock.nsecsElapsed() / 1e6;
            }
        });
        // With manual time, only the wait until the pass starts is counted.
        state.SetIterationTime(startMs / 1000.0);
    }
    state.counters["start_ms"] = startMs;
}
BENCHMARK(BM_LoneCombinationStarts)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_CreateFromSearch30(benchmark::State& state)
{
    constexpr uint32_t baud = 19200;
    Program program;
    peers::MeterLineSim sim;
    QList<peers::Meter> meters;
    for (int unit = 1; unit <= 30; ++unit) {
        peers::Meter m = Meter(unit, baud);
        meters.append(m);
        sim.addMeter(m);
    }
    sim.line().setPacing(-1);
    platform::setExtraSerialPorts(QStringList{sim.devicePath()});
    auto& s = global::Preferences.Search;
    s.Protocol = 0;
    s.ModbusRtu.ComPort = sim.devicePath();
    s.ModbusRtu.BaudRate = uint16_t(baud);
    s.ModbusRtu.Parity = 0;
    s.ModbusRtu.Timeout = 100;
    s.ModbusRtu.AddressFrom = 1;
    s.ModbusRtu.AddressTo = 30;
    s.ModbusRtu.AllAddresses = false;
    Forms().menu->SearchButton->click();
    // The search runs once, outside the loop. Every iteration builds devices from the same 30-row
    // result.
    RunSearch(*program.page);
    double wall = 0, model = 0;
    for (auto _ : state) {
        // Only the writes made by CreateFromSearch are left to model.
        sim.line().clearRequests();
        QElapsedTimer clock;
        clock.start();
        Devices.CreateFromSearch(program.page->Result(), true);
        wall = clock.nsecsElapsed() / 1e9;
        model = LineModelSeconds(sim, meters, baud, 100);
    }
    // The device count after the last iteration.
    state.counters["devices"] = double(Devices.List().size());
    state.counters["wall_s"] = wall;
    state.counters["model_s"] = model;
    state.counters["model_ratio"] = model > 0 ? wall / model : 0;
}
BENCHMARK(BM_CreateFromSearch30)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Test mode sends Qt's standard locations to test directories, so they do not touch the user's
    // own.
    QStandardPaths::setTestModeEnabled(true);
    return RunPageBenchmarks(argc, argv, [] { g_profile.reset(); });
}
