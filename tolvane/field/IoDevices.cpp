/*
 * Constructs four device families. Each one sets configState to 1 and adds its variable table. The
 * I/O and output modules also add default channel names as aux data. The breaker's protection
 * overrides OnVariableRead so that each read of "Trip D1" also recomputes its "Trip Type" variable
 * before the read itself is passed on.
 */
#include "tolvane/field/IoDevices.h"

#include "tolvane/field/MeterTables.h"

#include <iterator>

namespace tolvane {

using namespace Qt::StringLiterals;

namespace {

// Names the maintenance page shows for each channel until the user gives it another.
const TAuxDataDefault kVokraIoTags[] = {
    {u"DI1 tag",  u"Digital input 1"},
    {u"DI2 tag",  u"Digital input 2"},
    {u"DI3 tag",  u"Digital input 3"},
    {u"DI4 tag",  u"Digital input 4"},
    {u"DI5 tag",  u"Digital input 5"},
    {u"DI6 tag",  u"Digital input 6"},
    {u"DI7 tag",  u"Digital input 7"},
    {u"DI8 tag",  u"Digital input 8"},
    {u"DI9 tag",  u"Digital input 9"},
    {u"DI10 tag", u"Digital input 10"},
    {u"DI11 tag", u"Digital input 11"},
    {u"DI12 tag", u"Digital input 12"},
    {u"DI13 tag", u"Digital input 13"},
    {u"DI14 tag", u"Digital input 14"},
    {u"DI15 tag", u"Digital input 15"},
    {u"DI16 tag", u"Digital input 16"},
    {u"DI17 tag", u"Digital input 17"},
    {u"DI18 tag", u"Digital input 18"},
    {u"DI19 tag", u"Digital input 19"},
    {u"DI20 tag", u"Digital input 20"},
    {u"DI21 tag", u"Digital input 21"},
    {u"DI22 tag", u"Digital input 22"},
    {u"DI23 tag", u"Digital input 23"},
    {u"DI24 tag", u"Digital input 24"},
    {u"AI1 tag",  u"Analog input 1"},
    {u"AI2 tag",  u"Analog input 2"},
    {u"AI3 tag",  u"Analog input 3"},
    {u"AI4 tag",  u"Analog input 4"},
    {u"DO1 tag",  u"Digital output 1"},
    {u"DO2 tag",  u"Digital output 2"},
    {u"DO3 tag",  u"Digital output 3"},
    {u"DO4 tag",  u"Digital output 4"},
    {u"DO5 tag",  u"Digital output 5"},
    {u"DO6 tag",  u"Digital output 6"},
};

// The same output names as the last six of the I/O module.
const TAuxDataDefault kVokraProgTags[] = {
    {u"DO1 tag", u"Digital output 1"},
    {u"DO2 tag", u"Digital output 2"},
    {u"DO3 tag", u"Digital output 3"},
    {u"DO4 tag", u"Digital output 4"},
    {u"DO5 tag", u"Digital output 5"},
    {u"DO6 tag", u"Digital output 6"},
};

} // namespace

TSensorOrvu7VokraIo::TSensorOrvu7VokraIo(const QString& name, uint8_t unitId, int32_t model, int32_t id)
    : TSensor(name, unitId, model, id)
{
    configState = 1;
    AddVariables(kOrvu7VokraIoTable, std::size(kOrvu7VokraIoTable));
    // Thirty-four channel names: 24 digital inputs, 4 analog inputs and 6 outputs.
    InitAuxData(kVokraIoTags, std::size(kVokraIoTags));
}

TSensorOrvu7VokraProg::TSensorOrvu7VokraProg(const QString& name, uint8_t unitId, int32_t model, int32_t id)
    : TSensor(name, unitId, model, id)
{
    configState = 1;
    AddVariables(kOrvu7VokraProgTable, std::size(kOrvu7VokraProgTable));
    InitAuxData(kVokraProgTags, std::size(kVokraProgTags));
}

TSensorOrvu7VokraEle::TSensorOrvu7VokraEle(const QString& name, uint8_t unitId, int32_t model, int32_t id)
    : TSensor(name, unitId, model, id)
{
    configState = 1;
    // No aux data is added, so this family has no channel names.
    AddVariables(kOrvu7VokraEleTable, std::size(kOrvu7VokraEleTable));
}

void TSensorOrvu7VokraEle::OnVariableRead(TVariable* variable)
{
    if (QStringView(variable->def->name) == u"Trip D1") {
        // Only when the device has a "Trip Type" variable; otherwise Trip D1 is passed on alone.
        if (TVariable* tripType = GetVariable(u"Trip Type"_s, true)) {
            if (variable->valid.load(std::memory_order_acquire)) {
                // Code 8 of the low nibble is reported as trip type 3.
                const uint32_t t = variable->GetUInt() & 15;
                tripType->SetUInt(t == 8 ? 3 : t);
            } else {
                // An unreadable Trip D1 makes Trip Type invalid too.
                tripType->SetInvalid();
            }
            // The derived variable goes through the base handling first, then Trip D1 itself;
            // every other variable goes only through the base.
            TSensor::OnVariableRead(tripType);
        }
    }
    TSensor::OnVariableRead(variable);
}

TSensorRilm30::TSensorRilm30(const QString& name, uint8_t unitId, int32_t model, int32_t id)
    : TSensor(name, unitId, model, id)
{
    configState = 1;
    AddVariables(kRilm30Table, std::size(kRilm30Table));
}

} // namespace tolvane
