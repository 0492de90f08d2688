#include "tests/peers/MeterLineSim.h"

#include <mutex>

namespace peers {

class MeterLineSim::Impl {
public:
    mutable std::mutex mutex;
    QList<Meter> meters;   // guarded by mutex

    std::optional<QByteArray> answer(const ModbusRtuLine::Request& request, const QByteArray& pdu)
    {
        std::lock_guard lock(mutex);
        std::optional<QByteArray> reply;
        for (Meter& m : meters) {
            if (int64_t(m.baudRate) != request.line.baudRate || !m.answersTo(request.unitId))
                continue;
            if (!reply)
                reply = m.answer(pdu);
            else
                // A second meter talks over the first: its frame follows, and the line's CRC covers both.
                reply = *reply + ModbusRtuLine::frame(request.unitId, m.answer(pdu));
        }
        return reply;
    }
};

MeterLineSim::MeterLineSim() : d(std::make_shared<Impl>())
{
    m_line = std::make_unique<ModbusRtuLine>([impl = d](const ModbusRtuLine::Request& request,
                                                        const QByteArray& pdu) { return impl->answer(request, pdu); });
}

MeterLineSim::~MeterLineSim() = default;

void MeterLineSim::addMeter(const Meter& meter)
{
    std::lock_guard lock(d->mutex);
    d->meters.append(meter);
}

Meter MeterLineSim::meter(int unitId, uint32_t baudRate) const
{
    std::lock_guard lock(d->mutex);
    for (const Meter& m : std::as_const(d->meters))
        if (m.answersTo(unitId) && m.baudRate == baudRate)
            return m;
    return Meter();
}

} // namespace peers
