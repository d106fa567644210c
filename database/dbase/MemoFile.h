// A dBase memo file (.DBT), dBase III or dBase IV style.
//
//   Block 0, the header:
//   OFFSET SIZE CONTENT
//        0    4 next available block (where new text is appended)
//        8    8 dBase IV: table name (informational)
//       16    1 dBase III: version 0x03
//       20    2 dBase IV: block size in bytes (dBase III: always 512)
//
//   dBase IV memo, at the start of its first block:
//        0    4 FF FF 08 00
//        4    4 length of the text + 8
//        8    n the text; consecutive blocks carry the rest
//   dBase III memo: the text from its first block on, ended by 1A 1A.
//
// Text is handled as stored bytes here; the table's code page applies above.
// Writing never overwrites a memo that a record may still point to: new text
// always goes to fresh blocks at the end of the file, so that the old value
// stays readable until the record is rewritten to point elsewhere, and a
// crash at any point leaves every stored memo intact.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "database/dbase/File.h"

namespace dbase {

class MemoFile {
  public:
    enum class Style { DBase3, DBase4 };

    // Opens an existing memo file of the style the table's version byte
    // gives (0x83: DBase3, else DBase4). Throws Error (Io) when it cannot be
    // opened, Error (Corrupt) naming the file when it is shorter than a
    // header or (dBase IV) its block size is below 32 (0 is taken as 512).
    // Nothing is written. Memo blocks are checked only when read.
    static std::unique_ptr<MemoFile> open(Env& env, const std::string& path, Access access,
                                          Style style);
    // Creates an empty dBase IV memo file for the table whose base name is
    // given: one header block (next block 1, name, block size), opened
    // read-write. Throws Error (Invalid) for a block size below 32, Error (Io)
    // when the file exists; a failing write removes the new file.
    static std::unique_ptr<MemoFile> create(Env& env, const std::string& path,
                                            const std::string& tableName, uint16_t blockSize = 512);

    const std::string& path() const;
    Style style() const { return style_; }
    uint32_t blockSize() const { return blockSize_; }

    // The stored bytes of the memo starting at block (the table's code page
    // applies to them). Throws Error (Corrupt) naming the file when the block
    // is 0 or out of the file, or (dBase IV) does not start with FF FF 08 00
    // or has a length below 8 or past the end of the file, or (dBase III) has
    // no 1A 1A (or 1A 00, or a lone 1A ending the file) after it.
    std::string read(uint32_t block) const;
    // Stores text in fresh blocks at the end of the file and returns the
    // first one, to be written into the record; an empty text is stored
    // nowhere and gives 0. Blocks already in the file are never written, so
    // every memo stays readable. The text goes first (dBase IV: block header,
    // text, a 0x1F byte, zeros to the block's end; dBase III: text, 1A 1A),
    // then the header's next block; after a failure between the two the next
    // write goes past the lost text. Throws Error (Invalid) on a read-only
    // file, a text over 64 MB, or (dBase III) a text holding its end mark;
    // Error (Corrupt) when the header's next block lies past the end of the
    // file; then nothing is written.
    uint32_t write(std::string_view text);
    // write() for each text, in order, the texts' blocks stored in one write
    // and the header's next block in one more: for a table filled at once.
    // Returns each text's first block (0 for an empty one). Throws as
    // write() before anything is written, when any text is refused.
    std::vector<uint32_t> writeMany(const std::vector<std::string_view>& texts);
    // Flushes the file's data to the disk.
    void sync();

  private:
    MemoFile() = default;
    std::unique_ptr<File> file_;
    Style style_ = Style::DBase4;
    uint32_t blockSize_ = 512;
};

}  // namespace dbase
