// A data set: the directory that holds the sixteen tables of schema(), each
// with its table file, its memo file where the table has memo fields, and its
// production index. The data tool, the tests and the benchmarks make data sets
// through these functions, so that every set on disk has exactly the files,
// fields and tags the catalogue lists.
#pragma once

#include <string>
#include <vector>

#include "database/catalogue/Schema.h"
#include "database/dbase/File.h"
#include "database/dbase/Table.h"

namespace corvanel {

// Creates the directory dataDir and in it the sixteen tables, empty: for
// each table its table file named exactly as TableSchema::fileName (case
// included) with the fields of the catalogue in order, in Windows-1252 (dBase
// IV, language byte 0x57); an empty dBase IV memo file (512-byte blocks)
// where the table has memo fields; and its production index holding the
// table's tag.
//
// Before: dataDir does not exist, its parent directory does. On the real file
// system the directory itself is created; in a dbase::MemEnv, where
// directories are implicit, none of the set's files may exist yet.
// After: the set is complete, not flushed to the disk (the data tool makes
// it in a scratch folder that it flushes whole before giving it its name).
// Throws dbase::Error with a French message
// (Invalid when dataDir already exists, Io when a file cannot be written);
// then every file and the directory it created are removed again.
void createTables(dbase::Env& env, const std::string& dataDir);

// The same, without the production indexes (the table files' index flag is
// clear). For bulk writers that fill the tables first and then call
// buildIndexes once.
void createTablesWithoutIndexes(dbase::Env& env, const std::string& dataDir);

// The tags of the production index of a table, as the catalogue gives them.
std::vector<dbase::TagDef> indexTags(const TableSchema& table);

// Writes a fresh production index for every table of the set in dataDir
// (replacing the existing ones) and sets each table file's index flag,
// without flushing (see createTables).
// Before: the sixteen table files exist. Throws dbase::Error on failure.
void buildIndexes(dbase::Env& env, const std::string& dataDir);

// Every file a complete set holds, relative to dataDir, case as written:
// table files, memo files and index files.
std::vector<std::string> dataSetFiles();

}  // namespace corvanel
