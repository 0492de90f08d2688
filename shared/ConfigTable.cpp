/*
 * Parses a byte table of back-to-back variable-length records into TConfigTableRecord entries.
 * Before any field is read, the take lambda checks and advances one cursor. Each record's Text
 * points into bytes, so the buffer must outlive the records.
 */
#include "shared/ConfigTable.h"

bool ReadConfigTable(const uint8_t* bytes, uint32_t count, std::vector<TConfigTableRecord>& records)
{
    uint32_t at = 0;
    const auto take = [&](uint32_t n) {
        // Written as n > count - at rather than at + n > count, so a large n cannot wrap around;
        // at never passes count.
        if (n > count - at)
            return false;
        at += n;
        return true;
    };
    const auto word = [&](uint32_t i) { return uint32_t(bytes[i] << 8 | bytes[i + 1]); };
    while (at < count) {
        TConfigTableRecord r;
        const uint32_t start = at;
        if (!take(4))
            return false;
        r.Configuration = bytes[start];
        r.StaticAddress = bytes[start + 1];
        r.GroupAddress = bytes[start + 2];
        const uint32_t codeAt = at;
        if (!take(2u * bytes[start + 3]))
            return false;
        for (uint32_t i = codeAt; i < at; i += 2)
            r.ObjectCode = r.ObjectCode << 16 | word(i);
        const uint32_t textCountAt = at;
        if (!take(1) || !take(2u * bytes[textCountAt]))
            return false;
        r.Text = bytes + textCountAt + 1;
        r.TextBytes = 2u * bytes[textCountAt];
        const uint32_t idCountAt = at;
        if (!take(1) || !take(2u * bytes[idCountAt]))
            return false;
        for (uint32_t i = idCountAt + 1; i < at; i += 2)
            r.IdCode = r.IdCode << 16 | word(i);
        records.push_back(r);
    }
    return true;
}
