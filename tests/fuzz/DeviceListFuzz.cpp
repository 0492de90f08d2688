// A gateway's device list, fetched from its web server (a simulator answering with the fuzzer's bytes) and checked
// against the gateways already known.

#include "tests/fuzz/FuzzSupport.h"
#include "tests/peers/HttpGatewaySim.h"
#include "tolvane/field/Gateway.h"
#include "tolvane/field/Gateways.h"
#include "tolvane/field/Sensor.h"
#include "tolvane/field/SensorModels.h"

using namespace tolvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built once per process: the sensor models are loaded before the simulator is created, and
    // the simulator lives across all inputs.
    static peers::HttpGatewaySim* web = [] {
        SensorModels.Load(QStringLiteral("2;1;Meter;M1;Std;;0;0;0;1;0\n"
                                         "3;2;Concentrator;C4;Std;;0;0;1;4;0\n"
                                         "4;3;Counter;K1;Std;;1;0;0;0;0\n"),
                          0);
        return new peers::HttpGatewaySim;
    }();
    static TGateways* gateways = [] {
        auto* list = new TGateways;
        auto gateway = std::make_unique<TGateway>(QStringLiteral("GW"), QString(), QStringLiteral("127.0.0.1"), 1);
        auto* known = new TSensor(QStringLiteral("Known"), 1, 2, 0, -1, 5);
        known->remoteId = 1;
        gateway->AddSensor(known);
        list->Add(std::move(gateway));
        return list;
    }();
    // Each input replaces the simulator's answer for the settings page with status 200 and the
    // fuzzer's bytes.
    web->setReply("/settings/general.xml", 200, QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    std::vector<TImportingSensor> list;
    QString error;
    // Neither the list nor the error text is inspected; an input fails only by crashing or hanging
    // the import.
    gateways->Get(0)->ImportDevices(list, error, *gateways, web->port());
    return 0;
}
