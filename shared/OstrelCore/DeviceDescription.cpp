/*
 * Loads the device description XML into a hash of entries keyed by object code. Read and Parse
 * each obtain a DOM document and pass it to FromDocument, which walks every Device child of the
 * root, checks its attributes through Number and rejects a repeated object code. Any failure
 * throws DeviceDescriptionError with the source name and the element's line, so one bad Device
 * element rejects the whole description.
 */
#include "shared/OstrelCore/DeviceDescription.h"

#include "shared/FwPackage.h"
#include "shared/XmlFile.h"

#include <QDomDocument>
#include <QDomElement>

#include <algorithm>

namespace ostrel {

namespace {

[[noreturn]] void Fail(const QString& name, const QDomElement& element, const QString& what)
{
    throw DeviceDescriptionError(
        QStringLiteral("%1, line %2: %3").arg(name).arg(element.lineNumber()).arg(what).toStdString());
}

// An attribute as an unsigned number within [least, most] in the given base; missing or anything else fails.
uint32_t Number(const QString& name, const QDomElement& device, const char* attribute, int base, uint32_t least,
                uint32_t most)
{
    const QString key = QLatin1String(attribute);
    const QString text = device.attribute(key);
    bool ok = false;
    // ok alone is not enough: in base 16 the text "0x1F" converts, but the 'x' fails the
    // digits-only test below.
    const qulonglong value = text.toULongLong(&ok, base);
    // toULongLong takes signs, blanks and a "0x" prefix; the file carries digits only.
    const bool plain = std::all_of(text.begin(), text.end(), [base](QChar c) {
        return (c >= u'0' && c <= u'9') || (base == 16 && ((c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')));
    });
    // An empty attribute passes the digit test (no characters) but leaves ok false, so it fails
    // like a missing one.
    if (!device.hasAttribute(key) || !ok || !plain || value < least || value > most)
        Fail(name, device, QStringLiteral("%1 \"%2\" is not valid").arg(key, text));
    // most never exceeds 0xFFFFFFFF, so the narrowing cannot lose bits.
    return uint32_t(value);
}

} // namespace

TDeviceDescription TDeviceDescription::Read(const QString& path)
{
    return FromDocument(ReadXmlDocument(path), path);
}

TDeviceDescription TDeviceDescription::Parse(const QByteArray& bytes, const QString& name)
{
    return FromDocument(ParseXmlDocument(bytes, name), name);
}

TDeviceDescription TDeviceDescription::FromDocument(const QDomDocument& document, const QString& name)
{
    const QDomElement root = document.documentElement();
    if (root.tagName() != u"DeviceDescription")
        Fail(name, root, QStringLiteral("the root element is not DeviceDescription"));
    TDeviceDescription description;
    // Only Device children of the root are read, in document order; other elements are skipped by
    // the sibling search.
    for (QDomElement device = root.firstChildElement(QStringLiteral("Device")); !device.isNull();
         device = device.nextSiblingElement(QStringLiteral("Device"))) {
        TDeviceEntry entry;
        entry.ObjectCode = uint16_t(Number(name, device, "ObjectCode", 16, 0, 0xFFFF));
        entry.PartId = uint16_t(Number(name, device, "PartId", 16, 0, 0xFFFF));
        // BlockSize may not be 0, and its upper bound is MaxBlockSize, so one block request fits
        // one frame.
        entry.BlockSize = uint16_t(Number(name, device, "BlockSize", 10, 1, MaxBlockSize));
        entry.FlashSize = Number(name, device, "FlashSize", 10, 1, 0xFFFFFFFFu);
        const QString least = device.attribute(QStringLiteral("LeastBootLoader"));
        const std::optional<uint32_t> version = ParseFirmwareVersionText(least);
        if (!version)
            Fail(name, device, QStringLiteral("LeastBootLoader \"%1\" is not valid").arg(least));
        entry.LeastBootLoader = *version;
        // Checked before the insert, so a second entry for a code fails instead of replacing the
        // first; the code is shown as four uppercase hex digits, e.g. 0xAB as "00AB".
        if (description.m_entries.contains(entry.ObjectCode))
            Fail(name, device,
                 QStringLiteral("object code %1 is listed twice")
                     .arg(QString::number(entry.ObjectCode, 16).toUpper().rightJustified(4, u'0')));
        description.m_entries.insert(entry.ObjectCode, entry);
    }
    return description;
}

std::optional<TDeviceEntry> TDeviceDescription::Find(uint16_t objectCode) const
{
    const auto it = m_entries.constFind(objectCode);
    // Returns a copy of the entry, or nullopt for an object code the file does not list.
    return it == m_entries.cend() ? std::nullopt : std::optional<TDeviceEntry>(*it);
}

} // namespace ostrel
