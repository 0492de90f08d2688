#pragma once

#include "pelorn/field/ModbusRtuClient.h"

#include <chrono>
#include <optional>

namespace pelorn {

// The 16-bit code with which the meters' firmware accepts the switch between M-Bus and Modbus RTU, both ways.
constexpr uint16_t MBusProtocolSwitchCode = 0x4D42;

// The pause at the first opening of a port name by an M-Bus client made without one of its own (2000 ms unless
// changed): level converters need it after power comes on the line. Process-wide; tests set it to 0.
std::chrono::milliseconds MBusFirstOpenPause();
void SetMBusFirstOpenPause(std::chrono::milliseconds pause);

// Sum modulo 256 of the bytes: the checksum of an M-Bus frame, from C to the last data byte.
uint8_t MBusChecksum(const uint8_t* bytes, int count);

// Meters on an M-Bus line (EN 13757-2 frames, EN 13757-3 secondary addressing): selected, identified and
// re-configured over M-Bus, then switched to Modbus RTU on the same line for a session and back. Between the two
// switches the inherited Transaction serves the Modbus requests with the Modbus read time-out.
class TModbusMBusClient : public TModbusRtuClient {
public:
    static constexpr int Unlimited = -1;      // ReadWithin: no expected count
    static constexpr int ReceiveBuffer = 1024;
    static constexpr int MaxFrameBeforeChecksum = 259;
    static constexpr uint8_t SecondaryUnit = 0xFD;

    // firstOpenPause: the pause at the first opening of a port name; MBusFirstOpenPause() when not given.
    TModbusMBusClient(const QString& comPort, uint32_t baudRate, int32_t parity, bool secondaryAddressing,
                      std::optional<std::chrono::milliseconds> firstOpenPause = std::nullopt);
    ~TModbusMBusClient() override;

    bool Open() override;
    int OpenDevice(uint8_t address, uint32_t secondaryAddress, int retries, bool alreadySelected) override;
    int CloseDevice(uint8_t address, int retries) override;

    bool SecondaryAddressing() const { return m_secondaryAddressing; }

    // The line's own figures, in ms.
    // Window for the first byte of a reply: 330 bit times and a quarter more, plus 50 ms.
    static uint32_t FirstByteWindow(uint32_t baudRate);
    // Window for n more bytes (Unlimited counting as 261) at 1.25 character times each.
    static uint32_t ReadWindow(uint32_t baudRate, int count);
    static PortTimeouts MBusTimeoutsFor(uint32_t baudRate);
    static PortTimeouts ModbusTimeoutsFor(uint32_t baudRate);
    // CI of the set-baud-rate telegram: 0xB8 + the lowest set bit of baud / 300 among bits 0-7, else 0xC0.
    static uint8_t BaudRateCi(uint32_t baudRate);

    bool SetComBaudRate(uint32_t baudRate);
    void SetMBusTimeouts();
    void SetModbusReadTimeouts();

    int InitializeSlave(uint8_t address);
    int SelectSlave(uint32_t identification);
    int SetSlaveBaudRate(uint8_t address, uint16_t baudRate);
    // manufacturer: three letters and a terminating zero.
    int ReadIdentification(uint8_t address, uint32_t& identification, char* manufacturer);
    int SwitchToModbus(uint8_t address);
    int SwitchToMBus(uint8_t unitId);

    // Reads for the window into buffer; count: bytes there on return. True when exactly expected came.
    bool ReadWithin(uint8_t* buffer, int bufferSize, int expected, int& count, bool first);
    // A frame without checksum and stop byte: both appended, sent, the reply checked. out: C, A, CI and data of a
    // long frame, the single character, or the raw bytes of a damaged reply.
    int Transact(const uint8_t* frame, int frameLength, uint8_t* out, int outSize, int& outLength,
                 bool singleCharacter);
    int SendShortFrame(uint8_t c, uint8_t a, uint8_t* out, int outSize, int& outLength, bool singleCharacter);
    int SendLongFrame(uint8_t c, uint8_t a, uint8_t ci, const uint8_t* data, int dataLength, uint8_t* out,
                      int outSize, int& outLength, bool singleCharacter);

private:
    // Runs op at least once and at most `retries` times, until it gives 0 or a port failure.
    template <typename Op>
    static int Repeated(int retries, Op op);

    bool m_secondaryAddressing;
    std::chrono::milliseconds m_firstOpenPause;
    QString m_lastOpenedPort;
};

} // namespace pelorn
