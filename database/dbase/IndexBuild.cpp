// Building a production index from nothing: every record's keys computed in
// one pass over the table file, sorted, and the index file written in one go.
#include <strings.h>

#include <algorithm>

#include "database/dbase/DbfFormat.h"
#include "database/dbase/Error.h"
#include "database/dbase/TableImpl.h"

namespace dbase {

namespace {

// ---- bulk build -------------------------------------------------------------------

// Sorts the entries (keys[i], record i + 1) into perm. Tables written in
// runs that are each already in order (readings appended day by day, say)
// are put together without a full sort.
void sortEntries(const KeyOrder& ord, const uint8_t* keys, uint32_t count,
                 std::vector<uint32_t>& perm) {
    perm.resize(count);
    for (uint32_t i = 0; i < count; ++i) perm[i] = i;
    if (count < 2) return;
    const uint16_t kl = ord.length;
    auto less = [&](uint32_t a, uint32_t b) {
        return ord.entries(keys + size_t(a) * kl, a, keys + size_t(b) * kl, b) < 0;
    };
    struct Run {
        uint32_t start, length;
    };
    std::vector<Run> runs;
    uint32_t start = 0;
    const size_t maxRuns = std::max<size_t>(16, count / 32);
    for (uint32_t i = 1; i <= count; ++i) {
        if (i == count || !less(i - 1, i)) {
            runs.push_back({start, i - start});
            start = i;
            if (runs.size() > maxRuns) break;
        }
    }
    if (runs.size() <= maxRuns) {
        std::sort(runs.begin(), runs.end(),
                  [&](const Run& a, const Run& b) { return less(a.start, b.start); });
        bool disjoint = true;
        for (size_t r = 1; r < runs.size() && disjoint; ++r)
            disjoint = less(runs[r - 1].start + runs[r - 1].length - 1, runs[r].start);
        if (disjoint) {
            size_t k = 0;
            for (const Run& r : runs)
                for (uint32_t i = 0; i < r.length; ++i) perm[k++] = r.start + i;
            return;
        }
    }
    std::sort(perm.begin(), perm.end(), less);
}

}  // namespace

void buildProductionIndex(Env& env, const std::string& dbfPath, const std::vector<TagDef>& tags,
                          Flush flush) {
    auto dbf = DbfTable::open(env, dbfPath, Access::ReadWrite);
    std::vector<std::unique_ptr<KeyExpr>> exprs;
    for (size_t i = 0; i < tags.size(); ++i) {
        const TagDef& d = tags[i];
        if (d.name.empty() || d.name.size() > 10)
            throw Error::invalid("Table " + dbfPath + " : nom d'index invalide '" + d.name + "'");
        for (size_t j = 0; j < i; ++j)
            if (::strcasecmp(tags[j].name.c_str(), d.name.c_str()) == 0)
                throw Error::invalid("Table " + dbfPath + " : index " + d.name + " en double");
        std::string why;
        auto e = KeyExpr::parse(d.expression, dbf->fields(), dbf->codepage(), &why);
        if (!e) throw Error::invalid("Table " + dbfPath + ", index " + d.name + " : " + why);
        exprs.push_back(std::move(e));
    }
    const uint32_t count = dbf->recordCount();
    std::vector<std::vector<uint8_t>> keys(tags.size());
    for (size_t i = 0; i < tags.size(); ++i) keys[i].resize(size_t(count) * exprs[i]->keyLength());
    uint32_t deleted = 0;
    dbf->scanRecords([&](uint32_t recno, const uint8_t* rec) {
        deleted += rec[0] == dbf::kDeleted;
        for (size_t i = 0; i < tags.size(); ++i)
            exprs[i]->evaluate(rec, &keys[i][size_t(recno - 1) * exprs[i]->keyLength()],
                               kBlankDateHigh);
    });
    std::vector<std::vector<uint8_t>> sortedKeys(tags.size());
    std::vector<std::vector<uint32_t>> sortedRecnos(tags.size());
    std::vector<MdxBuildTag> build;
    std::vector<uint32_t> perm;
    for (size_t i = 0; i < tags.size(); ++i) {
        const uint16_t kl = exprs[i]->keyLength();
        KeyOrder ord{exprs[i]->keyType(), kl, tags[i].descending};
        sortEntries(ord, keys[i].data(), count, perm);
        std::vector<uint8_t>& sk = sortedKeys[i];
        std::vector<uint32_t>& sr = sortedRecnos[i];
        sk.reserve(size_t(count) * kl);
        sr.reserve(count);
        for (uint32_t p : perm) {
            const uint8_t* k = &keys[i][size_t(p) * kl];
            // Unique tags keep the first record of each key.
            if (tags[i].unique && !sr.empty() && ord.keys(&sk[sk.size() - kl], k) == 0) continue;
            sk.insert(sk.end(), k, k + kl);
            sr.push_back(p + 1);
        }
        std::vector<uint8_t>().swap(keys[i]);
        MdxBuildTag b;
        b.name = tags[i].name;
        b.expression = tags[i].expression;
        b.descending = tags[i].descending;
        b.unique = tags[i].unique;
        b.keyType = exprs[i]->keyType();
        b.keyLength = kl;
        b.keys = sk.data();
        b.recnos = sr.data();
        b.count = sr.size();
        build.push_back(b);
    }
    // The new index is written beside the old one and flushed, then takes
    // its name in one rename: a crash at any point leaves the old index or
    // the new one, never a part of either. The table's index flag comes
    // last, once the index it announces is there.
    const bool safe = flush == Flush::Safe;
    const std::string dir = dirName(dbfPath);
    const std::string stem = detail::stemOf(baseName(dbfPath));
    std::string name = env.findNoCase(dir, stem + ".MDX");
    if (name.empty()) name = stem + ".MDX";
    const std::string path = joinPath(dir, name);
    const std::string scratch = path + kScratchSuffix;
    if (env.exists(scratch)) env.remove(scratch);  // left by an interrupted build
    try {
        auto file = env.create(scratch);
        MdxFile::build(*file, stem, dbf->languageId(), build, count, deleted);
        if (safe) file->sync();
    } catch (const Error&) {
        try {
            env.remove(scratch);
        } catch (const Error&) {
        }
        throw;
    }
    env.rename(scratch, path);
    if (safe) env.syncDir(dir);
    if (!dbf->productionIndexFlag()) {
        dbf->setProductionIndexFlag(true);
        if (safe) dbf->sync();
    }
}

}  // namespace dbase
