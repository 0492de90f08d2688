// Pelorn's live views: a refresh of the selected tab (Parvik energy, Lumaro energy, Lumaro harmonics) with every
// variable holding a value, an offscreen paint of the Harmonics tab, and the project view showing a Lumaro's
// harmonics read from the simulated meter line, as the share of a core the whole process takes.
#include "pelorn/app/Forms.h"
#include "pelorn/app/Main.h"
#include "pelorn/app/View.h"
#include "pelorn/app/View_Lmr.h"
#include "pelorn/app/View_Prv.h"
#include "pelorn/field/Device.h"
#include "pelorn/field/Devices.h"
#include "pelorn/field/Models.h"
#include "pelorn/field/Variable.h"
#include "shared/UiTextHandler.h"
#include "shared/ui/ListBox.h"
#include "shared/ui/Tabs.h"
#include "tests/bench/BenchSupport.h"
#include "tests/pelorn/app/SimMeters.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <cmath>
#include <memory>

using namespace pelorn;

namespace {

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
    }
    ~Program()
    {
        Devices.ClearDevices(true);
        mainForm.reset();
        Idle();
    }
    QTemporaryDir dir;
    TUiTextHandler texts{dir.filePath(QStringLiteral("lang")), QStringLiteral("pelorn")};
    std::unique_ptr<TMainForm> mainForm;
};

// A meter of the catalogue whose every variable holds a value, as after a good pass of the loop.
TDevice* ReadMeter(uint16_t objectCode)
{
    TDevice* device = TDevice::Create(QStringLiteral("Meter"), Models.Find(objectCode), 1, 0, 0, 0);
    int n = 0;
    for (const auto& v : device->Variables) {
        TVariable::TUpdate update(*v);
        if (v->Spec->ValueType == vtDouble)
            v->SetFloat(1.0 + (n++ % 97) / 10.0);
        else
            v->SetUInt(uint32_t(1000 + n++));
        v->SetReadResult(0);
    }
    device->GetVariable(QStringLiteral("KTA"))->SetUInt(40);
    device->GetVariable(QStringLiteral("KTV"))->SetFloat(1.0);
    Devices.AddDevice(device, true);
    return device;
}

void Refresh(benchmark::State& state, TFamilyViewForm* form, uint16_t objectCode, ui::TabItem* tab)
{
    TDevice* device = ReadMeter(objectCode);
    form->TabControl->SetActiveItem(tab);
    ui::SendToForm(form, kShowDeviceMessage, reinterpret_cast<intptr_t>(device));
    form->UpdateTimer->stop();
    for (auto _ : state)
        form->UpdateTimerTimer();
    ui::SendToForm(form, kShowDeviceMessage, 0);
}

void BM_ParvikEnergyRefresh(benchmark::State& state)
{
    Program program;
    Refresh(state, Forms().viewParvik, 0x7007, Forms().viewParvik->EnergyTabItem);
}
BENCHMARK(BM_ParvikEnergyRefresh)->Unit(benchmark::kMicrosecond);

void BM_LumaroEnergyRefresh(benchmark::State& state)
{
    Program program;
    Refresh(state, Forms().viewLumaro, 0x7112, Forms().viewLumaro->EnergyTabItem);
}
BENCHMARK(BM_LumaroEnergyRefresh)->Unit(benchmark::kMicrosecond);

void BM_LumaroHarmonicsRefresh(benchmark::State& state)
{
    Program program;
    Refresh(state, Forms().viewLumaro, 0x7112, Forms().viewLumaro->HarmonicsTabItem);
}
BENCHMARK(BM_LumaroHarmonicsRefresh)->Unit(benchmark::kMicrosecond);

// The Harmonics tab drawn whole into an image, as the screen would after a refresh.
void BM_HarmonicsTabPaint(benchmark::State& state)
{
    Program program;
    TViewLumaroForm* lumaro = Forms().viewLumaro;
    TDevice* device = ReadMeter(0x7112);
    lumaro->TabControl->SetActiveItem(lumaro->HarmonicsTabItem);
    ui::SendToForm(lumaro, kShowDeviceMessage, reinterpret_cast<intptr_t>(device));
    lumaro->UpdateTimer->stop();
    QImage image(lumaro->MainLayout->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        lumaro->MainLayout->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    ui::SendToForm(lumaro, kShowDeviceMessage, 0);
}
BENCHMARK(BM_HarmonicsTabPaint)->Unit(benchmark::kMillisecond);

double ProcessCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The project view with a Lumaro standard on the simulated RTU line, its Harmonics tab shown: the loop reads the
// meter at its focus intervals and the view refreshes at its timer's pace. Reported: the process's CPU time as a
// share of the wall time (cpu_share, 1 = one core).
void BM_ProjectViewShowingLumaroHarmonics(benchmark::State& state)
{
    Program program;
    SimMeters meters;
    meters.AddConfigurationMeters();
    const QString project = program.dir.filePath(QStringLiteral("view.xml"));
    QFile file(project);
    file.open(QIODevice::WriteOnly);
    file.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><devices><communication_channel>"
                              "<protocol>modbus-rtu</protocol><com_port>%1</com_port><baudrate>%2</baudrate>"
                              "<parity>0</parity><timeout>200</timeout></communication_channel>"
                              "<item><model>0x7112</model><modbus_addr>10</modbus_addr><name>L</name></item>"
                              "</devices>")
                   .arg(meters.RtuPort())
                   .arg(SimMeters::kRtuBaudRate)
                   .toUtf8());
    file.close();
    Devices.LoadFromFile(project);
    TViewForm* view = Forms().view;
    program.mainForm->ShowPage(view);
    TViewLumaroForm* lumaro = Forms().viewLumaro;
    lumaro->TabControl->SetActiveItem(lumaro->HarmonicsTabItem);
    double share = 0.0;
    for (auto _ : state) {
        const double cpu = ProcessCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        QEventLoop loop;
        QTimer::singleShot(3000, &loop, &QEventLoop::quit);
        loop.exec();
        share = (ProcessCpuSeconds() - cpu) / (double(wall.nsecsElapsed()) / 1e9);
    }
    if (lumaro->Charts()[0].Frame().naLabel->isVisibleTo(lumaro->MainLayout))
        state.SkipWithError("the harmonics were not read");
    state.counters["cpu_share"] = share;
    program.mainForm->ShowMainMenu();
}
BENCHMARK(BM_ProjectViewShowingLumaroHarmonics)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    QStandardPaths::setTestModeEnabled(true);
    return RunPageBenchmarks(argc, argv, [] {});
}
