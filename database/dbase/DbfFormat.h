// Byte layout of a dBase table file (.DBF).
//
//   OFFSET SIZE CONTENT
//        0    1 version: 0x03 dBase III/IV, 0x83 dBase III + memo, 0x8B dBase IV
//                + memo, 0x04 level 7, 0x8C level 7 + memo
//        1    3 date of last update: year - 1900, month, day
//        4    4 number of records, deleted ones included
//        8    2 header length = offset of record 1
//       10    2 record length, deletion flag included
//       14    1 incomplete-transaction flag
//       15    1 encryption flag
//       28    1 production index flag (1 = <table>.MDX exists and is kept current)
//       29    1 language driver (code page)
//       32      dBase III/IV: 32-byte field descriptors, then 0x0D
//       32   32 level 7: language driver name; 64: reserved;
//       68      level 7: 48-byte field descriptors, then 0x0D, then the
//               field-properties block (kept verbatim)
//
// Records follow the header: one flag byte (0x20 live, 0x2A deleted) and the
// fields packed in descriptor order. A single 0x1A ends the file.
#pragma once

#include <cstdint>

namespace dbase::dbf {

constexpr int kHeaderSize = 32;
constexpr int kLevel7HeaderSize = 68;
constexpr int kDescriptorSize = 32;
constexpr int kLevel7DescriptorSize = 48;

constexpr int kOffVersion = 0;
constexpr int kOffDate = 1;
constexpr int kOffRecordCount = 4;
constexpr int kOffHeaderLength = 8;
constexpr int kOffRecordLength = 10;
constexpr int kOffTransaction = 14;
constexpr int kOffEncrypted = 15;
constexpr int kOffMdxFlag = 28;
constexpr int kOffLanguage = 29;
constexpr int kOffDriverName = 32;

// Within a 32-byte descriptor.
constexpr int kDescName = 0;
constexpr int kDescNameSize = 11;
constexpr int kDescType = 11;
constexpr int kDescLength = 16;
constexpr int kDescDecimals = 17;
constexpr int kDescMdxFlag = 31;
// Within a 48-byte level-7 descriptor.
constexpr int kDesc7NameSize = 32;
constexpr int kDesc7Type = 32;
constexpr int kDesc7Length = 33;
constexpr int kDesc7Decimals = 34;
constexpr int kDesc7MdxFlag = 37;

constexpr uint8_t kTerminator = 0x0D;
constexpr uint8_t kEndOfFile = 0x1A;
constexpr uint8_t kLive = 0x20;
constexpr uint8_t kDeleted = 0x2A;

// The language byte written into new tables: ANSI (Windows-1252).
constexpr uint8_t kDefaultLanguage = 0x57;

inline uint16_t get16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
inline uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

}  // namespace dbase::dbf
