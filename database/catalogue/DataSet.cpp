/*
 * Builds empty data sets from the catalogue's schema(). create first checks that nothing of the
 * set exists: on the real file system through the directory's own status, in a MemEnv by looking
 * for each file of dataSetFiles(). It then makes the directory and, table by table, the table
 * file, the memo file when the table has memo fields, and the production index when asked. Every
 * path is recorded before its file is written, so a failure anywhere removes all of them and the
 * new directory before the error is rethrown. buildIndexes writes the indexes later over tables
 * that already exist.
 */
#include "database/catalogue/DataSet.h"

#include <filesystem>
#include <system_error>

#include "database/dbase/DbfFormat.h"
#include "database/dbase/DbfTable.h"
#include "database/dbase/Error.h"
#include "database/dbase/MemoFile.h"

namespace corvanel {

namespace {

namespace fs = std::filesystem;

// Directories exist only on the real file system; a MemEnv keys its files by
// path and has none.
bool realFileSystem(dbase::Env& env) {
    // Any Env that is not a MemEnv counts as the real file system here.
    return dynamic_cast<dbase::MemEnv*>(&env) == nullptr;
}

std::string stem(const std::string& file) {
    // With no dot, find_last_of gives npos and the whole name is kept; "t_bus.DBF" gives "t_bus".
    return file.substr(0, file.find_last_of('.'));
}

std::vector<dbase::FieldSpec> fieldSpecs(const TableSchema& t) {
    std::vector<dbase::FieldSpec> defs;
    defs.reserve(t.fields.size());
    // Keeps the catalogue's field order, which becomes the order of the fields in each record.
    for (const auto& f : t.fields) defs.push_back(f.storage);
    return defs;
}

// Removes what a failed creation left behind; never throws.
void removeCreated(dbase::Env& env, const std::vector<std::string>& files, const std::string& dir,
                   bool dirCreated) {
    // Each removal swallows its own error, so one failure neither stops the others nor escapes the
    // caller's catch block.
    for (const auto& f : files) {
        try {
            env.remove(f);
        } catch (...) {
        }
    }
    if (dirCreated) {
        std::error_code ec;
        // Removes the directory only when it is empty; the error_code overload does not throw.
        fs::remove(dir, ec);
    }
}

void create(dbase::Env& env, const std::string& dataDir, bool withIndexes) {
    if (dataDir.empty()) throw dbase::Error::invalid("Dossier de données non précisé");
    const bool real = realFileSystem(env);
    std::error_code ec;
    bool exists = env.exists(dataDir);
    if (real) {
        // symlink_status does not follow links, so a dangling link at dataDir still counts as
        // existing; type none means the status could not be read.
        const fs::file_type type = fs::symlink_status(dataDir, ec).type();
        if (type == fs::file_type::none) throw dbase::Error::io(dataDir, ec.value());
        exists = type != fs::file_type::not_found;
    }
    // A MemEnv has no directories to find, so the set counts as existing as soon as any one of its
    // files is there.
    if (!real && !exists)
        for (const auto& f : dataSetFiles())
            if (env.exists(dbase::joinPath(dataDir, f))) exists = true;
    if (exists)
        throw dbase::Error::invalid("Le dossier " + dataDir +
                                    " existe déjà : aucune table n'a été créée");

    bool dirCreated = false;
    if (real) {
        // create_directory returns false without an error when the directory has appeared since
        // the check; that case is refused too.
        if (!fs::create_directory(dataDir, ec) || ec)
            throw ec ? dbase::Error::io(dataDir, ec.value())
                     : dbase::Error::io(dataDir, "création du dossier impossible");
        dirCreated = true;
    }

    std::vector<std::string> created;
    try {
        for (const auto& t : schema()) {
            const std::string dbfPath = dbase::joinPath(dataDir, t.fileName);
            // The path is recorded before the file is created, so a file left half written by a
            // failing create is removed as well.
            created.push_back(dbfPath);
            auto dbf =
                dbase::DbfTable::create(env, dbfPath, fieldSpecs(t), dbase::dbf::kDefaultLanguage);
            if (t.hasMemo()) {
                const std::string memoPath = dbase::joinPath(dataDir, t.memoFileName());
                created.push_back(memoPath);
                dbase::MemoFile::create(env, memoPath, stem(t.fileName));
            }
            // Releases the table just created before the index is built over the same file.
            dbf.reset();
            if (withIndexes) {
                created.push_back(dbase::joinPath(dataDir, t.mdxFileName()));
                dbase::buildProductionIndex(env, dbfPath, indexTags(t), dbase::Flush::None);
            }
        }
    } catch (...) {
        removeCreated(env, created, dataDir, dirCreated);
        // The original error is rethrown once the cleanup has finished.
        throw;
    }
}

}  // namespace

std::vector<dbase::TagDef> indexTags(const TableSchema& table) {
    dbase::TagDef tag;
    tag.name = table.tag.name;
    tag.expression = table.tag.expression;
    tag.descending = table.tag.descending;
    // The tag is never unique, whatever the catalogue holds.
    tag.unique = false;
    return {tag};
}

void createTables(dbase::Env& env, const std::string& dataDir) {
    create(env, dataDir, true);
}

void createTablesWithoutIndexes(dbase::Env& env, const std::string& dataDir) {
    create(env, dataDir, false);
}

void buildIndexes(dbase::Env& env, const std::string& dataDir) {
    // Stops at the first table that throws; indexes already rebuilt for earlier tables stay.
    for (const auto& t : schema())
        dbase::buildProductionIndex(env, dbase::joinPath(dataDir, t.fileName), indexTags(t),
                                    dbase::Flush::None);
}

std::vector<std::string> dataSetFiles() {
    std::vector<std::string> files;
    for (const auto& t : schema()) {
        // For each table: the table file, then its memo file when it has one, then its index.
        files.push_back(t.fileName);
        if (t.hasMemo()) files.push_back(t.memoFileName());
        files.push_back(t.mdxFileName());
    }
    return files;
}

}  // namespace corvanel
