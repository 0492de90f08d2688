// Pelorn with big projects: a file of 5,000 meters imported through the main window, and the project view shown
// from the menu's View button for 255 and for 5,000 meters (from the click until the page has painted). The
// project files are written by the program's own project writer.
#include "pelorn/app/Forms.h"
#include "pelorn/app/Main.h"
#include "pelorn/app/Menu.h"
#include "pelorn/app/View.h"
#include "pelorn/field/Device.h"
#include "pelorn/field/Devices.h"
#include "pelorn/field/Models.h"
#include "shared/UiTextHandler.h"
#include "shared/ui/ListBox.h"
#include "tests/bench/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

using namespace pelorn;

namespace {

// The program as its entry point makes it, started up to the menu on a profile of its own.
struct Program {
    Program()
    {
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, dir.filePath(QStringLiteral("machine")));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.filePath(QStringLiteral("user")));
        Models.Clear();
        mainForm = std::make_unique<TMainForm>(
            texts, QStringList{QStringLiteral("-nosplash"), QStringLiteral("-noswupgrade")});
        CreateForms(*mainForm);
        mainForm->show();
        Idle();
    }
    ~Program()
    {
        mainForm->ShowMainMenu();
        Devices.ClearDevices(true);
        mainForm.reset();
        Idle();
    }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    QTemporaryDir dir;
    TUiTextHandler texts{dir.filePath(QStringLiteral("lang")), QStringLiteral("pelorn")};
    std::unique_ptr<TMainForm> mainForm;
};

int DeviceCount()
{
    platform::ReadLockGuard lock(Devices.Lock);
    return int(Devices.List().size());
}

// A project of count meters of four catalogue models, addresses 1..247 over and over, written to file.
void WriteProject(int count, const QString& file)
{
    Devices.ClearDevices(true);
    Devices.Channel.Protocol = TModbusClientParams::ModbusRtu;
    Devices.Channel.ComPort = QStringLiteral("/dev/null-port");
    Devices.Channel.BaudRate = 19200;
    Devices.Channel.Parity = 2;
    Devices.Channel.RtuTimeout = 500;
    const uint16_t codes[] = {0x7000, 0x700D, 0x7100, 0x7112};
    for (int i = 0; i < count; ++i)
        Devices.AddDevice(TDevice::Create(QStringLiteral("Meter %1").arg(i + 1), Models.Find(codes[i % 4]),
                                          uint8_t(i % 247 + 1), 0, 0, 0),
                          true);
    Devices.SaveToFile(file);
    Devices.ClearDevices(true);
}

void BM_ImportProject(benchmark::State& state)
{
    const int count = int(state.range(0));
    Program program;
    const QString file = program.path("plant.xml");
    WriteProject(count, file);
    program.mainForm->SetFileChooser(std::make_unique<FixedChooser>(file));
    for (auto _ : state) {
        program.mainForm->ImportProject();
        if (DeviceCount() != count) {
            state.SkipWithError("the import failed");
            break;
        }
    }
}
BENCHMARK(BM_ImportProject)->Arg(5000)->Unit(benchmark::kMillisecond);

// The View button pressed on the menu, until the page stands painted; back to the menu outside the timing.
void BM_ViewProject(benchmark::State& state)
{
    const int count = int(state.range(0));
    Program program;
    const QString file = program.path("plant.xml");
    WriteProject(count, file);
    Devices.LoadFromFile(file);
    TMenuForm* menu = Forms().menu;
    TViewForm* view = Forms().view;
    menu->UpdateButtons();
    for (auto _ : state) {
        state.PauseTiming();
        program.mainForm->ShowMainMenu();
        Idle();
        state.ResumeTiming();
        menu->ViewButton->click();
        Idle();
        if (view->ListBox->Count() != count || !view->ListBox->isVisible()) {
            state.SkipWithError("the view does not show the project");
            break;
        }
    }
}
BENCHMARK(BM_ViewProject)->Arg(255)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

// "--write_project=<count>:<file>" writes such a project for a look at the real program, and runs nothing else.
int main(int argc, char** argv)
{
    // The program's data folders go to the test location, never the real profile.
    QStandardPaths::setTestModeEnabled(true);
    const QByteArray option("--write_project=");
    if (argc == 2 && QByteArray(argv[1]).startsWith(option)) {
        const QList<QByteArray> fields = QByteArray(argv[1]).mid(option.size()).split(':');
        const int count = fields.value(0).toInt();
        if (fields.size() != 2 || count <= 0) {
            std::fprintf(stderr, "usage: %s --write_project=<count>:<file>\n", argv[0]);
            return 2;
        }
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication application(argc, argv);
        {
            Program program;
            WriteProject(count, QFile::decodeName(fields[1]));
        }
        return 0;
    }
    return RunPageBenchmarks(argc, argv, [] {});
}
