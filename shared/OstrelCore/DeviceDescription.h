#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>
#include <stdexcept>
#include <optional>

class QDomDocument;

namespace ostrel {

// What the boot side of one kind of device needs to know, keyed by the object code the device reports.
struct TDeviceEntry {
    uint16_t ObjectCode = 0;
    uint16_t PartId = 0;            // the device reports it when identified; another one is another device
    uint16_t BlockSize = 0;         // data bytes a block carries at most
    uint32_t FlashSize = 0;         // the largest image the device takes
    uint32_t LeastBootLoader = 0;   // packed major << 16 | minor << 8 | patch; older boot loaders are refused
};

// The device description file, "Ostrel/DeviceDescription.xml" beside the programs:
//
//     <DeviceDescription>
//       <Device ObjectCode="2201" PartId="5122" BlockSize="128" FlashSize="131072" LeastBootLoader="1.0.0"/>
//     </DeviceDescription>
//
// ObjectCode and PartId hexadecimal without prefix (as the module catalogue writes object codes), BlockSize
// 1-240, FlashSize above 0, LeastBootLoader "major.minor.patch" each 0-255. Other elements are passed over.
class TDeviceDescription {
public:
    // Throws XmlFileError for a file that is not a readable document, and DeviceDescriptionError for a document
    // whose root is not DeviceDescription, a Device element with a missing or bad attribute, or an object code
    // listed twice; each message names the element's line.
    static TDeviceDescription Read(const QString& path);
    static TDeviceDescription Parse(const QByteArray& bytes, const QString& name);

    std::optional<TDeviceEntry> Find(uint16_t objectCode) const;
    int Count() const { return int(m_entries.size()); }

private:
    static TDeviceDescription FromDocument(const QDomDocument& document, const QString& name);

    QHash<uint16_t, TDeviceEntry> m_entries;
};

class DeviceDescriptionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The largest block a device description may give: a block request with its tunnel envelope in one RTU frame.
inline constexpr uint16_t MaxBlockSize = 240;

} // namespace ostrel
