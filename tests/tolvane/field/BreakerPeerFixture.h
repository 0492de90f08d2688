#pragma once

#include "tests/peers/ModbusGatewaySim.h"
#include "tolvane/field/Communic.h"
#include "tolvane/field/Gateway.h"
#include "tolvane/field/Sensor.h"
#include "tolvane/field/Variable.h"

#include <gtest/gtest.h>

#include <QString>

#include <memory>

namespace tolvane {

// A device polled by a communication thread object (not started) whose client talks to the gateway simulator;
// the test runs the device turns itself.
class BreakerPeerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString host = QStringLiteral("127.0.0.1");
        gateway = std::make_unique<TGateway>(QStringLiteral("gw"), QString(),
                                             host + QLatin1Char(':') + QString::number(sim.port()), 1);
        thread = std::make_unique<TCommThread>(true, gateway.get());
        ASSERT_TRUE(thread->client->Connect(host, sim.port()));
    }

    void poll(TSensor& device) { device.Poll(thread.get()); }

    // Makes every variable due again without waiting for its interval.
    static void makeDue(TSensor& device)
    {
        for (TVariable* v : device.variables)
            v->readTick = v->readTick.load() - 1000000u;
    }

    static QByteArray pdu(const peers::ModbusGatewaySim::Request& r) { return r.raw.mid(7); }

    static QByteArray bytes(std::initializer_list<int> values)
    {
        QByteArray b;
        for (int v : values)
            b.append(char(v));
        return b;
    }

    // Fault that answers exception 2 to every read of function fn starting at address.
    static peers::ModbusGatewaySim::Fault absent(int fn, uint16_t address)
    {
        peers::ModbusGatewaySim::Fault f;
        f.kind = peers::ModbusGatewaySim::FaultKind::Exception;
        f.exceptionCode = 2;
        f.requestPrefix = bytes({fn, address >> 8, address & 0xFF});
        f.times = -1;
        return f;
    }

    peers::ScopedGatewayReplyWait replyWait;
    peers::ModbusGatewaySim sim;
    std::unique_ptr<TGateway> gateway;
    std::unique_ptr<TCommThread> thread;
};

} // namespace tolvane
