#pragma once

#include "tests/support/TestSupport.h"

#include <QProcess>

namespace testsupport {

// An independent Modbus TCP server for the length of a test: a pymodbus script of the source tree that prints its
// loopback port and serves until its standard input closes. Port() is 0 when it did not start.
class PymodbusServer {
public:
    explicit PymodbusServer(const QString& script)
    {
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_server.start(systemPython(), {sourcePath(script)});
        if (!m_server.waitForStarted(10000))
            return;
        if (waitFor([this] { return m_server.canReadLine() || m_server.state() != QProcess::Running; },
                    std::chrono::seconds(30)))
            m_port = m_server.readLine().trimmed().toInt();
    }
    ~PymodbusServer()
    {
        m_server.closeWriteChannel();
        if (!m_server.waitForFinished(10000)) {
            m_server.kill();
            m_server.waitForFinished();
        }
    }
    PymodbusServer(const PymodbusServer&) = delete;
    PymodbusServer& operator=(const PymodbusServer&) = delete;

    int Port() const { return m_port; }

private:
    QProcess m_server;
    int m_port = 0;
};

} // namespace testsupport
