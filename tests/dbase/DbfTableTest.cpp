#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "database/dbase/DbfFormat.h"
#include "database/dbase/DbfTable.h"
#include "database/dbase/Error.h"
#include "database/dbase/File.h"
#include "tests/dbase/TestUtil.h"

using namespace dbase;
using testutil::Bytes;

namespace {

const std::vector<FieldSpec> kBusFields = {
    {"BUS_ID", 'N', 11, 0},  {"BUS_NUMPL", 'C', 10, 0}, {"BUS_DTMES", 'D', 8, 0},
    {"BUS_KM", 'N', 19, 4},  {"BUS_COEF", 'F', 10, 3},  {"BUS_ACTIF", 'L', 1, 0},
    {"BUS_REM", 'M', 10, 0},
};

struct BusRow {
    FieldValue id, plate, date, km, coef, active, memo;
};

std::vector<uint8_t> encodeRow(const DbfTable& t, const BusRow& r) {
    auto rec = t.blankRecord();
    const FieldValue* values[] = {&r.id, &r.km, &r.coef, &r.active, &r.memo, &r.plate, &r.date};
    const char* names[] = {"BUS_ID",  "BUS_KM",    "BUS_COEF", "BUS_ACTIF",
                           "BUS_REM", "BUS_NUMPL", "BUS_DTMES"};
    for (size_t i = 0; i < 7; ++i) t.encode(rec, t.fieldIndex(names[i]), *values[i]);
    return rec;
}

void expectRow(const DbfTable& t, uint32_t recno, const BusRow& r) {
    SCOPED_TRACE("record " + std::to_string(recno));
    EXPECT_EQ(t.get(recno, 0), r.id);
    EXPECT_EQ(t.get(recno, 1), r.plate);
    EXPECT_EQ(t.get(recno, 2), r.date);
    EXPECT_EQ(t.get(recno, 3), r.km);
    EXPECT_EQ(t.get(recno, 4), r.coef);
    EXPECT_EQ(t.get(recno, 5), r.active);
    EXPECT_EQ(t.get(recno, 6), r.memo);
}

const std::vector<BusRow>& sampleRows() {
    static const std::vector<BusRow> rows = {
        {1.0, std::string("AB-123"), Date{2019, 4, 1}, 123456.75, 1.25, true, MemoBlock{1}},
        {2.0, std::string("Liège-7"), Date{2000, 2, 29}, 0.0, -0.5, false, Null{}},
        {Null{}, Null{}, Null{}, Null{}, Null{}, Null{}, Null{}},
        {2147483647.0, std::string("ÉÈÀÇ€Œœ"), Date{1999, 12, 31}, -12345678901.2345, 999999.999,
         true, MemoBlock{4294967295u}},
    };
    return rows;
}

// Checks the DBF properties every write must keep (header length and record
// length against the fields, terminator, file size, end marker, flags).
void expectSoundFile(const Bytes& b, size_t fieldCount, uint32_t count, uint16_t recordLength) {
    using namespace dbf;
    ASSERT_GE(b.size(), 33u);
    const uint16_t headerLength = get16(&b[kOffHeaderLength]);
    EXPECT_EQ(headerLength, 32 + 32 * fieldCount + 1);
    EXPECT_EQ(b[32 + 32 * fieldCount], kTerminator);
    EXPECT_EQ(get32(&b[kOffRecordCount]), count);
    EXPECT_EQ(get16(&b[kOffRecordLength]), recordLength);
    ASSERT_EQ(b.size(), size_t(headerLength) + size_t(count) * recordLength + 1);
    EXPECT_EQ(b.back(), kEndOfFile);
    for (uint32_t r = 0; r < count; ++r) {
        uint8_t flag = b[headerLength + size_t(r) * recordLength];
        EXPECT_TRUE(flag == kLive || flag == kDeleted) << "record " << r + 1;
    }
    Date today = Date::today();
    EXPECT_EQ((Date{1900 + b[1], b[2], b[3]}), today);
}

class DbfTableTest : public ::testing::Test {
  protected:
    MemEnv env;
    const std::string path = "data/t_bus.DBF";
};

}  // namespace

TEST_F(DbfTableTest, CreateWritesAnEmptyDbase4Table) {
    auto t = DbfTable::create(env, path, kBusFields);
    EXPECT_EQ(t->version(), 0x8B);
    EXPECT_TRUE(t->hasMemoFile());
    EXPECT_FALSE(t->dBase3Memo());
    EXPECT_FALSE(t->level7());
    EXPECT_EQ(t->recordCount(), 0u);
    EXPECT_EQ(t->codepage(), Codepage::Cp1252);
    EXPECT_EQ(t->lastUpdate(), Date::today());
    const Bytes& b = env.bytes(path);
    expectSoundFile(b, kBusFields.size(), 0, 1 + 11 + 10 + 8 + 19 + 10 + 1 + 10);
    EXPECT_EQ(b[dbf::kOffLanguage], 0x57);
    EXPECT_EQ(b[dbf::kOffMdxFlag], 0);
    EXPECT_EQ(b[dbf::kOffEncrypted], 0);
    for (int i = 12; i < 28; ++i) EXPECT_EQ(b[size_t(i)], 0) << i;
    // Descriptors: name NUL-filled to 11, type, width, decimals, rest zero.
    const uint8_t* d = &b[32 + 32 * 3];
    EXPECT_EQ(testutil::textOf(d, 11), std::string("BUS_KM\0\0\0\0\0", 11));
    EXPECT_EQ(d[11], 'N');
    EXPECT_EQ(d[16], 19);
    EXPECT_EQ(d[17], 4);
    for (int i : {12, 13, 14, 15, 18, 19, 20, 31}) EXPECT_EQ(d[i], 0) << i;

    auto plain = DbfTable::create(env, "data/plain.dbf", {{"A", 'C', 3, 0}}, 0x58);
    EXPECT_EQ(plain->version(), 0x03);
    EXPECT_EQ(env.bytes("data/plain.dbf")[dbf::kOffLanguage], 0x58);
    EXPECT_EQ(env.bytes("data/plain.dbf").size(), 32u + 32 + 1 + 1);
}

TEST_F(DbfTableTest, CreateRefusesUnsoundFieldsAndExistingFiles) {
    const std::vector<std::vector<FieldSpec>> bad = {
        {},
        {{"", 'C', 5, 0}},
        {{"ELEVENCHARS", 'C', 5, 0}},
        {{"lower", 'C', 5, 0}},
        {{"1ST", 'C', 5, 0}},
        {{"SP ACE", 'C', 5, 0}},
        {{"NOM", 'C', 5, 0}, {"NOM", 'N', 5, 0}},
        {{"ID", 'I', 4, 0}},
        {{"TS", '@', 8, 0}},
        {{"X", 'C', 0, 0}},
        {{"X", 'N', 21, 0}},
        {{"X", 'N', 5, 4}},
        {{"X", 'D', 10, 0}},
        {{"X", 'M', 4, 0}},
        {{"X", 'Q', 1, 0}},
    };
    for (size_t i = 0; i < bad.size(); ++i) {
        std::string p = "data/bad" + std::to_string(i) + ".dbf";
        EXPECT_THROW(DbfTable::create(env, p, bad[i]), Error) << i;
        EXPECT_FALSE(env.exists(p)) << i;
    }
    DbfTable::create(env, path, kBusFields);
    Bytes before = env.bytes(path);
    EXPECT_THROW(DbfTable::create(env, path, {{"A", 'C', 1, 0}}), Error);
    EXPECT_EQ(env.bytes(path), before);
}

TEST_F(DbfTableTest, AppendedRecordsReadBackAfterReopening) {
    {
        auto t = DbfTable::create(env, path, kBusFields);
        for (const auto& r : sampleRows()) {
            uint32_t n = t->appendRecord(encodeRow(*t, r).data());
            EXPECT_EQ(n, t->recordCount());
            expectRow(*t, n, r);
        }
    }
    const Bytes& b = env.bytes(path);
    expectSoundFile(b, kBusFields.size(), 4, 70);
    // The stored text of record 2, as a dBase reader sees it.
    const uint8_t* rec2 = &b[32 * 8 + 1 + 70];
    EXPECT_EQ(testutil::textOf(rec2, 70), std::string(" ") + "          2" + "Li\xE8ge-7   " +
                                              "20000229" + "             0.0000" + "    -0.500" +
                                              "F" + "          ");

    auto t = DbfTable::open(env, path, Access::ReadOnly);
    ASSERT_EQ(t->recordCount(), 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        expectRow(*t, i + 1, sampleRows()[i]);
        EXPECT_FALSE(t->isDeleted(i + 1));
    }
}

TEST_F(DbfTableTest, UpdateDeleteAndRecallWorkInPlaceAndKeepForeignBytes) {
    {
        auto t = DbfTable::create(env, path, kBusFields);
        for (const auto& r : sampleRows()) t->appendRecord(encodeRow(*t, r).data());
    }
    // Bytes this layer does not own, and an old date, as another program left them.
    Bytes& b = env.bytes(path);
    for (int i = 12; i < 28; ++i)
        if (i != 14 && i != 15) b[size_t(i)] = uint8_t(0xA0 + i);  // not the flags
    b[30] = 0x11;
    b[31] = 0x22;
    b[1] = 99;
    b[2] = 1;
    b[3] = 2;
    b[32 + 20] = 0x07;  // work-area byte of the first descriptor
    const Bytes original = b;

    auto t = DbfTable::open(env, path, Access::ReadWrite);
    EXPECT_EQ(t->lastUpdate(), (Date{1999, 1, 2}));
    EXPECT_EQ(env.bytes(path), original) << "opening wrote to the file";

    BusRow changed = sampleRows()[1];
    changed.plate = std::string("ZZ-999");
    changed.km = 42.5;
    changed.memo = MemoBlock{7};
    t->writeRecord(2, encodeRow(*t, changed).data());
    t->setDeleted(3, true);
    t->setDeleted(4, true);
    t->setDeleted(4, false);
    EXPECT_EQ(t->lastUpdate(), Date::today());
    expectRow(*t, 2, changed);  // through the cache
    EXPECT_TRUE(t->isDeleted(3));
    EXPECT_FALSE(t->isDeleted(4));

    const Bytes& after = env.bytes(path);
    expectSoundFile(after, kBusFields.size(), 4, 70);
    EXPECT_EQ(Bytes(after.begin() + 12, after.begin() + 28),
              Bytes(original.begin() + 12, original.begin() + 28));
    EXPECT_EQ(after[30], 0x11);
    EXPECT_EQ(after[31], 0x22);
    EXPECT_EQ(Bytes(after.begin() + 32, after.begin() + 32 * 8 + 1),
              Bytes(original.begin() + 32, original.begin() + 32 * 8 + 1));
    // Only the records written differ.
    const size_t h = 32 * 8 + 1;
    EXPECT_EQ(Bytes(after.begin() + h, after.begin() + h + 70),
              Bytes(original.begin() + h, original.begin() + h + 70));
    EXPECT_EQ(after[h + 2 * 70], dbf::kDeleted);
    EXPECT_EQ(Bytes(after.begin() + h + 2 * 70 + 1, after.begin() + h + 3 * 70),
              Bytes(original.begin() + h + 2 * 70 + 1, original.begin() + h + 3 * 70));
    EXPECT_EQ(Bytes(after.begin() + h + 3 * 70, after.end()),
              Bytes(original.begin() + h + 3 * 70, original.end()));

    auto again = DbfTable::open(env, path, Access::ReadOnly);
    expectRow(*again, 1, sampleRows()[0]);
    expectRow(*again, 2, changed);
    expectRow(*again, 3, sampleRows()[2]);
    EXPECT_TRUE(again->isDeleted(3));
    EXPECT_FALSE(again->isDeleted(4));
}

TEST_F(DbfTableTest, CachedRecordsFollowWritesAcrossManyChunks) {
    // Enough records for several cache chunks; reads load chunks before and
    // after the writes, so the cache must follow every write.
    auto t = DbfTable::create(env, path, {{"N", 'N', 11, 0}, {"PAD", 'C', 200, 0}});
    const uint32_t n = 2000;
    std::vector<uint8_t> many;
    for (uint32_t i = 1; i <= n / 2; ++i) {
        auto rec = t->blankRecord();
        t->encode(rec, 0, int64_t(i));
        many.insert(many.end(), rec.begin(), rec.end());
    }
    t->appendRecords(many.data(), n / 2);
    EXPECT_EQ(t->get(1, 0), FieldValue(1.0));
    EXPECT_EQ(t->get(n / 2, 0), FieldValue(double(n / 2)));  // a half-filled chunk
    for (uint32_t i = n / 2 + 1; i <= n; ++i) {
        auto rec = t->blankRecord();
        t->encode(rec, 0, int64_t(i));
        EXPECT_EQ(t->appendRecord(rec.data()), i);
    }
    for (uint32_t i = 1; i <= n; i += 7) {
        auto rec = t->blankRecord();
        t->encode(rec, 0, int64_t(i) * 10);
        t->writeRecord(i, rec.data());
    }
    auto fresh = DbfTable::open(env, path, Access::ReadOnly);
    ASSERT_EQ(fresh->recordCount(), n);
    std::vector<uint8_t> direct(size_t(n) * t->recordLength());
    fresh->readRecords(1, n, direct.data());
    for (uint32_t i = 1; i <= n; ++i) {
        double want = (i - 1) % 7 == 0 ? i * 10.0 : double(i);
        ASSERT_EQ(t->get(i, 0), FieldValue(want)) << i;
        ASSERT_EQ(fresh->get(i, 0), FieldValue(want)) << i;
        ASSERT_EQ(std::memcmp(t->record(i), direct.data() + size_t(i - 1) * t->recordLength(),
                              t->recordLength()),
                  0)
            << i;
    }
    expectSoundFile(env.bytes(path), 2, n, 212);
}

TEST_F(DbfTableTest, ScansReadEveryRecordInFileOrderAndCanStop) {
    // Records over several scan buffers, some deleted, the last buffer
    // half full; an empty table calls nothing.
    auto t = DbfTable::create(env, path, {{"N", 'N', 11, 0}, {"PAD", 'C', 200, 0}});
    t->scanRecords(
        [](uint32_t, const uint8_t*) { ADD_FAILURE() << "an empty table has no record"; });
    const uint32_t perBuffer = DbfTable::kScanBytes / t->recordLength();
    const uint32_t n = 2 * perBuffer + perBuffer / 2;
    std::vector<uint8_t> many;
    for (uint32_t i = 1; i <= n; ++i) {
        auto rec = t->blankRecord();
        t->encode(rec, 0, int64_t(i));
        if (i % 5 == 0) rec[0] = '*';
        many.insert(many.end(), rec.begin(), rec.end());
    }
    t->appendRecords(many.data(), n);
    uint32_t expected = 1;
    t->scanRecords([&](uint32_t recno, const uint8_t* rec) {
        ASSERT_EQ(recno, expected++);
        EXPECT_EQ(t->decodeStored(recno, rec, 0), FieldValue(double(recno)));
        EXPECT_EQ(rec[0] == '*', recno % 5 == 0) << recno;
    });
    EXPECT_EQ(expected, n + 1);
    // false stops at once, even inside a buffer.
    const uint32_t stopAt = perBuffer + 3;
    uint32_t last = 0;
    t->scanRecords([&](uint32_t recno, const uint8_t*) {
        last = recno;
        return recno < stopAt;
    });
    EXPECT_EQ(last, stopAt);
    // A damaged value names the file and the record, as get() does.
    auto rec = t->blankRecord();
    std::memcpy(rec.data() + 1, "  12x45    ", 11);
    t->writeRecord(7, rec.data());
    try {
        t->scanRecords([&](uint32_t recno, const uint8_t* r) { t->decodeStored(recno, r, 0); });
        ADD_FAILURE() << "the damaged number was read";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), Error::Kind::Corrupt);
        EXPECT_NE(std::string(e.what()).find("enregistrement 7"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
}

TEST_F(DbfTableTest, ZapEmptiesTheTableAndItGrowsAgain) {
    auto t = DbfTable::create(env, path, kBusFields);
    for (const auto& r : sampleRows()) t->appendRecord(encodeRow(*t, r).data());
    t->get(2, 1);  // loads the cache
    t->zap();
    EXPECT_EQ(t->recordCount(), 0u);
    expectSoundFile(env.bytes(path), kBusFields.size(), 0, 70);
    EXPECT_THROW(t->get(1, 0), Error);
    EXPECT_EQ(t->appendRecord(encodeRow(*t, sampleRows()[3]).data()), 1u);
    expectRow(*t, 1, sampleRows()[3]);
    expectRow(*DbfTable::open(env, path, Access::ReadOnly), 1, sampleRows()[3]);
}

TEST_F(DbfTableTest, WrongCallsAreRefusedWithoutTouchingTheFile) {
    {
        auto t = DbfTable::create(env, path, kBusFields);
        for (const auto& r : sampleRows()) t->appendRecord(encodeRow(*t, r).data());
    }
    const Bytes before = env.bytes(path);
    auto rw = DbfTable::open(env, path, Access::ReadWrite);
    auto rec = encodeRow(*rw, sampleRows()[0]);
    EXPECT_THROW(rw->get(0, 0), Error);
    EXPECT_THROW(rw->get(5, 0), Error);
    EXPECT_THROW(rw->writeRecord(5, rec.data()), Error);
    EXPECT_THROW(rw->setDeleted(0, true), Error);
    EXPECT_THROW(rw->readRecords(3, 3, std::vector<uint8_t>(3 * 70).data()), Error);
    auto badFlag = rec;
    badFlag[0] = 'X';
    EXPECT_THROW(rw->writeRecord(1, badFlag.data()), Error);
    EXPECT_THROW(rw->appendRecord(badFlag.data()), Error);
    std::vector<uint8_t> shortRec(10, ' ');
    EXPECT_THROW(rw->encode(shortRec, 0, 1.0), Error);
    EXPECT_EQ(rw->recordCount(), 4u);
    EXPECT_EQ(env.bytes(path), before);

    auto ro = DbfTable::open(env, path, Access::ReadOnly);
    EXPECT_FALSE(ro->writable());
    EXPECT_THROW(ro->writeRecord(1, rec.data()), Error);
    EXPECT_THROW(ro->appendRecord(rec.data()), Error);
    EXPECT_THROW(ro->setDeleted(1, true), Error);
    EXPECT_THROW(ro->zap(), Error);
    EXPECT_THROW(ro->setProductionIndexFlag(true), Error);
    EXPECT_EQ(env.bytes(path), before);
}

TEST_F(DbfTableTest, ProductionIndexFlagIsStoredInTheHeader) {
    auto t = DbfTable::create(env, path, kBusFields);
    t->setProductionIndexFlag(true);
    EXPECT_EQ(env.bytes(path)[dbf::kOffMdxFlag], 1);
    EXPECT_TRUE(DbfTable::open(env, path, Access::ReadOnly)->productionIndexFlag());
    t->setProductionIndexFlag(false);
    EXPECT_FALSE(DbfTable::open(env, path, Access::ReadOnly)->productionIndexFlag());
}

TEST_F(DbfTableTest, AFailingWriteLeavesEarlierRecordsIntact) {
    {
        auto t = DbfTable::create(env, path, kBusFields);
        t->appendRecord(encodeRow(*t, sampleRows()[0]).data());
        t->appendRecord(encodeRow(*t, sampleRows()[1]).data());
    }
    const Bytes before = env.bytes(path);
    auto t = DbfTable::open(env, path, Access::ReadWrite);
    auto rec = encodeRow(*t, sampleRows()[3]);

    // Append: the record is written, then the count. Fail each in turn.
    for (long okWrites : {0L, 1L}) {
        SCOPED_TRACE("append failing after " + std::to_string(okWrites) + " writes");
        env.failWritesAfter(okWrites);
        EXPECT_THROW(t->appendRecord(rec.data()), Error);
        env.failWritesAfter(-1);
        EXPECT_EQ(t->recordCount(), 2u);
        EXPECT_EQ(Bytes(env.bytes(path).begin(), env.bytes(path).begin() + 8),
                  Bytes(before.begin(), before.begin() + 8));
        auto reopened = DbfTable::open(env, path, Access::ReadOnly);
        ASSERT_EQ(reopened->recordCount(), 2u);
        expectRow(*reopened, 1, sampleRows()[0]);
        expectRow(*reopened, 2, sampleRows()[1]);
    }
    // Update in place and delete failing before they write anything.
    env.failWritesAfter(0);
    EXPECT_THROW(t->writeRecord(1, rec.data()), Error);
    EXPECT_THROW(t->setDeleted(2, true), Error);
    env.failWritesAfter(-1);
    expectRow(*t, 1, sampleRows()[0]);
    EXPECT_FALSE(t->isDeleted(2));
    expectRow(*DbfTable::open(env, path, Access::ReadOnly), 1, sampleRows()[0]);

    // After the failures, the table takes the next record at the right place.
    EXPECT_EQ(t->appendRecord(rec.data()), 3u);
    auto reopened = DbfTable::open(env, path, Access::ReadOnly);
    ASSERT_EQ(reopened->recordCount(), 3u);
    expectRow(*reopened, 3, sampleRows()[3]);
    expectSoundFile(env.bytes(path), kBusFields.size(), 3, 70);

    // A table whose creation fails leaves no file behind.
    env.failWritesAfter(0);
    EXPECT_THROW(DbfTable::create(env, "data/new.dbf", kBusFields), Error);
    env.failWritesAfter(-1);
    EXPECT_FALSE(env.exists("data/new.dbf"));
}

TEST_F(DbfTableTest, TextFollowsTheLanguageByte) {
    // 0x0D is a French DOS driver (code page 437): é is 0x82 there.
    auto t = DbfTable::create(env, path, {{"NOM", 'C', 8, 0}}, 0x0D);
    EXPECT_EQ(t->codepage(), Codepage::Cp437);
    auto rec = t->blankRecord();
    t->encode(rec, 0, std::string("été"));
    EXPECT_EQ(testutil::textOf(rec.data() + 1, 3), "\x82t\x82");
    EXPECT_THROW(t->encode(rec, 0, std::string("5 €")), Error);
    t->appendRecord(rec.data());
    EXPECT_EQ(DbfTable::open(env, path, Access::ReadOnly)->get(1, 0),
              FieldValue(std::string("été")));
}

TEST_F(DbfTableTest, FieldsAreFoundWithoutRegardToCase) {
    auto t = DbfTable::create(env, path, kBusFields);
    EXPECT_EQ(t->fieldIndex("BUS_ID"), 0);
    EXPECT_EQ(t->fieldIndex("bus_numpl"), 1);
    EXPECT_EQ(t->fieldIndex("Bus_Rem"), 6);
    EXPECT_EQ(t->fieldIndex("BUS"), -1);
    EXPECT_EQ(t->fieldIndex("BUS_IDX"), -1);
    EXPECT_EQ(t->fields()[3].offset, 1u + 11 + 10 + 8);
}

// ---- level-7 tables ---------------------------------------------------------

namespace {

const std::vector<testutil::Level7Field> kLevel7Fields = {
    {"NOM_DU_CLIENT_LONG", 'C', 10},
    {"IDENT", 'I', 4},
    {"COMPTEUR", '+', 4},
    {"MONTANT", 'O', 8},
    {"HORODATAGE", '@', 8},
    {"PHOTO", 'B', 10},
    {"OBJET", 'G', 10},
    {"NOTE", 'M', 10},
    {"QTE", 'N', 5, 1},
    {"PRIX", 'F', 8, 2},
    {"JOUR", 'D', 8},
    {"OK", 'L', 1},
};

// A record given as raw bytes, as the other program stored it.
Bytes level7Record(const std::string& name, const std::string& ident, const std::string& counter,
                   const std::string& amount, const std::string& stamp, const std::string& memos,
                   const std::string& rest) {
    std::string r = " " + name + ident + counter + amount + stamp + memos + rest;
    return testutil::bytesOf(r);
}

}  // namespace

TEST_F(DbfTableTest, Level7TablesReadEveryFieldType) {
    const Bytes props = testutil::bytesOf(std::string("\x10\x00\x01\x00PROPS-OPAQUE", 16));
    using testutil::S;
    std::vector<Bytes> records = {
        level7Record("Caf\xE9      ", S("\x80\x00\x00\x2A"), S("\x80\x00\x00\x01"),
                     S("\xC0\x93\x4A\x00\x00\x00\x00\x00"), S("\x42\xCD\x08\xAC\xB7\x76\x4A\x80"),
                     "         3"
                     "        12"
                     "         5",
                     " 12.5"
                     "   -3.14"
                     "20240315"
                     "T"),
        level7Record("          ", std::string(4, '\0'), std::string(4, '\0'), std::string(8, '\0'),
                     std::string(8, '\0'), std::string(30, ' '), std::string(22, ' ')),
        level7Record("x         ", S("\x7F\xFF\xFF\xFF"), S("\x80\x00\x00\x02"),
                     S("\x3F\xFB\xFF\xFF\xFF\xFF\xFF\xFF"), S("\x41\x94\x99\x70\0\0\0\0"),
                     std::string(30, ' '),
                     "  0.0"
                     "    0.00"
                     "19991231"
                     "F"),
    };
    env.bytes("l7.dbf") = testutil::level7Table(kLevel7Fields, "DBWINUS0", props, records);
    auto t = DbfTable::open(env, "l7.dbf", Access::ReadWrite);
    EXPECT_TRUE(t->level7());
    EXPECT_TRUE(t->hasMemoFile());
    EXPECT_EQ(t->version(), 0x8C);
    EXPECT_EQ(t->codepage(), Codepage::Cp1252);
    ASSERT_EQ(t->fields().size(), kLevel7Fields.size());
    EXPECT_EQ(t->fields()[0].name, "NOM_DU_CLIENT_LONG");
    EXPECT_EQ(t->fieldIndex("horodatage"), 4);
    ASSERT_EQ(t->recordCount(), 3u);

    const std::vector<std::vector<FieldValue>> want = {
        {std::string("Café"), int64_t{42}, int64_t{1}, 1234.5,
         Timestamp{Date{2024, 3, 15}, 45296789}, MemoBlock{3}, MemoBlock{12}, MemoBlock{5}, 12.5,
         -3.14, Date{2024, 3, 15}, true},
        {Null{}, Null{}, Null{}, Null{}, Null{}, Null{}, Null{}, Null{}, Null{}, Null{}, Null{},
         Null{}},
        {std::string("x"), int64_t{-1}, int64_t{2}, -2.5, Timestamp{Date{1, 1, 1}, 0}, Null{},
         Null{}, Null{}, 0.0, 0.0, Date{1999, 12, 31}, false},
    };
    for (uint32_t r = 0; r < 3; ++r)
        for (size_t f = 0; f < want[r].size(); ++f)
            EXPECT_EQ(t->get(r + 1, int(f)), want[r][f]) << "record " << r + 1 << " field " << f;

    // Every value written back through the encoder reads back the same, and
    // the header (long names, reserved descriptor bytes, properties block)
    // is kept byte for byte.
    const Bytes before = env.bytes("l7.dbf");
    const size_t headerLength = t->headerLength();
    for (uint32_t r = 0; r < 3; ++r) {
        auto rec = t->blankRecord();
        for (size_t f = 0; f < want[r].size(); ++f) t->encode(rec, int(f), want[r][f]);
        EXPECT_EQ(Bytes(rec.begin(), rec.end()), records[r]) << "record " << r + 1;
        t->writeRecord(r + 1, rec.data());
    }
    auto rec = t->blankRecord();
    t->encode(rec, 1, int64_t{-2147483647});
    t->encode(rec, 3, -0.0);
    t->encode(rec, 4, Timestamp{Date{9999, 12, 31}, 86399999});
    EXPECT_EQ(t->appendRecord(rec.data()), 4u);
    const Bytes& after = env.bytes("l7.dbf");
    EXPECT_EQ(Bytes(after.begin() + 4, after.begin() + 8), Bytes({4, 0, 0, 0}));
    EXPECT_EQ(Bytes(after.begin() + 8, after.begin() + headerLength),
              Bytes(before.begin() + 8, before.begin() + headerLength));
    const size_t rl = t->recordLength();
    EXPECT_EQ(rl, 87u);
    EXPECT_EQ(Bytes(after.begin() + headerLength, after.begin() + headerLength + 3 * rl),
              Bytes(before.begin() + headerLength, before.begin() + headerLength + 3 * rl));

    auto again = DbfTable::open(env, "l7.dbf", Access::ReadOnly);
    EXPECT_EQ(again->get(4, 1), FieldValue(int64_t{-2147483647}));
    EXPECT_EQ(again->get(4, 3), FieldValue(0.0));
    EXPECT_EQ(again->get(4, 4), FieldValue(Timestamp{Date{9999, 12, 31}, 86399999}));
    EXPECT_EQ(again->get(4, 0), FieldValue(Null{}));
}

TEST_F(DbfTableTest, Level7DriverNameChoosesTheCodepage) {
    std::vector<Bytes> records = {testutil::bytesOf(" \x82t\x82 ")};
    env.bytes("dos.dbf") = testutil::level7Table({{"NOM", 'C', 4}}, "DB437FR0", {}, records);
    auto t = DbfTable::open(env, "dos.dbf", Access::ReadOnly);
    EXPECT_EQ(t->version(), 0x04);
    EXPECT_FALSE(t->hasMemoFile());
    EXPECT_EQ(t->codepage(), Codepage::Cp437);
    EXPECT_EQ(t->get(1, 0), FieldValue(std::string("été")));
}
