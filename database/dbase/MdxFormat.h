// Byte layout of a dBase IV production index file (.MDX).
//
// The file is addressed in 512-byte pages: every page number stored in it
// counts 512-byte units, byte offset = page * 512. Tag headers and B-tree
// nodes occupy one block of P consecutive pages (P = header bytes 20-21,
// normally 2, so 1024-byte blocks). Pages 0-3 hold the file header and the
// tag table; everything after them is blocks.
//
// File header (pages 0-3):
//   OFFSET SIZE CONTENT
//        0    1 version, 2
//        1    3 date of creation / last rebuild: year - 1900, month, day
//        4   16 base name of the table file, NUL-padded
//       20    2 pages per block P
//       22    2 bytes per block = P * 512
//       24    1 production index flag, 1
//       25    1 tag-table slots, 48
//       26    1 tag-table entry length, 32
//       28    2 number of tags in use (at most 47)
//       30    1 reserved (preserved)
//       31    1 language byte of the table file
//       32    4 number of pages in the file = page of the next new block
//       36    4 head of the free-block list, 0 = none (never used by us)
//       40    4 blocks available, 0
//       44    3 date of last update
//       48   16 consistency stamp of this system (see below); zero in files
//               written by other programs
//      529    1 always 1
//      544 32*n tag table, entry i at 544 + 32 * i
//
// Consistency stamp (header bytes 48-63, reserved and zero in the format):
//   OFFSET SIZE CONTENT
//       48    4 "CVX1"
//       52    1 0 = index consistent with the table; 1 = a write is under way
//       53    1 1 when bytes 60-63 hold the deleted-record count, else 0
//       56    4 the table file's record count when the index was consistent
//       60    4 the table file's deleted records then (when byte 53 says so)
//
// Tag-table entry:
//   OFFSET SIZE CONTENT
//        0    4 page of the tag header block
//        4   11 tag name, NUL-padded (upper case when we write it)
//       15    1 key format, 0x10
//       16    1 left child in the tag-name search tree (1-based entry, 0 none)
//       17    1 right child
//       18    1 parent
//       19    1 always 2
//       20    1 key type 'C', 'N' or 'D'
//
// Tag header block:
//   OFFSET SIZE CONTENT
//        0    4 page of the root node
//        4    4 pages used by the tag (informational)
//        8    1 flags: 0x10 always, +0x08 descending, +0x40 unique
//        9    1 key type 'C', 'N' or 'D'
//       10    2 reserved (preserved)
//       12    2 key length: C = expression width (<= 100), N = 12, D = 8
//       14    2 maximum keys per node
//       16    2 secondary key type: 1 for date keys, else 0
//       18    2 item length = key length + 4 rounded up to a multiple of 4
//       20    1 change counter, bumped on every update of the tag
//       23    1 unique flag (non-zero = unique)
//       24  221 key expression, NUL-terminated
//      245    1 1 when the tag has a FOR filter
//      246    1 1 once the tag has held keys
//      248    4 leftmost leaf page (optional, 0 = not kept)
//      252    4 rightmost leaf page (optional, 0 = not kept)
//      762  220 FOR filter expression, NUL-terminated
//
// B-tree node (one block):
//   OFFSET SIZE CONTENT
//        0    4 number of entries n
//        4    4 reserved, 0
//        8  n*L entries of L = item length bytes: 4-byte pointer, then the key
//   8 + n*L   4 interior nodes: page of the rightmost child; leaves: 0
//
// Leaf entries point to 1-based record numbers of the table file, interior
// entries to child pages. Interior entry i carries an upper bound of the keys
// in child i's subtree (the greatest key when the tree was built); the keys
// of later children are not below it. A node is a leaf when the 4 bytes after
// its last entry are zero (or lie beyond the block).
//
// Key encodings (MdxKey.h): character keys are the text padded with blanks
// and compare bytewise; numeric keys are 12 bytes of packed decimal; date
// keys are the Julian day number as a little-endian double.
#pragma once

#include <cstdint>

namespace dbase::mdx {

constexpr uint32_t kPageSize = 512;
constexpr uint32_t kHeaderPages = 4;  // file header and tag table
constexpr uint32_t kHeaderBytes = kHeaderPages * kPageSize;

// File header.
constexpr int kOffVersion = 0;
constexpr int kOffCreated = 1;
constexpr int kOffName = 4;
constexpr int kNameSize = 16;
constexpr int kOffBlockPages = 20;
constexpr int kOffBlockBytes = 22;
constexpr int kOffProduction = 24;
constexpr int kOffSlots = 25;
constexpr int kOffEntryLength = 26;
constexpr int kOffTagsInUse = 28;
constexpr int kOffLanguage = 31;
constexpr int kOffPageCount = 32;
constexpr int kOffFreeList = 36;
constexpr int kOffUpdated = 44;
constexpr int kOffAlwaysOne = 529;
constexpr int kOffTagTable = 544;

// Consistency stamp.
constexpr int kOffStamp = 48;
constexpr char kStampMagic[4] = {'C', 'V', 'X', '1'};
constexpr int kOffStampState = 52;
constexpr int kOffStampDeletedKnown = 53;
constexpr int kOffStampRecords = 56;
constexpr int kOffStampDeleted = 60;
constexpr int kStampSize = 16;
constexpr uint8_t kStampClean = 0;
constexpr uint8_t kStampWriting = 1;

constexpr uint8_t kVersion = 2;
constexpr uint8_t kSlots = 48;
constexpr uint8_t kEntryLength = 32;
constexpr int kMaxTags = 47;
constexpr uint16_t kDefaultBlockPages = 2;

// Tag-table entry.
constexpr int kEntHeaderPage = 0;
constexpr int kEntName = 4;
constexpr int kEntNameSize = 11;
constexpr int kEntKeyFormat = 15;
constexpr int kEntLeft = 16;
constexpr int kEntRight = 17;
constexpr int kEntParent = 18;
constexpr int kEntAlwaysTwo = 19;
constexpr int kEntKeyType = 20;
constexpr int kMaxTagName = 10;

// Tag header block.
constexpr int kTagRoot = 0;
constexpr int kTagPages = 4;
constexpr int kTagFlags = 8;
constexpr int kTagKeyType = 9;
constexpr int kTagKeyLength = 12;
constexpr int kTagMaxKeys = 14;
constexpr int kTagSecondaryType = 16;
constexpr int kTagItemLength = 18;
constexpr int kTagCounter = 20;
constexpr int kTagUnique = 23;
constexpr int kTagExpression = 24;
constexpr int kTagExpressionSize = 221;
constexpr int kTagHasFilter = 245;
constexpr int kTagHeldKeys = 246;
constexpr int kTagFirstLeaf = 248;
constexpr int kTagLastLeaf = 252;
constexpr int kTagFilter = 762;
constexpr int kTagFilterSize = 220;

constexpr uint8_t kFlagAlways = 0x10;
constexpr uint8_t kFlagDescending = 0x08;
constexpr uint8_t kFlagUnique = 0x40;

// B-tree node.
constexpr int kNodeCount = 0;
constexpr int kNodeEntries = 8;
constexpr int kMaxCharKey = 100;
constexpr int kNumericKeyLength = 12;
constexpr int kDateKeyLength = 8;

// Deeper trees than this are taken as damage (a 1024-byte node holds at
// least 9 keys, so 32 levels is far beyond any real table).
constexpr int kMaxDepth = 32;

constexpr uint16_t itemLengthFor(uint16_t keyLength) {
    return uint16_t((keyLength + 4 + 3) & ~3);
}
// Node capacity of the tags we write: the 8-byte node header and the
// 4-byte rightmost pointer always fit.
constexpr uint16_t maxKeysFor(uint32_t blockBytes, uint16_t itemLength) {
    return uint16_t((blockBytes - 12) / itemLength);
}

}  // namespace dbase::mdx
