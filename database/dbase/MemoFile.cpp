/*
 * Reads and appends memo texts in a .DBT file addressed by block number. open reads the 24-byte
 * header and, for the dBase IV style only, the block size; create writes one zeroed header block
 * and reopens the file through open. read finds a memo at block × blockSize and ends it either by
 * the dBase IV length field or by scanning for the dBase III end mark. writeMany checks every text
 * first, lays all new memos out in one buffer starting past the end of the file, writes that
 * buffer, and only then moves the header's next-block field.
 */
#include "database/dbase/MemoFile.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "database/dbase/DbfFormat.h"
#include "database/dbase/Error.h"

namespace dbase {

using dbf::get16;
using dbf::get32;
using dbf::put16;
using dbf::put32;

namespace {
// First word of a dBase IV memo block as get32 reads it; on disk it is the bytes FF FF 08 00.
constexpr uint32_t kDb4Marker = 0x0008FFFF;
// Memos are read whole into memory; anything larger is taken as damage.
constexpr uint64_t kMaxMemo = 64u * 1024 * 1024;
}  // namespace

const std::string& MemoFile::path() const {
    return file_->path();
}

std::unique_ptr<MemoFile> MemoFile::open(Env& env, const std::string& path, Access access,
                                         Style style) {
    std::unique_ptr<MemoFile> m(new MemoFile);
    m->file_ = env.open(path, access);
    m->style_ = style;
    uint64_t size = m->file_->size();
    // Fewer than 24 bytes cannot hold the header fields read below, the block size at offset 20
    // among them.
    if (size < 24) throw Error::corrupt(path, "en-tête de mémo tronqué");
    uint8_t h[24];
    m->file_->read(0, h, sizeof h);
    if (style == Style::DBase4) {
        uint16_t bs = get16(h + 20);
        if (bs == 0) bs = 512;  // some writers leave it out; 512 is the default
        if (bs < 32) throw Error::corrupt(path, "taille de bloc de mémo invalide");
        // dBase III files keep the member's default of 512; their header's block size field is
        // never read.
        m->blockSize_ = bs;
    }
    return m;
}

std::unique_ptr<MemoFile> MemoFile::create(Env& env, const std::string& path,
                                           const std::string& tableName, uint16_t blockSize) {
    if (blockSize < 32) throw Error::invalid("Taille de bloc de mémo invalide");
    // The header fills a whole block so that block 1 starts right after it, and the next-block
    // field written just below points there.
    std::vector<uint8_t> header(blockSize, 0);
    put32(header.data(), 1);
    // At most 8 bytes of the name are copied; a shorter name leaves the rest zero.
    std::memcpy(header.data() + 8, tableName.data(), std::min<size_t>(tableName.size(), 8));
    put16(header.data() + 18, 0x0102);
    put16(header.data() + 20, blockSize);
    {
        // The inner scope closes the created file before open reopens the same path.
        auto f = env.create(path);
        try {
            f->write(0, header.data(), header.size());
        } catch (...) {
            // The handle is released before the file is removed.
            f.reset();
            env.remove(path);  // no half-written memo file is left behind
            throw;
        }
    }
    return open(env, path, Access::ReadWrite, Style::DBase4);
}

std::string MemoFile::read(uint32_t block) const {
    const std::string& p = path();
    uint64_t size = file_->size();
    // Example: block 3 with 512-byte blocks starts at byte 1536; the 64-bit product cannot
    // overflow for a 32-bit block number.
    uint64_t start = uint64_t(block) * blockSize_;
    if (block == 0 || start >= size)
        throw Error::corrupt(p, "bloc de mémo " + std::to_string(block) + " hors du fichier");
    if (style_ == Style::DBase4) {
        if (start + 8 > size)
            throw Error::corrupt(p, "bloc de mémo " + std::to_string(block) + " tronqué");
        uint8_t h[8];
        file_->read(start, h, 8);
        if (get32(h) != kDb4Marker)
            throw Error::corrupt(p,
                                 "bloc " + std::to_string(block) + " n'est pas un début de mémo");
        uint32_t len = get32(h + 4);
        // len counts the 8-byte block header, so a value below 8 is impossible and is tested
        // first, before len - 8 is taken. Example: len 20 gives 12 bytes of text read from start +
        // 8.
        if (len < 8 || start + len > size || len - 8 > kMaxMemo)
            throw Error::corrupt(p,
                                 "longueur du mémo du bloc " + std::to_string(block) + " invalide");
        std::string text(len - 8, '\0');
        file_->read(start + 8, text.data(), text.size());
        return text;
    }
    // dBase III: text up to 1A 1A (or 1A 00, as some writers end it).
    std::string text;
    std::vector<char> buf(4096);
    uint64_t pos = start;
    while (pos < size) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(buf.size(), size - pos));
        file_->read(pos, buf.data(), n);
        text.append(buf.data(), n);
        // Only the new piece and the one byte before it are scanned, so a 1A ending one piece and
        // a 1A or 00 opening the next are still paired. Example: after the second 4096-byte read,
        // text holds 8192 bytes and the scan starts at 4095.
        size_t from = text.size() >= n + 1 ? text.size() - n - 1 : 0;
        for (size_t i = from; i + 1 < text.size(); ++i) {
            if (text[i] == '\x1A' && (text[i + 1] == '\x1A' || text[i + 1] == '\0')) {
                text.resize(i);
                return text;
            }
        }
        // The break leaves pos short of size, so the lone-1A case below cannot match and the memo
        // is reported as having no end.
        if (text.size() > kMaxMemo) break;
        pos += n;
    }
    // Reached only once the rest of the file has been read; a 1A in the last byte has no following
    // byte for the loop to pair it with.
    if (!text.empty() && text.back() == '\x1A' && pos >= size) {
        text.pop_back();  // a lone 1A at the very end of the file
        return text;
    }
    throw Error::corrupt(p, "mémo du bloc " + std::to_string(block) + " sans fin");
}

uint32_t MemoFile::write(std::string_view text) {
    // An empty text gets 0 from writeMany and nothing is written.
    return writeMany({text}).front();
}

std::vector<uint32_t> MemoFile::writeMany(const std::vector<std::string_view>& texts) {
    for (std::string_view text : texts) {
        // Every text is checked before the file is read or written, so one refused text leaves the
        // file unchanged.
        if (text.size() > kMaxMemo) throw Error::invalid("Mémo trop long");
        // A dBase III text holding 1A 1A or 1A 00, or ending in 1A (which would pair with the 1A
        // 1A appended after it), could not be read back whole.
        if (style_ == Style::DBase3 && !text.empty() &&
            (text.find("\x1A\x1A") != std::string_view::npos ||
             text.find(std::string_view("\x1A\0", 2)) != std::string_view::npos ||
             text.back() == '\x1A'))
            throw Error::invalid("Mémo impossible à enregistrer dans " + path() +
                                 " : le texte contient la marque de fin (1A)");
    }
    std::vector<uint32_t> firsts(texts.size(), 0);
    if (std::all_of(texts.begin(), texts.end(), [](std::string_view t) { return t.empty(); }))
        return firsts;
    uint8_t h[4];
    file_->read(0, h, 4);
    uint64_t size = file_->size();
    // Blocks in use, a partial last block rounded up: a 1000-byte file with 512-byte blocks gives
    // 2, so new text starts at byte 1024.
    uint64_t endBlock = (size + blockSize_ - 1) / blockSize_;
    // The header may point to a free-block chain inside the file (abandoned
    // here: new text always goes to the end), never past the end; a block
    // number past the end is damage, and nothing is written.
    if (get32(h) > endBlock)
        throw Error::corrupt(
            path(), "prochain bloc libre " + std::to_string(get32(h)) + " hors du fichier");
    // Keeps new text out of block 0 when the file size rounds to no block.
    const uint64_t first = std::max<uint64_t>(endBlock, 1);
    uint64_t next = first;

    std::vector<uint8_t> data;
    for (size_t k = 0; k < texts.size(); ++k) {
        const std::string_view text = texts[k];
        if (text.empty()) continue;
        const size_t start = data.size();
        if (style_ == Style::DBase4) {
            data.resize(start + 8);
            put32(data.data() + start, kDb4Marker);
            // The stored length includes the 8-byte block header, as read expects.
            put32(data.data() + start + 4, static_cast<uint32_t>(text.size() + 8));
            data.insert(data.end(), text.begin(), text.end());
            // Readers that ignore the length field and stop at 1F find the end here.
            data.push_back(0x1F);
        } else {
            data.insert(data.end(), text.begin(), text.end());
            data.push_back(0x1A);
            data.push_back(0x1A);
        }
        // Example: a 600-byte dBase IV text makes 8 + 600 + 1 = 609 bytes, which takes 2 blocks of
        // 512 and is padded with 415 zeros.
        const uint64_t blocks = (data.size() - start + blockSize_ - 1) / blockSize_;
        // Block numbers are stored in 32 bits in the header and in records.
        if (next + blocks > 0xFFFFFFFFull)
            throw Error::invalid("Fichier mémo " + path() + " plein");
        data.resize(start + blocks * blockSize_, 0);
        firsts[k] = static_cast<uint32_t>(next);
        next += blocks;
    }
    // Because endBlock comes from the file size, a failure between this write and the header write
    // below only leaves blocks that the next write skips.
    file_->write(first * blockSize_, data.data(), data.size());
    uint8_t nh[4];
    put32(nh, static_cast<uint32_t>(next));
    file_->write(0, nh, 4);
    return firsts;
}

void MemoFile::sync() {
    file_->sync();
}

}  // namespace dbase
