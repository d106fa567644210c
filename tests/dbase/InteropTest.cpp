// Files written by programs no one here wrote: a dBase III table with memos
// from python3-dbf, and dBase IV tables from an independent dBase engine.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "database/dbase/DbfTable.h"
#include "database/dbase/Error.h"
#include "database/dbase/File.h"
#include "database/dbase/MemoFile.h"
#include "tests/dbase/TestUtil.h"

using namespace dbase;
using testutil::Bytes;

namespace {

// A memo field's text through the memo file; "" for no memo.
std::string memoText(const DbfTable& t, const MemoFile& m, uint32_t recno, int field) {
    FieldValue v = t.get(recno, field);
    if (isNull(v)) return "";
    return decodeText(m.read(std::get<MemoBlock>(v).block), t.codepage());
}

// ---- python3-dbf ------------------------------------------------------------

struct PyRow {
    std::string name, note;
    std::optional<double> n;
    std::optional<Date> d;
    std::optional<bool> l;
    bool deleted = false;
};

std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

std::string json(const std::vector<PyRow>& rows) {
    std::string out = "[";
    for (const auto& r : rows) {
        if (out.size() > 1) out += ",";
        out += "{\"NAME\":" + jsonString(r.name) + ",\"NOTE\":" + jsonString(r.note);
        out += ",\"N\":" + (r.n ? std::to_string(*r.n) : std::string("null"));
        std::string day;
        if (r.d) {
            std::string s = r.d->toDbf();
            day = "\"" + s.substr(0, 4) + "-" + s.substr(4, 2) + "-" + s.substr(6, 2) + "\"";
        }
        out += ",\"D\":" + (r.d ? day : std::string("null"));
        out += ",\"L\":" + (r.l ? std::string(*r.l ? "true" : "false") : std::string("null"));
        out += std::string(",\"DELETED\":") + (r.deleted ? "true" : "false") + "}";
    }
    return out + "]";
}

std::string longNote() {
    std::string s;
    for (int i = 1; i <= 40; ++i)
        s += "Ligne " + std::to_string(i) + " : contrôle des freins, pneus et éclairage.\r\n";
    return s;
}

}  // namespace

TEST(Interop, Dbase3TableWithMemosFromPython3DbfReadsBack) {
    const std::vector<PyRow> rows = {
        {"Liège", "Une note\r\navec accents é, è, ç et 5 €", 12.5, Date{2024, 3, 15}, true},
        {"", "", std::nullopt, std::nullopt, std::nullopt},
        {std::string(20, 'x'), longNote(), -3.25, Date{1999, 12, 31}, false},
        {"Œuvre", std::string(510, 'y'), 0.0, Date{2000, 2, 29}, std::nullopt, true},
        {"Besançon", std::string(511, 'q'), 99999.99, Date{1900, 1, 1}, true},
        {"Indenté", "« guillemets » ½ ¾ ÿ", -999.99, Date{2099, 12, 31}, false},
    };
    testutil::TempDir dir;
    const std::string rowsPath = dir.file("rows.json");
    const std::string table = dir.file("py3.dbf");
    {
        std::ofstream out(rowsPath, std::ios::binary);
        out << json(rows);
    }
    const std::string script = std::string(CORVANEL_SOURCE_DIR) + "/tests/dbase/write_db3_table.py";
    const std::string cmd = "/usr/bin/python3 '" + script + "' '" + rowsPath + "' '" + table + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0)
        << cmd << "\n(needs Debian's python3-dbf, which the test command installs)";

    Env& env = Env::posix();
    auto t = DbfTable::open(env, table, Access::ReadOnly);
    EXPECT_EQ(t->version(), 0x83);
    EXPECT_TRUE(t->dBase3Memo());
    EXPECT_EQ(t->codepage(), Codepage::Cp1252);
    ASSERT_EQ(t->fields().size(), 5u);
    const std::vector<std::tuple<const char*, char, int, int>> layout = {{"NAME", 'C', 20, 0},
                                                                         {"NOTE", 'M', 10, 0},
                                                                         {"N", 'N', 8, 2},
                                                                         {"D", 'D', 8, 0},
                                                                         {"L", 'L', 1, 0}};
    for (size_t i = 0; i < layout.size(); ++i) {
        const auto& [name, type, width, dec] = layout[i];
        EXPECT_EQ(t->fields()[i].name, name);
        EXPECT_EQ(t->fields()[i].type, type);
        EXPECT_EQ(t->fields()[i].length, width);
        EXPECT_EQ(t->fields()[i].decimals, dec);
    }
    std::string memoName = env.findNoCase(dir.path(), "py3.dbt");
    ASSERT_NE(memoName, "");
    auto m = MemoFile::open(env, dir.file(memoName), Access::ReadOnly, MemoFile::Style::DBase3);
    ASSERT_EQ(t->recordCount(), rows.size());
    for (uint32_t i = 0; i < rows.size(); ++i) {
        const PyRow& r = rows[i];
        const uint32_t recno = i + 1;
        SCOPED_TRACE("record " + std::to_string(recno));
        EXPECT_EQ(t->isDeleted(recno), r.deleted);
        EXPECT_EQ(t->get(recno, 0), r.name.empty() ? FieldValue(Null{}) : FieldValue(r.name));
        EXPECT_EQ(memoText(*t, *m, recno, 1), r.note);
        EXPECT_EQ(t->get(recno, 2), r.n ? FieldValue(*r.n) : FieldValue(Null{}));
        EXPECT_EQ(t->get(recno, 3), r.d ? FieldValue(*r.d) : FieldValue(Null{}));
        EXPECT_EQ(t->get(recno, 4), r.l ? FieldValue(*r.l) : FieldValue(Null{}));
    }
}

// ---- the independent engine's tables ----------------------------------------

namespace {

// A copy of the engine's files in a directory of the test's own.
class PeerEngine : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::filesystem::path from = std::string(CORVANEL_FIXTURES) + "/peer-engine";
        ASSERT_TRUE(std::filesystem::exists(from / "xb_bus.DBF")) << from;
        for (const char* name :
             {"xb_bus.DBF", "xb_km.DBF", "xb_entretien.DBF", "xb_entretien.DBT"}) {
            std::filesystem::copy_file(from / name, dir.file(name));
            std::filesystem::permissions(dir.file(name), std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::add);
        }
    }

    std::unique_ptr<DbfTable> open(const std::string& name, Access access = Access::ReadOnly) {
        return DbfTable::open(Env::posix(), dir.file(name), access);
    }

    testutil::TempDir dir;
};

std::string plate(uint32_t i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%c%c-%04u", 'A' + (7 * i) % 26, 'A' + (13 * i) % 26,
                  (37 * i) % 10000);
    return buf;
}

// The memo the engine stored for record i of xb_entretien ("" for none), in
// UTF-8: a short comment every fourth record, a long one every fortieth.
std::string entretienMemo(uint32_t i) {
    if (i % 4 != 0) return "";
    std::string s = "Vidange et filtres, bus " + std::to_string(i % 400) +
                    ". Pneus contrôlés; freins à revoir (" + std::to_string(i) + ").";
    if (i % 40 == 0)
        for (int k = 0; k < 30; ++k) s += " Ligne de commentaire prolongée pour dépasser un bloc.";
    return s;
}

void expectFields(const DbfTable& t, const std::vector<std::pair<std::string, char>>& fields) {
    ASSERT_EQ(t.fields().size(), fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(t.fields()[i].name, fields[i].first);
        EXPECT_EQ(t.fields()[i].type, fields[i].second);
        if (fields[i].second == 'N') {
            EXPECT_EQ(t.fields()[i].length, 19) << fields[i].first;
            EXPECT_EQ(t.fields()[i].decimals, 4) << fields[i].first;
        }
    }
}

}  // namespace

TEST_F(PeerEngine, BusTableReadsBackAsDescribed) {
    auto t = open("xb_bus.DBF");
    EXPECT_EQ(t->version(), 0x03);
    EXPECT_TRUE(t->productionIndexFlag());
    expectFields(*t, {{"BUS_ID", 'N'},
                      {"BUS_NUMPL", 'C'},
                      {"BUS_DTMES", 'D'},
                      {"BUS_NUMCHA", 'C'},
                      {"BUS_NUMID", 'C'},
                      {"BUS_TYBUID", 'N'},
                      {"BUS_PRO_ID", 'N'}});
    ASSERT_EQ(t->recordCount(), 3000u);
    for (uint32_t i = 1; i <= 3000; ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        char id[16];
        std::snprintf(id, sizeof id, "ID%06u", i);
        ASSERT_EQ(t->isDeleted(i), i % 10 == 0);
        ASSERT_EQ(t->get(i, 0), FieldValue(double(i)));
        ASSERT_EQ(t->get(i, 1), FieldValue(plate(i)));
        ASSERT_EQ(t->get(i, 2), FieldValue(Date::fromJulianDay(2450000 + (17 * i) % 9000)));
        ASSERT_EQ(t->get(i, 3), FieldValue(Null{}));
        ASSERT_EQ(t->get(i, 4), FieldValue(std::string(id)));
        ASSERT_EQ(t->get(i, 5), FieldValue(double(1 + i % 50)));
        ASSERT_EQ(t->get(i, 6), FieldValue(Null{}));
    }
}

TEST_F(PeerEngine, OdometerTableReadsBackAsDescribed) {
    auto t = open("xb_km.DBF");
    EXPECT_EQ(t->version(), 0x03);
    expectFields(*t, {{"KM_KM", 'N'}, {"KM_DATE", 'D'}, {"KM_BUS_ID", 'N'}});
    ASSERT_EQ(t->recordCount(), 1200u);
    for (uint32_t i = 1; i <= 1200; ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        const uint32_t day = (i - 1) / 400, bus = (i - 1) % 400 + 1;
        ASSERT_FALSE(t->isDeleted(i));
        FieldValue km = day == 2 && bus % 9 == 0 ? FieldValue(Null{})
                                                 : FieldValue(100000 + 1000.0 * bus + 250.5 * day);
        ASSERT_EQ(t->get(i, 0), km);
        ASSERT_EQ(t->get(i, 1), FieldValue(Date{2026, 12, 14 + int(day)}));
        ASSERT_EQ(t->get(i, 2), FieldValue(double(bus)));
    }
}

TEST_F(PeerEngine, MaintenanceTableAndItsMemosReadBackAsDescribed) {
    auto t = open("xb_entretien.DBF");
    EXPECT_EQ(t->version(), 0x8B);
    EXPECT_FALSE(t->dBase3Memo());
    expectFields(*t, {{"ENT_ID", 'N'},
                      {"ENT_COM", 'M'},
                      {"ENT_KMREEL", 'N'},
                      {"ENT_DATE", 'D'},
                      {"ENT_BUS_ID", 'N'}});
    auto m = MemoFile::open(Env::posix(), dir.file("xb_entretien.DBT"), Access::ReadOnly,
                            MemoFile::Style::DBase4);
    EXPECT_EQ(m->blockSize(), 1024u);
    // The engine writes language byte 0x1B (a DOS code page) but stores
    // Windows-1252 text: the table reads it as Windows-1252.
    EXPECT_EQ(t->languageId(), 0x1B);
    EXPECT_EQ(t->codepage(), Codepage::Cp1252);
    ASSERT_EQ(t->recordCount(), 600u);
    int longMemos = 0;
    for (uint32_t i = 1; i <= 600; ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        ASSERT_FALSE(t->isDeleted(i));
        ASSERT_EQ(t->get(i, 0), FieldValue(3.0 * i));
        ASSERT_EQ(t->get(i, 2), FieldValue(5000.0 * i));
        ASSERT_EQ(t->get(i, 3), FieldValue(Date{2020, 1, 1}.addDays(2 * i)));
        ASSERT_EQ(t->get(i, 4), FieldValue(double(1 + i % 400)));
        FieldValue ptr = t->get(i, 1);
        const std::string want = entretienMemo(i);
        if (want.empty()) {
            ASSERT_EQ(ptr, FieldValue(Null{}));
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<MemoBlock>(ptr));
        std::string stored = m->read(std::get<MemoBlock>(ptr).block);
        ASSERT_EQ(decodeText(stored, t->codepage()), want);
        if (stored.size() + 8 > 1024) ++longMemos;
    }
    EXPECT_EQ(longMemos, 15) << "the long memos span two 1024-byte blocks";
}

TEST_F(PeerEngine, OurWritesKeepTheEngineFilesReadable) {
    // Update a record with a new memo (in the engine's 1024-byte blocks),
    // delete one and append one; everything else reads as before.
    const Bytes dbtBefore = testutil::readFile(dir.file("xb_entretien.DBT"));
    uint32_t oldBlock = 0, newBlock = 0;
    const std::string newText = "Remplacé : " + std::string(1500, 'r');
    {
        auto t = open("xb_entretien.DBF", Access::ReadWrite);
        auto m = MemoFile::open(Env::posix(), dir.file("xb_entretien.DBT"), Access::ReadWrite,
                                MemoFile::Style::DBase4);
        oldBlock = std::get<MemoBlock>(t->get(40, 1)).block;
        newBlock = m->write(*encodeText(newText, Codepage::Cp1252));
        auto rec = std::vector<uint8_t>(t->record(40), t->record(40) + t->recordLength());
        t->encode(rec, 1, MemoBlock{newBlock});
        t->writeRecord(40, rec.data());
        t->setDeleted(7, true);
        auto added = t->blankRecord();
        t->encode(added, 0, int64_t(1803));
        t->encode(added, 3, Date{2026, 12, 16});
        EXPECT_EQ(t->appendRecord(added.data()), 601u);
    }
    EXPECT_EQ(newBlock, dbtBefore.size() / 1024) << "new text goes after the engine's blocks";
    const Bytes dbtAfter = testutil::readFile(dir.file("xb_entretien.DBT"));
    EXPECT_EQ(Bytes(dbtAfter.begin() + 4, dbtAfter.begin() + long(dbtBefore.size())),
              Bytes(dbtBefore.begin() + 4, dbtBefore.end()))
        << "only the header's next block changes in the engine's part of the file";
    EXPECT_EQ(dbtAfter.size() % 1024, 0u);
    EXPECT_EQ(dbf::get32(dbtAfter.data()), dbtAfter.size() / 1024);

    auto t = open("xb_entretien.DBF");
    auto m = MemoFile::open(Env::posix(), dir.file("xb_entretien.DBT"), Access::ReadOnly,
                            MemoFile::Style::DBase4);
    ASSERT_EQ(t->recordCount(), 601u);
    EXPECT_EQ(decodeText(m->read(newBlock), Codepage::Cp1252), newText);
    EXPECT_EQ(decodeText(m->read(oldBlock), Codepage::Cp1252), entretienMemo(40));
    for (uint32_t i = 1; i <= 600; ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        ASSERT_EQ(t->isDeleted(i), i == 7);
        ASSERT_EQ(t->get(i, 0), FieldValue(3.0 * i));
        if (i != 40 && i % 4 == 0) {
            ASSERT_EQ(
                decodeText(m->read(std::get<MemoBlock>(t->get(i, 1)).block), Codepage::Cp1252),
                entretienMemo(i));
        }
    }
    EXPECT_EQ(t->get(601, 0), FieldValue(1803.0));
    EXPECT_EQ(t->get(601, 1), FieldValue(Null{}));
    EXPECT_EQ(t->get(601, 2), FieldValue(Null{}));
    EXPECT_EQ(t->get(601, 3), FieldValue(Date{2026, 12, 16}));
    EXPECT_EQ(std::filesystem::file_size(dir.file("xb_entretien.DBF")),
              t->headerLength() + 601u * t->recordLength() + 1);
}
