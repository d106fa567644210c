// MdxFile: a whole index file written from sorted entries, each tag's tree
// built bottom-up.
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "database/dbase/Dates.h"
#include "database/dbase/DbfFormat.h"
#include "database/dbase/Error.h"
#include "database/dbase/MdxFile.h"
#include "database/dbase/MdxFormat.h"
#include "database/dbase/MdxNode.h"

namespace dbase {

using dbf::get16;
using dbf::get32;
using dbf::put16;
using dbf::put32;
using namespace mdx;

namespace {

// Only ASCII a-z are raised; every other byte is left as it is.
std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

}  // namespace

// Rewrites the file from the current tags' definitions only, so no keys or record numbers from the
// old trees are carried over. The deleted count is written as 0 for an empty table and left
// unknown otherwise. The header is then read again from the new file.
void MdxFile::clearAll(const std::string& baseName, uint32_t recordCount) {
    std::vector<MdxBuildTag> defs;
    for (const MdxTag& t : tags_) {
        MdxBuildTag d;
        d.name = t.name;
        d.expression = t.expression;
        d.descending = t.descending;
        d.unique = t.unique;
        d.keyType = t.keyType;
        d.keyLength = t.keyLength;
        defs.push_back(d);
    }
    build(*file_, baseName, languageId_, defs, recordCount, recordCount == 0 ? 0 : kUnknown);
    parseHeader();
}

// ---- bulk build -----------------------------------------------------------

namespace {

// Blocks written in order from a starting page, flushed in large pieces.
class BlockWriter {
  public:
    // Pages are counted in kPageSize units. Each add() reserves one zeroed block at the end of the
    // buffer. Once the buffer reaches 8 MiB it is written as one run starting at flushPage_. A
    // pointer from add() is valid only until the next add(), which may flush or reallocate the
    // buffer.
    BlockWriter(File& f, uint32_t blockBytes, uint32_t firstPage)
        : f_(f), blockBytes_(blockBytes), next_(firstPage), flushPage_(firstPage) {}
    uint32_t nextPage() const { return next_; }
    uint8_t* add() {
        if (buf_.size() >= kFlushBytes) flush();
        buf_.resize(buf_.size() + blockBytes_, 0);
        next_ += blockBytes_ / kPageSize;
        return buf_.data() + buf_.size() - blockBytes_;
    }
    void flush() {
        if (!buf_.empty()) f_.write(uint64_t(flushPage_) * kPageSize, buf_.data(), buf_.size());
        flushPage_ = next_;
        buf_.clear();
    }

  private:
    static constexpr size_t kFlushBytes = 8u << 20;
    File& f_;
    uint32_t blockBytes_;
    uint32_t next_;
    uint32_t flushPage_;
    std::vector<uint8_t> buf_;
};

}  // namespace

// Lays out the header pages, then for each tag its header block, its leaves and its interior
// levels from the bottom up, so each tag's root is its last block. The main header is written at
// the very end.
void MdxFile::build(File& file, const std::string& baseName, uint8_t languageId,
                    const std::vector<MdxBuildTag>& tags, uint32_t recordCount, uint32_t deleted) {
    if (tags.size() > size_t(kMaxTags))
        throw Error::invalid("Fichier " + file.path() + " : trop d'index");
    const uint32_t blockPages = kDefaultBlockPages;
    const uint32_t blockBytes = blockPages * kPageSize;
    const Date today = Date::today();
    std::vector<uint8_t> header(kHeaderBytes, 0);
    header[kOffVersion] = kVersion;
    putDate(&header[kOffCreated], today);
    std::string name = upper(baseName).substr(0, kNameSize);
    std::memcpy(&header[kOffName], name.data(), name.size());
    put16(&header[kOffBlockPages], static_cast<uint16_t>(blockPages));
    put16(&header[kOffBlockBytes], static_cast<uint16_t>(blockBytes));
    header[kOffProduction] = 1;
    header[kOffSlots] = kSlots;
    header[kOffEntryLength] = kEntryLength;
    put16(&header[kOffTagsInUse], static_cast<uint16_t>(tags.size()));
    header[kOffLanguage] = languageId;
    putDate(&header[kOffUpdated], today);
    header[kOffAlwaysOne] = 1;
    std::memcpy(&header[kOffStamp], kStampMagic, 4);
    header[kOffStampState] = kStampClean;
    put32(&header[kOffStampRecords], recordCount);
    if (deleted != kUnknown) {
        header[kOffStampDeletedKnown] = 1;
        put32(&header[kOffStampDeleted], deleted);
    }

    BlockWriter w(file, blockBytes, kHeaderPages);
    for (size_t ti = 0; ti < tags.size(); ++ti) {
        const MdxBuildTag& d = tags[ti];
        std::string tagName = upper(d.name);
        if (tagName.empty() || tagName.size() > size_t(kMaxTagName))
            throw Error::invalid("Nom d'index invalide '" + d.name + "'");
        if (d.expression.size() >= size_t(kTagExpressionSize))
            throw Error::invalid("Expression de l'index " + d.name + " trop longue");
        // cap is the number of entries a leaf can hold. An interior node holds cap keys and one
        // more child pointer.
        const uint16_t il = itemLengthFor(d.keyLength);
        const uint16_t cap = maxKeysFor(blockBytes, il);
        const uint32_t headerPage = w.nextPage();
        w.add();  // the tag header, filled in below once the root is known
        uint32_t blocks = 0;

        // Leaves, in order.
        std::vector<uint32_t> pages;
        std::vector<uint8_t> lastKeys;
        // An empty tag still gets one empty leaf, so there is always a root. For example, 25
        // entries with cap 10 give 3 leaves of 10, 10 and 5.
        size_t leaves = d.count == 0 ? 1 : (d.count + cap - 1) / cap;
        for (size_t l = 0; l < leaves; ++l) {
            size_t from = l * cap, to = std::min(d.count, from + cap);
            pages.push_back(w.nextPage());
            uint8_t* b = w.add();
            ++blocks;
            put32(b, static_cast<uint32_t>(to - from));
            for (size_t k = from; k < to; ++k) {
                uint8_t* e = b + kNodeEntries + (k - from) * il;
                put32(e, d.recnos[k]);
                std::memcpy(e + 4, d.keys + k * d.keyLength, d.keyLength);
            }
            // lastKeys collects the last key of each leaf; these are the separators for the level
            // above. An empty leaf contributes a key of blanks.
            if (to > from)
                lastKeys.insert(lastKeys.end(), d.keys + (to - 1) * d.keyLength,
                                d.keys + to * d.keyLength);
            else
                lastKeys.resize(lastKeys.size() + d.keyLength, ' ');
        }
        const uint32_t firstLeaf = pages.front(), lastLeaf = pages.back();
        // Interior levels: each node takes up to cap + 1 children.
        while (pages.size() > 1) {
            std::vector<uint32_t> upPages;
            std::vector<uint8_t> upKeys;
            size_t c = pages.size();
            // Uses the fewest nodes that can hold c children and spreads the children evenly. For
            // example, c = 23 and cap = 10 give 3 nodes with 8, 8 and 7 children. Each node stores
            // the page and last key of every child but the last. The last child's page goes in the
            // trailing slot with no key, and its last key moves up a level.
            size_t nodes = (c + cap) / (cap + 1);
            size_t per = c / nodes, rest = c % nodes;
            size_t k = 0;
            for (size_t nidx = 0; nidx < nodes; ++nidx) {
                size_t kids = per + (nidx < rest ? 1 : 0);
                upPages.push_back(w.nextPage());
                uint8_t* b = w.add();
                ++blocks;
                put32(b, static_cast<uint32_t>(kids - 1));
                for (size_t j = 0; j + 1 < kids; ++j) {
                    uint8_t* e = b + kNodeEntries + j * il;
                    put32(e, pages[k + j]);
                    std::memcpy(e + 4, &lastKeys[(k + j) * d.keyLength], d.keyLength);
                }
                put32(b + kNodeEntries + (kids - 1) * il, pages[k + kids - 1]);
                upKeys.insert(upKeys.end(), lastKeys.begin() + long((k + kids - 1) * d.keyLength),
                              lastKeys.begin() + long((k + kids) * d.keyLength));
                k += kids;
            }
            pages.swap(upPages);
            lastKeys.swap(upKeys);
        }
        // The tag header's block is still zeroed in the writer's buffer. Flushing now makes sure a
        // later flush cannot overwrite the header written below.
        w.flush();

        std::vector<uint8_t> th(blockBytes, 0);
        put32(&th[kTagRoot], pages.front());
        // Counts the tag header block as well as the tree blocks, expressed in pages.
        put32(&th[kTagPages], (blocks + 1) * blockPages);
        th[kTagFlags] = static_cast<uint8_t>(kFlagAlways | (d.descending ? kFlagDescending : 0) |
                                             (d.unique ? kFlagUnique : 0));
        th[kTagKeyType] = static_cast<uint8_t>(d.keyType);
        put16(&th[kTagKeyLength], d.keyLength);
        put16(&th[kTagMaxKeys], cap);
        put16(&th[kTagSecondaryType], d.keyType == 'D' ? 1 : 0);
        put16(&th[kTagItemLength], il);
        th[kTagCounter] = 1;
        th[kTagUnique] = d.unique ? 1 : 0;
        std::memcpy(&th[kTagExpression], d.expression.data(), d.expression.size());
        th[kTagHeldKeys] = d.count > 0 ? 1 : 0;
        put32(&th[kTagFirstLeaf], firstLeaf);
        put32(&th[kTagLastLeaf], lastLeaf);
        putDate(&th[257], today);
        file.write(uint64_t(headerPage) * kPageSize, th.data(), th.size());

        // Registers the tag in the header's table of tags, at the slot matching its position in
        // the list.
        uint8_t* e = &header[kOffTagTable + kEntryLength * ti];
        put32(e + kEntHeaderPage, headerPage);
        std::memcpy(e + kEntName, tagName.data(), tagName.size());
        e[kEntKeyFormat] = 0x10;
        e[kEntAlwaysTwo] = 2;
        e[kEntKeyType] = static_cast<uint8_t>(d.keyType);
    }
    // The tag-name search tree: entries inserted in table order.
    for (size_t i = 1; i < tags.size(); ++i) {
        // Entry 0 is the root. Left, right and parent links hold 1-based entry numbers, with 0
        // meaning none. Names are compared over kEntNameSize bytes, and equal names go right.
        const char* nm =
            reinterpret_cast<const char*>(&header[kOffTagTable + kEntryLength * i + kEntName]);
        size_t node = 0;
        for (;;) {
            uint8_t* ne = &header[kOffTagTable + kEntryLength * node];
            bool left =
                std::strncmp(nm, reinterpret_cast<const char*>(ne + kEntName), kEntNameSize) < 0;
            uint8_t& slot = ne[left ? kEntLeft : kEntRight];
            if (slot == 0) {
                slot = static_cast<uint8_t>(i + 1);
                header[kOffTagTable + kEntryLength * i + kEntParent] =
                    static_cast<uint8_t>(node + 1);
                break;
            }
            node = slot - 1u;
        }
    }
    // After the last add(), nextPage() is the total page count. Truncating drops any tail left
    // from a larger earlier file.
    const uint32_t pageCount = w.nextPage();
    put32(&header[kOffPageCount], pageCount);
    // The header last: until it is written, the file is not a valid index
    // (a new file) or still carries the mark of a write under way.
    file.truncate(uint64_t(pageCount) * kPageSize);
    file.write(0, header.data(), header.size());
}

}  // namespace dbase
