// The writes of a Table: append, update, remove, zap.
//
// Each write is one stored change of the Env (ChangeScope): over a
// JournalEnv the table, memo and index files change together or not at all.
// Over a plain Env a write goes through these steps, in this order:
//   1. the new record's bytes are made (memo texts stored in fresh memo
//      blocks first: a crash then only orphans blocks) and every tag's key
//      computed; nothing has been written to the table or its index yet;
//   2. the index file is marked "write under way" (MdxFile::beginWrite);
//   3. the table file and the tags' B-trees are changed;
//   4. the index file is marked consistent with the new record count
//      (MdxFile::endWrite).
// A process killed between 2 and 4 leaves the mark, and the next open then
// checks the index against the table in full before using it. Marking a
// record deleted changes no key, but the stamp also counts the deleted
// records, so it is framed the same way.
#include <algorithm>
#include <cstring>

#include "database/dbase/DbfFormat.h"
#include "database/dbase/Error.h"
#include "database/dbase/TableImpl.h"

namespace dbase::detail {

// ---- Table: writes --------------------------------------------------------------

void TableImpl::requireWritable() const {
    if (!dbf_->writable()) throw Error::invalid("Table " + path() + " ouverte en lecture seule");
    if (!readOnly_.empty()) throw Error(Error::Kind::Unsupported, readOnly_);
    if (broken_)
        throw Error::invalid("Table " + path() +
                             " : une écriture précédente a échoué ; fermez puis rouvrez la table");
}

void TableImpl::checkImage(const RecordImage& image) const {
    if (image.bytes.size() != dbf_->recordLength())
        throw Error::invalid("Table " + path() + " : enregistrement de longueur invalide");
    if (image.bytes[0] != dbf::kLive && image.bytes[0] != dbf::kDeleted)
        throw Error::invalid("Table " + path() + " : marque de suppression invalide");
}

// The bytes to store: the image with its pending memo texts written to
// fresh memo blocks.
std::vector<uint8_t> TableImpl::materialize(const RecordImage& image) {
    checkImage(image);
    std::vector<uint8_t> rec = image.bytes;
    const auto& fields = dbf_->fields();
    for (const auto& [field, text] : image.memoTexts) {
        if (field < 0 || static_cast<size_t>(field) >= fields.size() ||
            !fields[static_cast<size_t>(field)].isMemo())
            throw Error::invalid("Table " + path() +
                                 " : texte de mémo pour un champ qui n'est pas un mémo");
        if (text.empty()) {
            dbf_->encode(rec, field, Null{});
            continue;
        }
        if (!memo_) throw Error::invalid("Table " + path() + " : pas de fichier mémo");
        auto enc = encodeText(text, dbf_->codepage());
        if (!enc)
            throw Error::invalid("Champ " + fields[static_cast<size_t>(field)].name +
                                 " : caractère impossible à enregistrer dans le jeu " +
                                 codepageName(dbf_->codepage()));
        uint32_t block = memo_->write(*enc);
        dbf_->encode(rec, field, MemoBlock{block});
    }
    return rec;
}

void TableImpl::failed() {
    broken_ = true;
    for (const auto& t : tags_) t->drop();
    deletedKnown_ = false;
    deletedCount_ = MdxFile::kUnknown;
}

void TableImpl::treeInsert(const TagImpl& t, const uint8_t* key, uint32_t recno, bool live) {
    TagOrder* o = t.loaded();
    if (t.unique()) {
        uint32_t first = mdx_->findFirst(t.mdxIndex(), key);
        if (first != 0 && first < recno) return;  // the key stays on its first record
        if (first != 0) {
            mdx_->erase(t.mdxIndex(), key, first);
            if (o) o->erase(key, first);
        }
    }
    mdx_->insert(t.mdxIndex(), key, recno);
    if (o && live) o->insert(key, recno);
}

void TableImpl::treeErase(const TagImpl& t, const uint8_t* key, uint32_t recno) {
    TagOrder* o = t.loaded();
    if (t.unique()) {
        if (mdx_->findFirst(t.mdxIndex(), key) != recno) return;  // not indexed under it
        mdx_->erase(t.mdxIndex(), key, recno);
        if (o) o->erase(key, recno);
        uint32_t next = lowestOtherWithKey(t, key, recno);
        if (next != 0) {
            mdx_->insert(t.mdxIndex(), key, next);
            if (o && !dbf_->isDeleted(next)) o->insert(key, next);
        }
        return;
    }
    if (!mdx_->erase(t.mdxIndex(), key, recno))
        throw Error::corrupt(mdx_->path(), "index " + t.name() + " : l'enregistrement " +
                                               std::to_string(recno) +
                                               " n'y figure pas avec sa clé" + kReindexHint);
    if (o) o->erase(key, recno);
}

// The lowest record other than except whose key under t is key; 0 if none.
// A full pass over the table: only unique tags of other programs need it.
uint32_t TableImpl::lowestOtherWithKey(const TagImpl& t, const uint8_t* key,
                                       uint32_t except) const {
    std::vector<uint8_t> k(t.keyLength());
    KeyOrder ord = t.keyOrder();
    for (uint32_t r = 1; r <= dbf_->recordCount(); ++r) {
        if (r == except) continue;
        t.keyOf(dbf_->record(r), k.data());
        if (ord.keys(k.data(), key) == 0) return r;
    }
    return 0;
}

uint32_t TableImpl::append(const RecordImage& image) {
    requireWritable();
    checkImage(image);
    ChangeScope change(*env_);
    try {
        std::vector<uint8_t> rec = materialize(image);
        const bool live = rec[0] != dbf::kDeleted;
        std::vector<std::vector<uint8_t>> keys;
        for (const auto& t : tags_) {
            keys.emplace_back(t->keyLength());
            t->keyOf(rec.data(), keys.back().data());
        }
        if (mdx_) mdx_->beginWrite();
        uint32_t recno = dbf_->appendRecord(rec.data());
        if (deletedKnown_) deleted_.push_back(live ? 0 : 1);
        countDeleted(!live);
        for (size_t i = 0; i < tags_.size(); ++i)
            treeInsert(*tags_[i], keys[i].data(), recno, live);
        if (mdx_) mdx_->endWrite(dbf_->recordCount(), deletedCount_);
        change.commit();
        return recno;
    } catch (...) {
        failed();
        throw;
    }
}

void TableImpl::update(uint32_t recno, const RecordImage& image) {
    requireWritable();
    checkImage(image);
    if (recno < 1 || recno > dbf_->recordCount())
        throw Error::invalid("Table " + path() + " : enregistrement " + std::to_string(recno) +
                             " inexistant");
    const uint8_t* cur = dbf_->record(recno);
    std::vector<uint8_t> old(cur, cur + dbf_->recordLength());
    ChangeScope change(*env_);
    try {
        std::vector<uint8_t> rec = materialize(image);
        const bool oldLive = old[0] != dbf::kDeleted, newLive = rec[0] != dbf::kDeleted;
        std::vector<std::vector<uint8_t>> oldKeys, newKeys;
        std::vector<bool> changed;
        bool indexChanges = false;
        for (const auto& t : tags_) {
            oldKeys.emplace_back(t->keyLength());
            newKeys.emplace_back(t->keyLength());
            t->keyOf(old.data(), oldKeys.back().data());
            t->keyOf(rec.data(), newKeys.back().data());
            bool c = std::memcmp(oldKeys.back().data(), newKeys.back().data(), t->keyLength()) != 0;
            changed.push_back(c);
            indexChanges = indexChanges || c;
        }
        // A change of the deletion flag changes the stamp's count.
        const bool stamp = mdx_ && (indexChanges || oldLive != newLive);
        if (stamp) mdx_->beginWrite();
        for (size_t i = 0; i < tags_.size(); ++i)
            if (changed[i]) treeErase(*tags_[i], oldKeys[i].data(), recno);
        dbf_->writeRecord(recno, rec.data());
        if (deletedKnown_) deleted_[recno] = newLive ? 0 : 1;
        if (oldLive && !newLive) countDeleted(true);
        if (!oldLive && newLive) uncountDeleted();
        for (size_t i = 0; i < tags_.size(); ++i) {
            const TagImpl& t = *tags_[i];
            if (changed[i]) {
                treeInsert(t, newKeys[i].data(), recno, newLive);
                continue;
            }
            TagOrder* o = t.loaded();
            if (!o || oldLive == newLive) continue;
            if (!newLive) {
                o->erase(newKeys[i].data(), recno);
            } else if (!t.unique() || mdx_->findFirst(t.mdxIndex(), newKeys[i].data()) == recno) {
                o->insert(newKeys[i].data(), recno);
            }
        }
        if (stamp) mdx_->endWrite(dbf_->recordCount(), deletedCount_);
        change.commit();
    } catch (...) {
        failed();
        throw;
    }
}

void TableImpl::remove(uint32_t recno) {
    requireWritable();
    if (recno < 1 || recno > dbf_->recordCount())
        throw Error::invalid("Table " + path() + " : enregistrement " + std::to_string(recno) +
                             " inexistant");
    if (dbf_->isDeleted(recno)) return;
    const uint8_t* cur = dbf_->record(recno);
    std::vector<uint8_t> old(cur, cur + dbf_->recordLength());
    std::vector<std::vector<uint8_t>> keys;
    for (const auto& t : tags_) {
        keys.emplace_back(t->keyLength());
        if (t->loaded()) t->keyOf(old.data(), keys.back().data());
    }
    ChangeScope change(*env_);
    try {
        if (mdx_) mdx_->beginWrite();
        dbf_->setDeleted(recno, true);
        if (deletedKnown_) deleted_[recno] = 1;
        countDeleted(true);
        for (size_t i = 0; i < tags_.size(); ++i)
            if (TagOrder* o = tags_[i]->loaded()) o->erase(keys[i].data(), recno);
        if (mdx_) mdx_->endWrite(dbf_->recordCount(), deletedCount_);
        change.commit();
    } catch (...) {
        failed();
        throw;
    }
}

void TableImpl::zap() {
    requireWritable();
    ChangeScope change(*env_);
    try {
        if (mdx_) mdx_->beginWrite();
        dbf_->zap();
        if (mdx_) mdx_->clearAll(stem_, 0);
        change.commit();
        deleted_.assign(1, 0);
        deletedKnown_ = true;
        deletedCount_ = 0;
        for (const auto& t : tags_) t->drop();
    } catch (...) {
        failed();
        throw;
    }
}

}  // namespace dbase::detail
