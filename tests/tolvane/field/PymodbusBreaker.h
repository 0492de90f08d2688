#pragma once

#include "tests/support/PymodbusServer.h"

// The independent breaker server (pymodbus_breaker.py) for the length of a test.
class PymodbusBreaker : public testsupport::PymodbusServer {
public:
    PymodbusBreaker() : PymodbusServer(QStringLiteral("tests/tolvane/field/pymodbus_breaker.py")) {}
};
