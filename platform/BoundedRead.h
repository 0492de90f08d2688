#pragma once

#include <QByteArray>

class QIODevice;

namespace platform {

struct BoundedRead {
    QByteArray bytes;        // everything read, when neither flag is set
    bool tooLarge = false;   // more than the limit is there
    bool failed = false;     // the device reported an error
};

// Reads an open device to its end without ever holding much more than what is there: memory follows the bytes
// actually read (the size a file claims is only a first reservation), and reading stops past limit bytes.
BoundedRead readBounded(QIODevice& device, qint64 limit);

} // namespace platform
