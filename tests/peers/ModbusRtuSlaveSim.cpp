/*
 * Keeps one slave image per address in a map behind a single mutex and gives the line a responder
 * that routes each request to the image at its unit id. answer() first lets the image execute the
 * PDU, then tries the extra handler outside the lock, and falls back to exception 1. Setters
 * create a slave through the map's operator[], while getters use find() and read an unknown slave
 * as false or 0 without creating it.
 */
#include "tests/peers/ModbusRtuSlaveSim.h"

#include "tests/peers/ModbusSlaveImage.h"

#include <map>
#include <mutex>

namespace peers {

class ModbusRtuSlaveSim::Impl {
public:
    mutable std::mutex mutex;
    std::map<int, ModbusSlaveImage> slaves;   // guarded by mutex
    ExtraFunction extra;                      // guarded by mutex

    // nullopt when no slave holds that address, so the line sends nothing back.
    std::optional<QByteArray> answer(int slave, const QByteArray& pdu)
    {
        ExtraFunction handler;
        {
            std::lock_guard lock(mutex);
            const auto it = slaves.find(slave);
            if (it == slaves.end())
                return std::nullopt;
            if (std::optional<QByteArray> reply = it->second.execute(pdu))
                return reply;
            // The handler is copied and run after the lock is released, so a handler that calls
            // back into this simulator does not block on the non-recursive mutex.
            handler = extra;
        }
        if (handler)
            if (std::optional<QByteArray> reply = handler(slave, pdu))
                return reply;
        // Reached when neither the image nor the handler answered: exception 1 for the request's
        // function code.
        return modbusExceptionPdu(uint8_t(pdu[0]), 1);
    }

    // The caller must hold mutex; unlike operator[] this never inserts a slave.
    const ModbusSlaveImage* find(int slave) const
    {
        const auto it = slaves.find(slave);
        return it == slaves.end() ? nullptr : &it->second;
    }
};

// d is declared before m_line and so is built first: the responder's captured this finds d in
// place once the line's thread runs.
ModbusRtuSlaveSim::ModbusRtuSlaveSim()
    : d(std::make_unique<Impl>()),
      m_line(std::make_unique<ModbusRtuLine>(
          [this](const ModbusRtuLine::Request& r, const QByteArray& pdu) { return d->answer(r.unitId, pdu); }))
{
}

// The line goes first: its thread calls into the slaves.
ModbusRtuSlaveSim::~ModbusRtuSlaveSim() { m_line.reset(); }

void ModbusRtuSlaveSim::addSlave(int slave)
{
    std::lock_guard lock(d->mutex);
    // operator[] default-constructs an empty image; calling it again for an existing slave leaves
    // its values as they are.
    d->slaves[slave];
}

void ModbusRtuSlaveSim::setExtraFunction(ExtraFunction handler)
{
    std::lock_guard lock(d->mutex);
    d->extra = std::move(handler);
}

void ModbusRtuSlaveSim::setCoil(int slave, uint16_t address, bool value)
{
    std::lock_guard lock(d->mutex);
    d->slaves[slave].coils[address] = value;
}

bool ModbusRtuSlaveSim::coil(int slave, uint16_t address) const
{
    std::lock_guard lock(d->mutex);
    const ModbusSlaveImage* s = d->find(slave);
    // An unknown slave and an unset coil both read false.
    return s && s->coils.value(address);
}

void ModbusRtuSlaveSim::setDiscreteInput(int slave, uint16_t address, bool value)
{
    std::lock_guard lock(d->mutex);
    d->slaves[slave].discreteInputs[address] = value;
}

void ModbusRtuSlaveSim::setHoldingRegisters(int slave, uint16_t address, const QList<uint16_t>& values)
{
    std::lock_guard lock(d->mutex);
    ModbusSlaveImage& s = d->slaves[slave];
    // The cast wraps the address: from 0xFFFF, two values land at 0xFFFF and 0.
    for (int i = 0; i < values.size(); ++i)
        s.holding[uint16_t(address + i)] = values[i];
}

uint16_t ModbusRtuSlaveSim::holdingRegister(int slave, uint16_t address) const
{
    std::lock_guard lock(d->mutex);
    const ModbusSlaveImage* s = d->find(slave);
    return s ? s->holding.value(address) : 0;
}

void ModbusRtuSlaveSim::setInputRegisters(int slave, uint16_t address, const QList<uint16_t>& values)
{
    std::lock_guard lock(d->mutex);
    ModbusSlaveImage& s = d->slaves[slave];
    for (int i = 0; i < values.size(); ++i)
        s.input[uint16_t(address + i)] = values[i];
}

void ModbusRtuSlaveSim::setExceptionStatus(int slave, uint8_t status)
{
    std::lock_guard lock(d->mutex);
    d->slaves[slave].exceptionStatus = status;
}

} // namespace peers
