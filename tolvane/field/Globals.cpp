/*
 * Holds the pointer to the one application context, the fixed currency table, and the order in
 * which the context stops its threads and closes the system database.
 */
#include "tolvane/field/Globals.h"

#include "platform/Thread.h"

#include <sqlite3.h>

#include <QtGlobal>

#include <array>

namespace tolvane {

namespace global {

namespace {

TAppContext* g_app = nullptr;

} // namespace

const TCurrency& Currency(int index)
{
    static const std::array<TCurrency, kCurrencyCount> table{{
        {QStringLiteral("EUR"), QStringLiteral("€")},
        {QStringLiteral("CHF"), QStringLiteral("Fr.")},
        {QStringLiteral("USD"), QStringLiteral("$")},
        {QStringLiteral("CHY"), QStringLiteral("¥")},
        {QStringLiteral("RUB"), QStringLiteral("р.")},
        {QStringLiteral("PLN"), QStringLiteral("zł")},
    }};
    // An index outside the table gives entry 0: Currency(6) and Currency(-1) both return EUR.
    return table[index >= 0 && index < kCurrencyCount ? index : 0];
}

// The collections are handed their peers before those are built (the order of construction is fixed); they only
// keep the references while being built.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
TAppContext::TAppContext()
    : Racks(Gateways), Loads(Gateways, MeasureGroups), MeasureGroups(Gateways, Loads)
{
    if (g_app)
        qFatal("a second application context was created");
    // App() returns this object until the destructor clears the pointer.
    g_app = this;
}
#pragma GCC diagnostic pop

TAppContext::~TAppContext()
{
    Shutdown();
    // Cleared only after Shutdown has waited for every thread.
    g_app = nullptr;
}

void TAppContext::TerminateThreads()
{
    for (auto* thread : {RecorderThread.get(), DownloaderThread.get()})
        if (thread)
            thread->terminate();
    Gateways.TerminateThreads();
}

void TAppContext::Shutdown()
{
    TerminateThreads();
    for (auto* thread : {&RecorderThread, &DownloaderThread})
        if (*thread) {
            (*thread)->waitFor();
            // Resetting each thread after its wait makes a second Shutdown skip it; SystemDb is
            // nulled for the same reason.
            thread->reset();
        }
    Gateways.EndThreads();
    if (SystemDb) {
        sqlite3_close_v2(SystemDb);
        SystemDb = nullptr;
    }
}

TAppContext& App()
{
    if (!g_app)
        qFatal("no application context exists");
    return *g_app;
}

} // namespace global

} // namespace tolvane
