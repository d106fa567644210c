/*
 * Reads and updates a dBase table file through a File obtained from Env. open builds the object
 * and parse validates the header and descriptors, setting the field list, lengths and counts that
 * every other method relies on; create writes a new header and then reopens it through open. Reads
 * go through record(), which maps a record number to a chunk of records loaded on first use.
 * Writes go to the file first, then updateCache patches any loaded chunk and writeCountAndDate
 * rewrites the header's count and date, updating the members only after the write succeeds.
 */
#include "database/dbase/DbfTable.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "database/dbase/DbfFormat.h"
#include "database/dbase/Error.h"

namespace dbase {

using namespace dbf;

namespace {
// Size of one cache chunk; with 100-byte records a chunk holds 65536 / 100 = 655 records.
constexpr size_t kChunkBytes = 64 * 1024;

// A name a dBase IV descriptor can hold: 1 to 10 upper-case letters, digits
// or underscores, starting with a letter.
bool validFieldName(const std::string& name) {
    // Only create applies this rule; parse accepts any printable ASCII name, so existing tables
    // with other names still open.
    if (name.empty() || name.size() > 10 || name[0] < 'A' || name[0] > 'Z') return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}
}  // namespace

DbfTable::~DbfTable() = default;

const std::string& DbfTable::path() const {
    return file_->path();
}
bool DbfTable::writable() const {
    return file_->writable();
}

std::unique_ptr<DbfTable> DbfTable::open(Env& env, const std::string& path, Access access) {
    // The constructor is private, so make_unique cannot reach it.
    std::unique_ptr<DbfTable> t(new DbfTable);
    t->file_ = env.open(path, access);
    // A throw from parse destroys t and with it the file handle.
    t->parse(t->file_->size());
    return t;
}

void DbfTable::parse(uint64_t fileSize) {
    const std::string& p = file_->path();
    // Thirty-two header bytes plus at least the 0x0D terminator.
    if (fileSize < static_cast<uint64_t>(kHeaderSize) + 1)
        throw Error::corrupt(p, "en-tête tronqué");
    uint8_t h[kLevel7HeaderSize] = {};
    // Files shorter than 68 bytes leave the rest of h zero; a level-7 table that short is rejected
    // further down.
    file_->read(0, h, std::min<uint64_t>(fileSize, kLevel7HeaderSize));

    version_ = h[kOffVersion];
    switch (version_) {
        case 0x03:
        case 0x83:
        case 0x8B:
            level7_ = false;
            break;
        case 0x04:
        case 0x8C:
            level7_ = true;
            break;
        case 0x02:
        case 0x30:
        case 0x31:
        case 0x32:
        case 0xF5:
        case 0xFB:
            throw Error::unsupported(p, "table FoxPro ou FoxBase, pas dBase");
        case 0x43:
        case 0x63:
        case 0xCB:
            throw Error::unsupported(p, "table système SQL dBase IV");
        default:
            throw Error::corrupt(p, "octet de version inconnu");
    }
    if (h[kOffEncrypted] != 0) throw Error::unsupported(p, "table chiffrée");

    // The year byte is an offset from 1900, so 123 gives 2023; the date is taken as stored,
    // without validation.
    lastUpdate_ = Date{1900 + h[kOffDate], h[kOffDate + 1], h[kOffDate + 2]};
    recordCount_ = get32(h + kOffRecordCount);
    headerLength_ = get16(h + kOffHeaderLength);
    recordLength_ = get16(h + kOffRecordLength);
    mdxFlag_ = h[kOffMdxFlag] != 0;
    languageId_ = h[kOffLanguage];

    const int fixed = level7_ ? kLevel7HeaderSize : kHeaderSize;
    const int descSize = level7_ ? kLevel7DescriptorSize : kDescriptorSize;
    if (level7_) {
        if (fileSize < static_cast<uint64_t>(kLevel7HeaderSize) + 1)
            throw Error::corrupt(p, "en-tête tronqué");
        // The driver name is up to 32 bytes, cut at its first NUL; an empty name falls back to the
        // language byte.
        std::string name(reinterpret_cast<const char*>(h + kOffDriverName), 32);
        name = name.substr(0, name.find('\0'));
        codepage_ = name.empty() ? codepageForLanguageId(languageId_) : codepageForDriverName(name);
    } else {
        codepage_ = codepageForLanguageId(languageId_);
    }
    // The smallest sound header is the fixed part plus its terminator: 33 bytes, or 69 at level 7.
    if (headerLength_ < fixed + 1) throw Error::corrupt(p, "longueur d'en-tête invalide");
    if (headerLength_ > fileSize) throw Error::corrupt(p, "en-tête tronqué");
    // At least the flag byte and one field byte.
    if (recordLength_ < 2) throw Error::corrupt(p, "longueur d'enregistrement invalide");

    std::vector<uint8_t> header(headerLength_);
    file_->read(0, header.data(), headerLength_);

    // Byte 0 of every record is the deletion flag, so the first field starts at 1.
    uint32_t offset = 1;
    size_t pos = static_cast<size_t>(fixed);
    bool terminated = false;
    while (pos < header.size()) {
        if (header[pos] == kTerminator) {
            terminated = true;
            break;
        }
        // A partial descriptor at the end of the header stops the loop with terminated still
        // false, so the table is rejected below.
        if (pos + static_cast<size_t>(descSize) > header.size()) break;
        const uint8_t* d = header.data() + pos;
        FieldDesc f;
        const size_t nameSize = level7_ ? kDesc7NameSize : kDescNameSize;
        size_t len = 0;
        while (len < nameSize && d[len] != 0) ++len;
        f.name.assign(reinterpret_cast<const char*>(d), len);
        for (char c : f.name)
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
                throw Error::corrupt(p, "nom de champ invalide");
        if (f.name.empty()) throw Error::corrupt(p, "nom de champ vide");
        f.type = static_cast<char>(d[level7_ ? kDesc7Type : kDescType]);
        f.length = d[level7_ ? kDesc7Length : kDescLength];
        f.decimals = d[level7_ ? kDesc7Decimals : kDescDecimals];
        f.offset = offset;
        // An empty message means checkDescriptor accepted the field; the later checks run only
        // then, so the first fault found is the one reported.
        std::string why = checkDescriptor(f);
        if (why.empty() && !level7_ &&
            std::string_view("CNFDLMBG").find(f.type) == std::string_view::npos)
            why = "type de champ '" + std::string(1, f.type) +
                  "' impossible hors d'une table de niveau 7";
        // Outside level 7 a memo holds a 10-character block number.
        if (why.empty() && !level7_ && f.isMemo() && f.length != 10)
            why = "largeur de mémo invalide";
        if (!why.empty()) throw Error::corrupt(p, "champ " + f.name + " : " + why);
        offset += f.length;
        fields_.push_back(std::move(f));
        pos += static_cast<size_t>(descSize);
    }
    if (!terminated) throw Error::corrupt(p, "liste des champs sans terminateur");
    if (fields_.empty()) throw Error::corrupt(p, "aucun champ");
    // Fields of widths 10 and 8 end at offset 19, so the header must state a record length of 19.
    if (offset != recordLength_)
        throw Error::corrupt(p, "longueur d'enregistrement incohérente avec les champs");

    // Computed in 64 bits: 4294967295 records of 65535 bytes overflow 32 bits.
    uint64_t needed = uint64_t(headerLength_) + uint64_t(recordCount_) * recordLength_;
    if (fileSize < needed) {
        // fileSize is at least headerLength_ (checked above), so this cannot go negative; whole
        // records only are counted.
        uint64_t present = (fileSize - headerLength_) / recordLength_;
        throw Error::corrupt(p, "fichier tronqué (" + std::to_string(recordCount_) +
                                    " enregistrements annoncés, " + std::to_string(present) +
                                    " présents)");
    }
    // Integer division; the lower bound of 1 keeps record() from dividing by zero.
    recordsPerChunk_ = std::max<uint32_t>(1, static_cast<uint32_t>(kChunkBytes / recordLength_));
}

std::unique_ptr<DbfTable> DbfTable::create(Env& env, const std::string& path,
                                           const std::vector<FieldSpec>& defs, uint8_t languageId) {
    if (defs.empty() || defs.size() > 255)
        throw Error::invalid("Table " + path + " : nombre de champs invalide");
    bool memo = false;
    // Starts at 1 for the deletion flag.
    uint32_t recLen = 1;
    // Zero-filled, so names are NUL-padded and the count, flags and reserved bytes are 0; the last
    // byte becomes the terminator.
    std::vector<uint8_t> header(kHeaderSize + kDescriptorSize * defs.size() + 1, 0);
    for (size_t i = 0; i < defs.size(); ++i) {
        const FieldSpec& s = defs[i];
        FieldDesc f{s.name, s.type, s.length, s.decimals, recLen};
        if (!validFieldName(s.name))
            throw Error::invalid("Table " + path + " : nom de champ invalide '" + s.name + "'");
        for (size_t j = 0; j < i; ++j)
            if (defs[j].name == s.name)
                throw Error::invalid("Table " + path + " : champ " + s.name + " en double");
        // B and G, which parse accepts in dBase IV tables, cannot be created.
        if (std::string("CNFDLM").find(s.type) == std::string::npos)
            throw Error::invalid("Table " + path + " : type de champ " + s.type +
                                 " impossible dans une table dBase IV");
        std::string why = checkDescriptor(f);
        if (why.empty() && s.type == 'M' && s.length != 10) why = "largeur de mémo invalide";
        if (!why.empty()) throw Error::invalid("Table " + path + ", champ " + s.name + " : " + why);
        memo = memo || s.type == 'M';
        uint8_t* d = header.data() + kHeaderSize + kDescriptorSize * i;
        std::memcpy(d, s.name.data(), s.name.size());
        d[kDescType] = static_cast<uint8_t>(s.type);
        d[kDescLength] = s.length;
        d[kDescDecimals] = s.decimals;
        recLen += s.length;
    }
    // The record length must fit the header's 16-bit field.
    if (recLen > 0xFFFF) throw Error::invalid("Table " + path + " : enregistrement trop long");
    Date today = Date::today();
    header[kOffVersion] = memo ? 0x8B : 0x03;
    header[kOffDate] = static_cast<uint8_t>(today.year - 1900);
    header[kOffDate + 1] = static_cast<uint8_t>(today.month);
    header[kOffDate + 2] = static_cast<uint8_t>(today.day);
    // Taken before the end marker is pushed, so the header length covers descriptors and
    // terminator only.
    put16(header.data() + kOffHeaderLength, static_cast<uint16_t>(header.size()));
    put16(header.data() + kOffRecordLength, static_cast<uint16_t>(recLen));
    header[kOffLanguage] = languageId;
    header.back() = kTerminator;
    header.push_back(kEndOfFile);
    {
        auto f = env.create(path);
        try {
            f->write(0, header.data(), header.size());
        } catch (...) {
            f.reset();
            env.remove(path);  // no half-written table is left behind
            throw;
        }
    }
    // The written header passes through the same parse as any opened table.
    return open(env, path, Access::ReadWrite);
}

int DbfTable::fieldIndex(std::string_view name) const {
    for (size_t i = 0; i < fields_.size(); ++i) {
        const std::string& n = fields_[i].name;
        // Sizes are compared first so that a prefix such as "NAM" does not match "NAME".
        if (n.size() == name.size() && ::strncasecmp(n.data(), name.data(), n.size()) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

void DbfTable::checkRecno(uint32_t recno) const {
    if (recno < 1 || recno > recordCount_)
        throw Error::invalid("Table " + path() + " : enregistrement " + std::to_string(recno) +
                             " inexistant");
}

void DbfTable::requireWritable() const {
    if (!file_->writable()) throw Error::invalid("Table " + path() + " ouverte en lecture seule");
}

uint8_t* DbfTable::chunk(uint32_t index) const {
    // Chunks are created lazily; slots between stay null until used.
    if (index >= chunks_.size()) chunks_.resize(index + 1);
    auto& c = chunks_[index];
    if (!c) {
        c.reset(new uint8_t[size_t(recordsPerChunk_) * recordLength_]);
        uint32_t first = index * recordsPerChunk_ + 1;
        // With 655 records per chunk and 1000 records, chunk 1 starts at 656 and reads 345; the
        // tail of the buffer stays uninitialised until appends fill it through updateCache. When
        // the chunk starts past the last record, nothing is read.
        uint32_t n = std::min(recordsPerChunk_, recordCount_ + 1 - first);
        if (first <= recordCount_)
            file_->read(headerLength_ + uint64_t(first - 1) * recordLength_, c.get(),
                        size_t(n) * recordLength_);
    }
    return c.get();
}

const uint8_t* DbfTable::record(uint32_t recno) const {
    checkRecno(recno);
    uint32_t i = (recno - 1) / recordsPerChunk_;
    // With 655 per chunk, record 656 is the first record of chunk 1.
    return chunk(i) + size_t((recno - 1) % recordsPerChunk_) * recordLength_;
}

FieldValue DbfTable::decode(const uint8_t* rec, int field) const {
    return decodeField(fields_.at(static_cast<size_t>(field)), rec, codepage_);
}

FieldValue DbfTable::get(uint32_t recno, int field) const {
    // Goes through decodeStored so that a bad stored value is reported as Corrupt with the record
    // number.
    return decodeStored(recno, record(recno), field);
}

int DbfTable::wholeNumber(const uint8_t* rec, int field, int64_t& out) const {
    const FieldDesc& d = fields_[size_t(field)];
    if (d.type != 'N' && d.type != 'F') return -1;
    return readWholeNumber(rec + d.offset, d.length, out);
}

int DbfTable::storedDate(const uint8_t* rec, int field, Date& out) const {
    const FieldDesc& d = fields_[size_t(field)];
    if (d.type != 'D' || d.length != 8) return -1;
    return readStoredDate(rec + d.offset, out);
}

FieldValue DbfTable::decodeStored(uint32_t recno, const uint8_t* rec, int field) const {
    try {
        return decode(rec, field);
    } catch (const Error& e) {
        // Only value errors become Corrupt; Io and other kinds pass unchanged.
        if (e.kind() != Error::Kind::Invalid) throw;
        throw Error::corrupt(path(), "enregistrement " + std::to_string(recno) + ", " + e.what());
    }
}

std::vector<uint8_t> DbfTable::blankRecord() const {
    std::vector<uint8_t> rec(recordLength_, ' ');
    for (const auto& f : fields_) {
        // Binary types and 4-byte memo fields are blank as zero bytes, all others as spaces; the
        // flag stays ' ', live.
        bool binary = f.type == 'I' || f.type == '+' || f.type == 'O' || f.type == '@' ||
                      (f.isMemo() && f.length == 4);
        if (binary) std::memset(rec.data() + f.offset, 0, f.length);
    }
    return rec;
}

void DbfTable::encode(std::vector<uint8_t>& rec, int field, const FieldValue& v) const {
    // Guards encodeField against a buffer shorter than a record.
    if (rec.size() != recordLength_) throw Error::invalid("Tampon d'enregistrement invalide");
    encodeField(fields_.at(static_cast<size_t>(field)), rec.data(), v, codepage_);
}

void DbfTable::updateCache(uint32_t recno, const uint8_t* rec, size_t n) {
    // Only chunks already loaded are kept in step; others load on demand.
    uint32_t i = (recno - 1) / recordsPerChunk_;
    // A chunk not loaded yet will read the new bytes from the file when first used.
    if (i < chunks_.size() && chunks_[i])
        std::memcpy(chunks_[i].get() + size_t((recno - 1) % recordsPerChunk_) * recordLength_, rec,
                    n);
}

void DbfTable::writeCountAndDate(uint32_t count) {
    Date today = Date::today();
    uint8_t b[7];
    // One 7-byte write covers the date at offset 1 and the count at offset 4, which are
    // contiguous.
    b[0] = static_cast<uint8_t>(today.year - 1900);
    b[1] = static_cast<uint8_t>(today.month);
    b[2] = static_cast<uint8_t>(today.day);
    put32(b + 3, count);
    file_->write(kOffDate, b, sizeof b);
    // Updated only after the write succeeds, so the object never claims records the file header
    // does not.
    recordCount_ = count;
    lastUpdate_ = today;
}

void DbfTable::checkFlags(const uint8_t* recs, uint32_t n) const {
    for (uint32_t k = 0; k < n; ++k) {
        uint8_t flag = recs[size_t(k) * recordLength_];
        if (flag != kLive && flag != kDeleted)
            throw Error::invalid("Table " + path() + " : indicateur d'effacement invalide");
    }
}

void DbfTable::writeRecord(uint32_t recno, const uint8_t* rec) {
    requireWritable();
    checkRecno(recno);
    checkFlags(rec, 1);
    // The record bytes first, then the cache, then the header date, so a failed write leaves the
    // cache unchanged.
    file_->write(headerLength_ + uint64_t(recno - 1) * recordLength_, rec, recordLength_);
    updateCache(recno, rec, recordLength_);
    writeCountAndDate(recordCount_);
}

uint32_t DbfTable::appendRecord(const uint8_t* rec) {
    appendRecords(rec, 1);
    return recordCount_;
}

void DbfTable::appendRecords(const uint8_t* recs, uint32_t n) {
    requireWritable();
    if (n == 0) return;
    // The header count is 32 bits.
    if (uint64_t(recordCount_) + n > 0xFFFFFFFFull)
        throw Error::invalid("Table " + path() + " : trop d'enregistrements");
    checkFlags(recs, n);
    // One extra byte holds the end marker after the last new record.
    std::vector<uint8_t> buf(size_t(n) * recordLength_ + 1);
    std::memcpy(buf.data(), recs, size_t(n) * recordLength_);
    buf.back() = kEndOfFile;
    // The records first, the count after: a failure in between leaves the
    // table as it was, the new records lying unused past its end.
    file_->write(headerLength_ + uint64_t(recordCount_) * recordLength_, buf.data(), buf.size());
    // The new records are numbered from the current count plus one; the count itself changes only
    // in writeCountAndDate.
    uint32_t first = recordCount_ + 1;
    for (uint32_t k = 0; k < n; ++k)
        updateCache(first + k, recs + size_t(k) * recordLength_, recordLength_);
    writeCountAndDate(recordCount_ + n);
}

void DbfTable::setDeleted(uint32_t recno, bool deleted) {
    requireWritable();
    checkRecno(recno);
    uint8_t flag = deleted ? kDeleted : kLive;
    file_->write(headerLength_ + uint64_t(recno - 1) * recordLength_, &flag, 1);
    // Only the flag byte, the first of the record, is patched in a loaded chunk.
    updateCache(recno, &flag, 1);
    writeCountAndDate(recordCount_);
}

void DbfTable::zap() {
    requireWritable();
    // The count goes to zero before the file is cut, so a failing truncate still leaves an empty
    // table with records lying unused past its end.
    writeCountAndDate(0);
    uint8_t eof = kEndOfFile;
    file_->write(headerLength_, &eof, 1);
    file_->truncate(uint64_t(headerLength_) + 1);
    // Dropping the chunks invalidates every pointer record() has returned.
    chunks_.clear();
}

void DbfTable::setProductionIndexFlag(bool on) {
    requireWritable();
    uint8_t b = on ? 1 : 0;
    // Unlike the other writes, this leaves the last-update date alone.
    file_->write(kOffMdxFlag, &b, 1);
    mdxFlag_ = on;
}

void DbfTable::sync() {
    file_->sync();
}

void DbfTable::readRecords(uint32_t first, uint32_t n, uint8_t* dst) const {
    // With n of 0 nothing is checked, so first may be any number.
    if (n == 0) return;
    checkRecno(first);
    // Checking both ends also rejects a range whose end overflows past recordCount.
    checkRecno(first + n - 1);
    file_->read(headerLength_ + uint64_t(first - 1) * recordLength_, dst,
                size_t(n) * recordLength_);
}

}  // namespace dbase
