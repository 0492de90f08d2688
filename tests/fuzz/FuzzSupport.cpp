#include "tests/fuzz/FuzzSupport.h"

#include <QCoreApplication>

void EnsureFuzzApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);  // kept: the drivers' peers run until the process ends
}
