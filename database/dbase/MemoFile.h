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

#include "database/dbase/File.h"

namespace dbase {

class MemoFile {
  public:
    enum class Style { DBase3, DBase4 };

    static std::unique_ptr<MemoFile> open(Env& env, const std::string& path, Access access,
                                          Style style);
    // Creates an empty dBase IV memo file (512-byte blocks) for the table
    // whose base name is given.
    static std::unique_ptr<MemoFile> create(Env& env, const std::string& path,
                                            const std::string& tableName, uint16_t blockSize = 512);

    const std::string& path() const;
    Style style() const { return style_; }
    uint32_t blockSize() const { return blockSize_; }

    // The stored bytes of the memo starting at block. Throws Error (Corrupt)
    // naming the file when the block is out of the file or not a memo start.
    std::string read(uint32_t block) const;
    // Stores text in fresh blocks and returns the first one, to be written
    // into the record; an empty text is stored nowhere and gives 0.
    uint32_t write(std::string_view text);
    void sync();

  private:
    MemoFile() = default;
    std::unique_ptr<File> file_;
    Style style_ = Style::DBase4;
    uint32_t blockSize_ = 512;
};

}  // namespace dbase
