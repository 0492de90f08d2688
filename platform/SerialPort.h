#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QSerialPort;

namespace platform {

enum class SerialParity { None, Odd, Even };

// Line settings of a serial port. DTR and RTS are held on when asked; off otherwise.
struct SerialLineSettings {
    std::int32_t baudRate = 9600;
    int dataBits = 8;
    SerialParity parity = SerialParity::None;
    int stopBits = 1;
    bool dtr = false;
    bool rts = false;
};

// One serial port, opened exclusively, with reads and writes bounded by deadlines and no event loop.
//
// Create, open, use and close it on one thread (the underlying QSerialPort belongs to the thread that opened
// it). Names are a device under /dev ("ttyUSB0") or an absolute path (a pseudo-terminal's, a symbolic link's).
// Opening is exclusive across processes and users, root included. When the device vanishes (unplugged, the far
// side of a pseudo-terminal closed) the port closes itself: the call that met it fails, and isOpen() turns false.
// configure() tolerates a device that refuses the modem lines (pseudo-terminals, some adapters), and a
// pseudo-terminal that refuses parity.
class SerialPort {
public:
    enum class OpenResult {
        Opened,
        OpenFailed,          // no such device, busy, no permission; the port stays closed
        SettingsUnreadable,  // opened, but its current line settings cannot be read; the port stays open
    };

    SerialPort();
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // The device path a port name stands for: an absolute path as it is, any other name under /dev; empty for a
    // name that would leave /dev (a ".." part) or an empty name.
    static QString devicePath(const QString& name);

    OpenResult open(const QString& name);
    // Applies the line settings, no flow control, raw bytes; false when a setting is refused (errorString()
    // tells which). The port stays open either way.
    bool configure(const SerialLineSettings& settings);
    // Changes the baud rate of the open port; bytes already queued are not touched.
    bool setBaudRate(std::int32_t baudRate);
    void close();

    bool isOpen() const;
    // True while the open device is a pseudo-terminal.
    bool isPseudoTerminal() const { return m_pty; }
    // The system's number of the open device (a pseudo-terminal's tells it from any later one under its path).
    std::uint64_t deviceNumber() const { return m_device; }
    // True once the device vanished; cleared by the next open().
    bool vanished() const { return m_vanished; }
    // The system's text for the last failure.
    QString errorString() const { return m_error; }

    // Drops what waits in both directions: the system's buffers and the port object's own.
    void purge();
    // Writes the bytes within timeout; returns the bytes that went out (what did not is dropped), -1 on failure.
    std::int64_t write(const std::uint8_t* data, std::int64_t size, std::chrono::milliseconds timeout);
    // Reads up to size bytes, returning once they have all arrived or timeout has passed; -1 on failure.
    std::int64_t read(std::uint8_t* data, std::int64_t size, std::chrono::milliseconds timeout);
    // Takes what has arrived so far, at most max bytes, without waiting; -1 on failure.
    std::int64_t readAvailable(std::uint8_t* data, std::int64_t max);

private:
    bool checkVanished();

    std::unique_ptr<QSerialPort> m_port;
    int m_lockFd = -1;
    bool m_pty = false;
    std::uint64_t m_device = 0;
    bool m_vanished = false;
    QString m_error;
};

// One present serial port as the system lists it.
struct SerialPortEntry {
    QString name;          // "ttyUSB0", "COM3"
    QString description;   // the device's description; may be empty
    QString location;      // the device path ("/dev/ttyUSB0")
};

// Where the port list comes from; nullopt when the system cannot list its ports. Tests replace it.
using SerialPortEnumerator = std::function<std::optional<QList<SerialPortEntry>>()>;

// Installs the enumerator the port list reads (an empty function restores the system's, on QSerialPortInfo).
void setSerialPortEnumerator(SerialPortEnumerator enumerator);

// Appends "name=description" for each present port: names of the COMn form only with n a number other than 0,
// the system's own device names as they are, pseudo-terminals never; then the extra ports. False (list
// unchanged) when the ports cannot be listed.
bool listSerialPorts(QStringList& list);

// Ports listed after the system's, for development and tests only (a simulated field on a pseudo-terminal): the
// text of SUITE_EXTRA_SERIAL_PORTS, entries "path" or "path=description" separated by ';'. An empty text lists
// none. Only an absolute path of a character device that exists when the list is made is listed.
void setExtraSerialPorts(const QString& ports);
// The same from a list of paths, each listed as "path=".
void setExtraSerialPorts(const QStringList& paths);

} // namespace platform
