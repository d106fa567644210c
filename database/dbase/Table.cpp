// Table and Tag over DbfTable, MemoFile and MdxFile: opening a table, the
// consistency of its index with it, and reading and making record values.
// The writes are in TableWrite.cpp, the tags' searches in TableTag.cpp.
//
// The order of live records of each tag (TagOrder) is read from the index
// file as far as it is asked for, then kept current by every write.
#include "database/dbase/Table.h"

#include <algorithm>
#include <cstring>

#include "database/dbase/DbfFormat.h"
#include "database/dbase/Error.h"
#include "database/dbase/MdxCheck.h"
#include "database/dbase/TableImpl.h"

namespace dbase {
namespace detail {

// ---- Table: opening -----------------------------------------------------------

std::unique_ptr<Table> TableImpl::open(Env& env, const std::string& path, Access access) {
    std::unique_ptr<TableImpl> t(new TableImpl);
    t->env_ = &env;
    t->dbf_ = DbfTable::open(env, path, access);
    const std::string dir = dirName(path);
    t->stem_ = stemOf(baseName(path));
    bool memoFields = false;
    for (const auto& f : t->dbf_->fields()) memoFields = memoFields || f.isMemo();
    if (t->dbf_->hasMemoFile() || memoFields) {
        std::string name = env.findNoCase(dir, t->stem_ + ".DBT");
        if (name.empty()) {
            if (memoFields)
                throw Error::io(joinPath(dir, t->stem_ + ".DBT"), "fichier mémo introuvable");
        } else {
            t->memo_ = MemoFile::open(
                env, joinPath(dir, name), access,
                t->dbf_->dBase3Memo() ? MemoFile::Style::DBase3 : MemoFile::Style::DBase4);
        }
    }
    if (!t->dbf_->productionIndexFlag()) return t;

    std::string name = env.findNoCase(dir, t->stem_ + ".MDX");
    if (name.empty())
        throw Error::io(joinPath(dir, t->stem_ + ".MDX"),
                        std::string("index de production introuvable") + kReindexHint);
    try {
        t->mdx_ = MdxFile::open(env, joinPath(dir, name), access);
    } catch (const Error& e) {
        if (e.kind() != Error::Kind::Corrupt) throw;
        throw Error(e.kind(), e.what() + std::string(kReindexHint));
    }
    const auto& infos = t->mdx_->tags();
    for (size_t i = 0; i < infos.size(); ++i) {
        const MdxTag& info = infos[i];
        std::string why;
        auto expr = KeyExpr::parse(info.expression, t->dbf_->fields(), t->dbf_->codepage(), &why);
        if (expr && (expr->keyType() != info.keyType || expr->keyLength() != info.keyLength))
            throw Error::corrupt(t->mdx_->path(), "index " + info.name +
                                                      " : le type ou la longueur des clés ne " +
                                                      "correspondent pas à l'expression " +
                                                      info.expression + kReindexHint);
        if (!expr && t->readOnly_.empty())
            t->readOnly_ = "Fichier " + t->mdx_->path() + " : index " + info.name + ", " + why +
                           " ; la table ne peut être que lue";
        if (info.hasFilter && t->readOnly_.empty()) {
            t->readOnly_ = "Fichier " + t->mdx_->path() + " : index " + info.name +
                           ", condition FOR non prise en charge (" + info.filter +
                           ") ; la table ne peut être que lue";
            expr.reset();
        }
        t->tags_.push_back(
            std::make_unique<TagImpl>(*t, static_cast<int>(i), info, std::move(expr)));
    }
    t->checkConsistency(access);
    t->learnDeleted(access);
    return t;
}

// The index must match the table. A file stamped consistent with the
// table's record count is taken as it is; a file stamped with a write under
// way, or with another record count, is checked in full and refused when it
// does not match; a file without stamp (written by another program) gets
// the structural check of its tree edges.
void TableImpl::checkConsistency(Access access) {
    MdxFile& m = *mdx_;
    const uint32_t count = dbf_->recordCount();
    if (m.stamp() == MdxFile::Stamp::Clean && m.stampRecords() == count) {
        indexTrusted_ = true;
        return;
    }
    if (m.stamp() == MdxFile::Stamp::None) {
        try {
            std::vector<uint8_t> k(512);
            for (size_t i = 0; i < m.tags().size(); ++i) {
                m.firstKey(static_cast<int>(i), k.data());
                m.lastKey(static_cast<int>(i), k.data());
            }
        } catch (const Error& e) {
            if (e.kind() != Error::Kind::Corrupt) throw;
            throw Error(e.kind(), e.what() + std::string(kReindexHint));
        }
        return;
    }
    IndexCheck c = checkProductionIndex(*dbf_, m, 1);
    if (!c.problems.empty()) {
        std::string why = m.stamp() == MdxFile::Stamp::Writing ? "une écriture n'a pas été terminée"
                                                               : "la table a changé sans son index";
        throw Error::corrupt(m.path(), "l'index ne correspond pas à sa table (" + why + " : " +
                                           c.problems.front() + ")" + kReindexHint);
    }
    indexTrusted_ = true;
    if (access == Access::ReadWrite) {
        deletedCount_ = 0;
        for (uint8_t d : deletedFlags()) deletedCount_ += d;
        ChangeScope change(*env_);
        m.endWrite(count, deletedCount_);
        change.commit();
    }
}

// The number of deleted records, known without a pass over the table file
// when the index's stamp says it and the table file has not been written
// since (not on a later day than the index). Otherwise it is counted once
// here when the table is opened for writing (and stamped for the next
// openings), or left unknown.
void TableImpl::learnDeleted(Access access) {
    if (deletedCount_ != MdxFile::kUnknown) return;
    const uint32_t count = dbf_->recordCount();
    if (count == 0) {
        deletedCount_ = 0;
        return;
    }
    if (!mdx_ || !indexTrusted_) return;
    MdxFile& m = *mdx_;
    if (m.stampDeleted() != MdxFile::kUnknown && m.stampDeleted() <= count &&
        !(dbf_->lastUpdate() > m.updated())) {
        deletedCount_ = m.stampDeleted();
        return;
    }
    if (access != Access::ReadWrite || !readOnly_.empty()) return;
    uint32_t deleted = 0;
    for (uint8_t d : deletedFlags()) deleted += d;
    ChangeScope change(*env_);
    m.endWrite(count, deleted);
    change.commit();
    deletedCount_ = deleted;
}

const std::vector<uint8_t>& TableImpl::deletedFlags() const {
    if (deletedKnown_) return deleted_;
    deleted_.assign(size_t(dbf_->recordCount()) + 1, 0);
    dbf_->scanRecords(
        [&](uint32_t recno, const uint8_t* rec) { deleted_[recno] = rec[0] == dbf::kDeleted; });
    deletedKnown_ = true;
    return deleted_;
}

// ---- Table: values ------------------------------------------------------------

FieldValue TableImpl::get(uint32_t recno, int field) const {
    const auto& fields = dbf_->fields();
    if (field < 0 || static_cast<size_t>(field) >= fields.size())
        throw Error::invalid("Table " + path() + " : champ " + std::to_string(field) +
                             " inexistant");
    FieldValue v = dbf_->get(recno, field);
    if (!fields[static_cast<size_t>(field)].isMemo()) return v;
    const auto* b = std::get_if<MemoBlock>(&v);
    if (!b) return Null{};
    if (!memo_) throw Error::corrupt(path(), "champ mémo sans fichier mémo");
    return decodeText(memo_->read(b->block), dbf_->codepage());
}

void TableImpl::set(RecordImage& image, int field, const FieldValue& v) const {
    const auto& fields = dbf_->fields();
    if (field < 0 || static_cast<size_t>(field) >= fields.size())
        throw Error::invalid("Table " + path() + " : champ " + std::to_string(field) +
                             " inexistant");
    const FieldDesc& f = fields[static_cast<size_t>(field)];
    if (!f.isMemo()) {
        dbf_->encode(image.bytes, field, v);
        return;
    }
    if (isNull(v)) {
        image.memoTexts[field] = std::string();
        return;
    }
    const auto* s = std::get_if<std::string>(&v);
    if (!s) throw Error::invalid("Champ " + f.name + " : type de valeur incompatible");
    if (!encodeText(*s, dbf_->codepage()))
        throw Error::invalid("Champ " + f.name +
                             " : caractère impossible à enregistrer dans le jeu " +
                             codepageName(dbf_->codepage()));
    image.memoTexts[field] = *s;
}

}  // namespace detail

std::unique_ptr<Table> Table::open(Env& env, const std::string& dbfPath, Access access) {
    return detail::TableImpl::open(env, dbfPath, access);
}

}  // namespace dbase
