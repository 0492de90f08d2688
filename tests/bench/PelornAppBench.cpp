// Pelorn's shell: the start-up to the menu (no splash, the shipped model list beside the binary, 100 firmware
// packages), a project of 100 meters imported and exported through the main window, the texts message to every
// form, the message pop-up shown, and a page shown.
#include "pelorn/app/Forms.h"
#include "pelorn/app/Main.h"
#include "pelorn/app/Menu.h"
#include "pelorn/app/Settings.h"
#include "pelorn/field/Device.h"
#include "pelorn/field/Devices.h"
#include "pelorn/field/Models.h"
#include "shared/UiTextHandler.h"
#include "tests/bench/BenchSupport.h"
#include "tests/support/PackageWriter.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

using namespace pelorn;

namespace {

// A profile with the firmware folder of 100 packages for the catalogue's meters.
struct Profile {
    Profile()
    {
        // Both INI settings scopes are redirected into the temporary folder, so whatever the
        // program reads or writes as settings during the run stays there.
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, dir.filePath(QStringLiteral("machine")));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.filePath(QStringLiteral("user")));
        const QString firmware = dir.filePath(QStringLiteral("firmware"));
        QDir().mkpath(firmware);
        QDir().mkpath(dir.filePath(QStringLiteral("lang")));
        // The machine-scope entry points the program at the firmware folder written below.
        QSettings machine(QSettings::IniFormat, QSettings::SystemScope, QStringLiteral("Software/Tevra"),
                          QStringLiteral("Pelorn"));
        machine.setValue(QStringLiteral("FirmwareDir"), firmware);
        const char* const hardware[] = {"0x7000", "0x700D", "0x7100", "0x7114", "0x7112"};
        // Each package is a zip of a description and a 4,096-byte fw.hex; the hardware IDs cycle
        // through the five entries, and the version is 01, then 10 + i % 90, then 00, so pkg000
        // gets 011000 and pkg095 gets 011500.
        for (int i = 0; i < 100; ++i) {
            const QByteArray description = QByteArray("<?xml version=\"1.0\"?>\n<FWZ><HW ID=\"") + hardware[i % 5]
                                         + "\"><FW ID=\"1\" FW_VER=\"01" + QByteArray::number(10 + i % 90)
                                         + "00\" NAME=\"fw.hex\"/></HW></FWZ>\n";
            const QString package = QStringLiteral("pkg%1.fwz").arg(i, 3, 10, QLatin1Char('0'));
            testsupport::writeZip(QDir(firmware).filePath(package), {{QStringLiteral("fwz.xml"), description},
                                                                     {QStringLiteral("fw.hex"), QByteArray(4096, 'h')}});
        }
    }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    // Removed with its contents when the profile is destroyed, which happens when main's cleanup
    // resets g_profile.
    QTemporaryDir dir;
};

std::unique_ptr<Profile> g_profile;

// Every benchmark uses the one profile kept in g_profile.
Profile& TheProfile() { return Shared(g_profile); }

// The program as its entry point makes it, started up to the menu.
struct Program {
    Program()
    {
        // Models is emptied first, so every Program starts without the models that a previous one
        // loaded.
        Models.Clear();
        const QStringList switches{QStringLiteral("-nosplash"), QStringLiteral("-noswupgrade")};
        mainForm = std::make_unique<TMainForm>(texts, switches);
        CreateForms(*mainForm);
        mainForm->show();
    }
    ~Program()
    {
        Devices.ClearDevices(true);
        mainForm.reset();
        Idle();
    }
    // Declared before mainForm, so it already exists when the constructor hands it to the main
    // form, and it is destroyed after the form.
    TUiTextHandler texts{TheProfile().path("lang"), QStringLiteral("pelorn")};
    std::unique_ptr<TMainForm> mainForm;
};

// 100 meters of the shipped catalogue on an RTU line.
void BuildProject()
{
    // Any earlier project is cleared; the meters then cycle through four model codes and take
    // addresses 1..100.
    Devices.ClearDevices(true);
    const uint16_t codes[] = {0x7000, 0x700D, 0x7100, 0x7112};
    for (int i = 0; i < 100; ++i)
        Devices.AddDevice(TDevice::Create(QStringLiteral("Meter %1").arg(i + 1), Models.Find(codes[i % 4]),
                                          uint8_t(i + 1), 0, 0, 0),
                          true);
}

int DeviceCount()
{
    // The size is read while holding the devices' read lock.
    platform::ReadLockGuard lock(Devices.Lock);
    return int(Devices.List().size());
}

void BM_StartUpToTheMenu(benchmark::State& state)
{
    // The profile and its 100 packages are created here, on first use, outside the timed loop.
    TheProfile();
    for (auto _ : state) {
        auto program = std::make_unique<Program>();
        benchmark::DoNotOptimize(program->mainForm->currentPage);
        // The check and the program's teardown run with the timing paused, so only the
        // construction up to the menu is measured.
        state.PauseTiming();
        if (program->mainForm->currentPage != Forms().menu || !program->mainForm->startupError.isEmpty())
            state.SkipWithError("the start-up did not reach the menu");
        program.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartUpToTheMenu)->Unit(benchmark::kMillisecond);

void BM_ExportProject(benchmark::State& state)
{
    Program program;
    BuildProject();
    program.mainForm->SetFileChooser(std::make_unique<FixedChooser>(TheProfile().path("plant.xml")));
    for (auto _ : state) {
        // Modified is set before each export, and the run counts an export as failed if the flag
        // is still set afterwards.
        Devices.Modified = true;
        program.mainForm->ExportProject();
        if (Devices.Modified)
            state.SkipWithError("the export failed");
    }
}
BENCHMARK(BM_ExportProject)->Unit(benchmark::kMillisecond);

void BM_ImportProject(benchmark::State& state)
{
    Program program;
    BuildProject();
    // The file is written once and the devices are cleared, so the first import starts empty;
    // later imports run over the 100 meters already loaded, and after each one the count must be
    // 100.
    Devices.SaveToFile(TheProfile().path("plant.xml"));
    Devices.ClearDevices(true);
    program.mainForm->SetFileChooser(std::make_unique<FixedChooser>(TheProfile().path("plant.xml")));
    for (auto _ : state) {
        program.mainForm->ImportProject();
        if (DeviceCount() != 100)
            state.SkipWithError("the import failed");
    }
}
BENCHMARK(BM_ImportProject)->Unit(benchmark::kMillisecond);

void BM_TextsMessageToEveryForm(benchmark::State& state)
{
    Program program;
    for (auto _ : state)
        ui::SendToAllForms(ui::kTextsChangedMessage);
}
BENCHMARK(BM_TextsMessageToEveryForm)->Unit(benchmark::kMillisecond);

// From the call to the pop-up standing open (its first show), closed again outside the timing.
void BM_PopupShown(benchmark::State& state)
{
    Program program;
    for (auto _ : state) {
        QDialog* shown = nullptr;
        // The zero-delay timer fires once an event loop runs, and the modal dialog's own loop
        // provides one; the timer records the dialog, stops the timing and clicks OK to close it.
        QTimer::singleShot(0, [&] {
            shown = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            state.PauseTiming();
            if (shown)
                shown->findChild<QPushButton*>(QStringLiteral("buttonOk"))->click();
        });
        program.mainForm->MessageDialog(ui::mtError, ui::mbOK, QStringLiteral("An error occured.\nsecond line"));
        if (!shown)
            state.SkipWithError("no pop-up");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PopupShown)->Unit(benchmark::kMillisecond);

void BM_ShowPage(benchmark::State& state)
{
    Program program;
    bool toSettings = true;
    for (auto _ : state) {
        // The page alternates between settings and menu, so every call changes the page; the Idle
        // call that follows runs untimed.
        program.mainForm->ShowPage(toSettings ? Forms().settings->vgScene : Forms().menu->vgScene);
        toSettings = !toSettings;
        state.PauseTiming();
        Idle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ShowPage)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // The program's data folders (the update repository) go to the test location, never the real profile.
    QStandardPaths::setTestModeEnabled(true);
    // The cleanup lambda resets g_profile, which removes the profile's temporary folder.
    return RunPageBenchmarks(argc, argv, [] { g_profile.reset(); });
}
