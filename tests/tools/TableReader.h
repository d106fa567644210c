// Reads a whole table of a data set through the format layer, memo texts
// included, for tests that look at what a data set holds.
#pragma once

#include <string>
#include <vector>

#include "database/catalogue/Schema.h"
#include "database/dbase/DbfTable.h"
#include "database/dbase/FieldCodec.h"
#include "database/dbase/File.h"

namespace corvanel::testing {

struct TableRows {
    std::vector<dbase::FieldDesc> fields;
    uint8_t version = 0;
    uint8_t languageId = 0;
    bool indexFlag = false;
    // One value per field; memo fields hold their text (UTF-8) or Null.
    std::vector<std::vector<dbase::FieldValue>> rows;
    std::vector<bool> deleted;
    // The stored bytes of each record, flag included.
    std::vector<std::vector<uint8_t>> raw;

    int field(const std::string& name) const;
};

// Reads the table file of t in dataDir and its memo file when it has one.
TableRows readTable(dbase::Env& env, const std::string& dataDir, const TableSchema& t);

// A value as a double; throws when it is not a number.
double number(const dbase::FieldValue& v);
const std::string& text(const dbase::FieldValue& v);
dbase::Date date(const dbase::FieldValue& v);

}  // namespace corvanel::testing
