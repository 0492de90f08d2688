#include <gtest/gtest.h>

#include <QStandardPaths>
#include <QtGlobal>
#include <cstdlib>

#ifdef SUITE_TEST_UI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#if defined(__SANITIZE_THREAD__)
#include <cstdarg>
#include <dlfcn.h>
#include <sched.h>

// Qt starts child programs with a vfork-like clone (shared memory, parent suspended). ThreadSanitizer's clone
// handling then runs its after-fork bookkeeping in the child on the parent's own state, which corrupts it: the
// parent reports races that never happened. A plain fork costs little in a test and keeps its state sound.
extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...)
{
    using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
    static const Clone next = reinterpret_cast<Clone>(::dlsym(RTLD_NEXT, "clone"));
    va_list rest;
    va_start(rest, arg);
    pid_t* parentTid = va_arg(rest, pid_t*);
    void* tls = va_arg(rest, void*);
    pid_t* childTid = va_arg(rest, pid_t*);
    va_end(rest);
    if ((flags & (CLONE_VM | CLONE_VFORK)) == (CLONE_VM | CLONE_VFORK))
        flags &= ~(CLONE_VM | CLONE_VFORK);
    return next(fn, stack, flags, arg, parentTid, tls, childTid);
}
#endif

int main(int argc, char** argv)
{
    // Tests never touch the real profile, and a UI binary never needs a display.
    QStandardPaths::setTestModeEnabled(true);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Where tests find source files and built programs; CTest's per-test environment cannot carry a list.
    if (qEnvironmentVariableIsEmpty("SUITE_SOURCE_DIR"))
        qputenv("SUITE_SOURCE_DIR", SUITE_SOURCE_DIR);
    if (qEnvironmentVariableIsEmpty("SUITE_BINARY_DIR"))
        qputenv("SUITE_BINARY_DIR", SUITE_BINARY_DIR);
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
