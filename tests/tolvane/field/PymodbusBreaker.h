#pragma once

#include "tests/support/TestSupport.h"

#include <QProcess>

// The independent breaker server (pymodbus_breaker.py) for the length of a test: Port() is its loopback port, 0
// when it did not start. It stops when the object goes.
class PymodbusBreaker {
public:
    PymodbusBreaker()
    {
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_server.start(testsupport::systemPython(),
                       {testsupport::sourcePath(QStringLiteral("tests/tolvane/field/pymodbus_breaker.py"))});
        if (!m_server.waitForStarted(10000))
            return;
        if (testsupport::waitFor([this] { return m_server.canReadLine() || m_server.state() != QProcess::Running; },
                                 std::chrono::seconds(30)))
            m_port = m_server.readLine().trimmed().toInt();
    }
    ~PymodbusBreaker()
    {
        m_server.closeWriteChannel();
        if (!m_server.waitForFinished(10000)) {
            m_server.kill();
            m_server.waitForFinished();
        }
    }
    PymodbusBreaker(const PymodbusBreaker&) = delete;
    PymodbusBreaker& operator=(const PymodbusBreaker&) = delete;

    int Port() const { return m_port; }

private:
    QProcess m_server;
    int m_port = 0;
};
