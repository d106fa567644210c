// corvanel_dump_tables DATADIR: prints, as JSON on stdout, every table of the
// data set as our format layer reads it (fields, values, memo texts), with the
// catalogue's fields beside them, for comparison with other readers.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "database/catalogue/Schema.h"
#include "database/dbase/File.h"
#include "tests/tools/TableReader.h"

namespace {

using corvanel::testing::TableRows;

std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Null comes first, whatever the value's type. "%.17g" prints enough digits for a double to read
// back to the same value, so 0.1 shows as 0.10000000000000001. Dates become quoted ISO strings.
// There is no memo branch because readTable has already replaced memo references with text.
std::string jsonValue(const dbase::FieldValue& v) {
    if (dbase::isNull(v)) return "null";
    if (const auto* s = std::get_if<std::string>(&v)) return jsonString(*s);
    if (const auto* d = std::get_if<double>(&v)) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.17g", *d);
        return buf;
    }
    if (const auto* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
    if (const auto* d = std::get_if<dbase::Date>(&v)) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d->year, d->month, d->day);
        return jsonString(buf);
    }
    if (const auto* b = std::get_if<bool>(&v)) return *b ? "true" : "false";
    throw std::runtime_error("unexpected value kind");
}

std::string jsonField(const std::string& name, char type, int length, int decimals) {
    return "{\"name\": " + jsonString(name) + ", \"type\": " + jsonString(std::string(1, type)) +
           ", \"length\": " + std::to_string(length) +
           ", \"decimals\": " + std::to_string(decimals) + "}";
}

}  // namespace

// Exit code 2 for a wrong command line and 1 when reading any table throws; on success the output
// is one JSON object whose "tables" array follows the catalogue's order.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: corvanel_dump_tables DATADIR\n";
        return 2;
    }
    try {
        const std::string dir = argv[1];
        std::cout << "{\"tables\": [\n";
        bool firstTable = true;
        for (const auto& t : corvanel::schema()) {
            TableRows rows = corvanel::testing::readTable(dbase::Env::posix(), dir, t);
            // firstTable puts the comma and newline before every table but the first, so the array
            // never ends in a trailing comma.
            std::cout << (firstTable ? "" : ",\n") << "{\"cursor\": " << jsonString(t.cursor)
                      << ", \"file\": " << jsonString(t.fileName)
                      << ", \"memoFile\": " << (t.hasMemo() ? jsonString(t.memoFileName()) : "null")
                      << ", \"version\": " << int(rows.version)
                      << ", \"language\": " << int(rows.languageId) << ",\n \"schema\": [";
            firstTable = false;
            for (size_t i = 0; i < t.fields.size(); ++i) {
                const auto& f = t.fields[i].storage;
                std::cout << (i ? ", " : "") << jsonField(f.name, f.type, f.length, f.decimals);
            }
            std::cout << "],\n \"fields\": [";
            // The fields read from the file are printed apart from the catalogue's, so a mismatch
            // between the two shows up in the output.
            for (size_t i = 0; i < rows.fields.size(); ++i) {
                const auto& f = rows.fields[i];
                std::cout << (i ? ", " : "") << jsonField(f.name, f.type, f.length, f.decimals);
            }
            std::cout << "],\n \"records\": [";
            for (size_t r = 0; r < rows.rows.size(); ++r) {
                std::cout << (r ? ",\n  [" : "\n  [");
                for (size_t i = 0; i < rows.rows[r].size(); ++i)
                    std::cout << (i ? ", " : "") << jsonValue(rows.rows[r][i]);
                std::cout << "]";
            }
            // Deleted records still appear in "records"; this only counts how many of them carry
            // the deletion flag.
            std::cout << "],\n \"deleted\": "
                      << std::count(rows.deleted.begin(), rows.deleted.end(), true) << "}";
        }
        std::cout << "\n]}\n";
    } catch (const std::exception& e) {
        std::cerr << "corvanel_dump_tables: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
