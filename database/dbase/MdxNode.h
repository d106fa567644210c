// Helpers over index nodes and headers shared by the files of MdxFile
// (MdxFile.cpp: opening, node access, reading a tag, the stamp; MdxTree.cpp:
// insertion and erasure; MdxBuild.cpp: writing a whole file). Not part of
// the layer's interface.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "database/dbase/Dates.h"
#include "database/dbase/DbfFormat.h"
#include "database/dbase/MdxFormat.h"

namespace dbase::mdx {

// Entry i of a node block.
inline uint8_t* entry(uint8_t* b, uint16_t item, uint32_t i) {
    return b + kNodeEntries + size_t(i) * item;
}
inline const uint8_t* entry(const uint8_t* b, uint16_t item, uint32_t i) {
    return b + kNodeEntries + size_t(i) * item;
}

// Writes n items and the rightmost pointer (0 for a leaf) into a fresh block.
inline void fillNode(std::vector<uint8_t>& block, const uint8_t* items, uint32_t n, uint16_t item,
                     uint32_t extra) {
    std::fill(block.begin(), block.end(), 0);
    dbf::put32(block.data(), n);
    if (n) std::memcpy(block.data() + kNodeEntries, items, size_t(n) * item);
    size_t off = kNodeEntries + size_t(n) * item;
    if (off + 4 <= block.size()) dbf::put32(block.data() + off, extra);
}

// A date as the headers store it: year - 1900, month, day.
inline void putDate(uint8_t* p, const Date& d) {
    p[0] = static_cast<uint8_t>(d.year - 1900);
    p[1] = static_cast<uint8_t>(d.month);
    p[2] = static_cast<uint8_t>(d.day);
}

}  // namespace dbase::mdx
