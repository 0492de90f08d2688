#pragma once

#include <cstdint>
#include <vector>

// The configuration table a Tevra interface serves: one record per item, the interface first, back to back.
// Record: configuration code, static address, group address, n, n object-code words, m, m text words, k, k id-code
// words; words big-endian. Callable from any thread.

struct TConfigTableRecord {
    uint8_t Configuration = 0;
    uint8_t StaticAddress = 0;
    uint8_t GroupAddress = 0;
    uint32_t ObjectCode = 0;       // the words shifted in one after the other, 32 bits kept
    const uint8_t* Text = nullptr;  // into the table
    uint32_t TextBytes = 0;         // 2m
    uint64_t IdCode = 0;            // the words shifted in one after the other, 64 bits kept
};

// Walks the table's records in order. False when a record runs past the end of the bytes: nothing past them is
// read, and the records before it stay in records.
bool ReadConfigTable(const uint8_t* bytes, uint32_t count, std::vector<TConfigTableRecord>& records);
