#pragma once

#include <QString>

#include <memory>
#include <thread>

namespace peers {

// The line settings a program applied to a serial device, as its far side sees them. Parity 'N', 'O' or 'E'.
struct SerialLine {
    int baudRate = 0;
    int dataBits = 8;
    char parity = 'N';
    int stopBits = 1;
};

// A pseudo-terminal pair for tests: the peer works on the master side, the code under test opens slavePath().
// The pair keeps the slave open itself, so the master stays usable while the code under test closes and reopens
// the device; the slave starts raw, so nothing is echoed before the code under test configures it.
class PtyPair {
public:
    PtyPair();   // fatal when the system gives no pseudo-terminal
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    // Non-blocking; -1 after hangUp().
    int masterFd() const { return m_master; }
    // The slave side held here: what it can read is what the code under test would read next. -1 after hangUp().
    int slaveFd() const { return m_slave; }
    QString slavePath() const { return m_slavePath; }
    // The settings the code under test applied to the slave (the master reads them back).
    SerialLine line() const;
    // Closes the master side: whoever has the slave open sees the device vanish, and its path is gone. Its number
    // stays taken until the pair ends, so that a program still reopening the old path meets no other test's device.
    void hangUp();

private:
    int m_master = -1;
    int m_slave = -1;
    int m_reserved = -1;   // the slave side kept after hangUp(), holding the number
    QString m_slavePath;
};

// Writes all bytes to a non-blocking descriptor, waiting while it is full; false when the far side is gone.
bool writeAll(int fd, const char* data, long size);

// Two pseudo-terminal pairs joined back to back: bytes written to one device path come out of the other, so two
// programs that each open a device can talk as over a null-modem cable. Baud rates are not compared.
class NullModem {
public:
    NullModem();
    ~NullModem();
    NullModem(const NullModem&) = delete;
    NullModem& operator=(const NullModem&) = delete;

    QString pathA() const { return m_a.slavePath(); }
    QString pathB() const { return m_b.slavePath(); }
    SerialLine lineA() const { return m_a.line(); }
    SerialLine lineB() const { return m_b.line(); }

private:
    void run();

    PtyPair m_a;
    PtyPair m_b;
    int m_wake = -1;
    std::thread m_thread;
};

} // namespace peers
