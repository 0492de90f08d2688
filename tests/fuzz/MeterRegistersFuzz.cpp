// Register values of Pelorn's meters: the fuzzer's bytes taken as the replies of the variables loop's block reads,
// decoded into a device of each family with the family's rules after each row, as the loop does. Every value the
// pages show must be a number, and the project must still save.
//
// Byte 0 picks the model (a family and a current-input kind) and the part. The rest are the blocks' register
// bytes (bits packed as the meter packs them) in table order, pass after pass, until they run out.

#include "pelorn/field/Device.h"
#include "pelorn/field/Devices.h"
#include "pelorn/field/Models.h"
#include "pelorn/field/Variable.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/PelornProject.h"

#include <cmath>
#include <iterator>
#include <cstdlib>
#include <vector>

using namespace pelorn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Three-phase and single-phase Parvik with and without transformer ratios, both Lumaro families.
    static const uint16_t codes[] = {0x7000, 0x7006, 0x700D, 0x7100, 0x7102, 0x7114};
    static const bool catalogue = [] {
        Models.LoadFromText(QStringLiteral("7000;P300;Parvik\n7006;P306;Parvik CT\n700D;P100;Parvik 1ph\n"
                                           "7100;L100;Lumaro\n7102;L102;Lumaro max\n7114;L220;Lumaro two-part\n"));
        return true;
    }();
    (void)catalogue;
    if (size < 1)
        return 0;
    TDevices devices;
    devices.AddDevice(TDevice::Create(QString(), Models.Find(codes[data[0] % std::size(codes)]), 1, 0, 0,
                                      (data[0] >> 4) % 3),
                      true);
    TDevice& device = *devices.List().front();
    const uint8_t* bytes = data + 1;
    size_t left = size - 1;

    for (int pass = 0; pass < 4 && left > 0; ++pass) {
        for (size_t i = 0; i < device.Variables.size() && left > 0;) {
            TVariable* head = device.Variables[i].get();
            const int count = head->Spec->BlockCount;
            if (count <= 0) {
                ++i;
                continue;
            }
            const size_t end = std::min(device.Variables.size(), i + size_t(count));
            const bool bits = head->Spec->Format == vfBit;
            size_t need = bits ? (end - i + 7) / 8 : 0;
            for (size_t k = i; !bits && k < end; ++k)
                need += size_t(device.Variables[k]->GetByteSize());
            if (need > left)
                break;
            int place = 0;
            for (size_t k = i; k < end; ++k) {
                TVariable* v = device.Variables[k].get();
                TVariable::TUpdate update(*v);
                if (bits)
                    v->DecodeBit((bytes[(k - i) / 8] >> ((k - i) % 8)) & 1);
                else
                    v->Decode(bytes + place, int(need) - place);
                if (v->Spec->Format < vfDerived)
                    device.VariableRead(v);
                v->SetReadResult(0);
                place += v->GetByteSize();
            }
            bytes += need;
            left -= need;
            i = end;
        }
    }

    for (const auto& v : device.Variables) {
        (void)v->GetUInt();
        (void)v->GetInt();
        if (!std::isfinite(v->GetFloat()))
            std::abort();
        if (v->IsValid() && v->Spec->ValueType != vtNone && v->FormatValue(QString(), QString()).isEmpty())
            std::abort();
    }
    CheckPelornRoundTrip(devices);
    return 0;
}
