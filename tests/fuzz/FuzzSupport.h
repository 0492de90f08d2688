#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>

// The fuzzer's bytes as a QByteArray that shares them.
inline QByteArray FuzzBytes(const uint8_t* data, size_t size)
{
    return QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
}

// A QCoreApplication for drivers whose code needs one; made on the first call and kept for the process.
void EnsureFuzzApplication();
