// Damaged and truncated table and memo files: every one gives a dbase::Error
// naming the file, nothing crashes, and nothing is written to the file.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "database/dbase/DbfFormat.h"
#include "database/dbase/DbfTable.h"
#include "database/dbase/Error.h"
#include "database/dbase/File.h"
#include "database/dbase/MemoFile.h"
#include "tests/dbase/TestUtil.h"

using namespace dbase;
using testutil::Bytes;

namespace {

// Each test puts its bytes under these two names in a fresh MemEnv, and the error texts are
// checked for the name of the file that was refused.
const std::string kTable = "data/t_entretien.DBF";
const std::string kMemo = "data/t_entretien.DBT";

// A small sound dBase IV table with memos: 6 records, memos of several sizes.
struct Sample {
    // The raw bytes of the table and of the memo file, as the writers produced them.
    Bytes dbf, dbt;
    // These are copied from the table so that tests can find record and field offsets without
    // parsing the header again.
    uint16_t headerLength = 0, recordLength = 0;
    std::vector<uint32_t> memoBlocks;  // the memo of each record, 0 = none
};

// The sample is built in memory, and its bytes are then copied out. The memo texts cover several
// cases: a short text, an empty text, 600 bytes spread over two 512-byte blocks, 504 bytes that
// with the 8-byte block header fill exactly one block, and a non-ASCII text.
Sample makeSample() {
    MemEnv env;
    auto t = DbfTable::create(env, kTable,
                              {{"ENT_ID", 'N', 11, 0},
                               {"ENT_NOM", 'C', 12, 0},
                               {"ENT_DATE", 'D', 8, 0},
                               {"ENT_FAIT", 'L', 1, 0},
                               {"ENT_KM", 'N', 19, 4},
                               {"ENT_COM", 'M', 10, 0}});
    auto m = MemoFile::create(env, kMemo, "t_entretien");
    Sample s;
    const std::vector<std::string> texts = {
        "Vidange.", "", std::string(600, 'x'), "Pneus", std::string(504, 'y'), "Freins à revoir"};
    for (int i = 0; i < 6; ++i) {
        auto rec = t->blankRecord();
        t->encode(rec, 0, int64_t(i + 1));
        t->encode(rec, 1, std::string("Bus n°") + std::to_string(i));
        // Months 1 to 6 and days 10 to 15 are all valid dates.
        t->encode(rec, 2, Date{2020, 1 + i, 10 + i});
        t->encode(rec, 3, i % 2 == 0);
        // The values 0, 1000.25, 2000.5 and so on need at most 4 decimals, so they fit the 19,4
        // field.
        t->encode(rec, 4, 1000.25 * i);
        // The text is encoded to Cp1252 so that the 'à' is stored as a single byte.
        auto text = encodeText(texts[size_t(i)], Codepage::Cp1252);
        uint32_t block = m->write(*text);
        s.memoBlocks.push_back(block);
        // A write that returns block 0 leaves the field null, because 0 means "no memo" in
        // memoBlocks.
        t->encode(rec, 5, block ? FieldValue(MemoBlock{block}) : FieldValue(Null{}));
        t->appendRecord(rec.data());
    }
    s.headerLength = t->headerLength();
    s.recordLength = t->recordLength();
    s.dbf = env.bytes(kTable);
    s.dbt = env.bytes(kMemo);
    return s;
}

// The sample is built once, on first use, as a function-local static. Tests only ever copy its
// bytes, so each damage starts from the same sound files.
const Sample& sample() {
    static const Sample s = makeSample();
    return s;
}

// Reads everything a user could ask for: every field of every record and
// every memo. Throws dbase::Error at the first damage found.
void readAll(Env& env, const std::string& table, const std::string& memo) {
    auto t = DbfTable::open(env, table, Access::ReadWrite);
    std::unique_ptr<MemoFile> m;
    if (t->hasMemoFile())
        m = MemoFile::open(env, memo, Access::ReadWrite,
                           t->dBase3Memo() ? MemoFile::Style::DBase3 : MemoFile::Style::DBase4);
    // Record numbers are 1-based and run up to the count stored in the header.
    for (uint32_t r = 1; r <= t->recordCount(); ++r) {
        (void)t->isDeleted(r);
        for (int f = 0; f < int(t->fields().size()); ++f) {
            FieldValue v = t->get(r, f);
            // Memos are fetched only when a memo file was opened. Decoding them in the table's
            // codepage means that bad text bytes are reached as well.
            if (auto* b = std::get_if<MemoBlock>(&v); b && m)
                (void)decodeText(m->read(b->block), t->codepage());
        }
    }
}

// Writes v at byte offset off of the whole buffer through the dbf encoder. Callers keep off plus
// the value's width inside b.
void put16(Bytes& b, size_t off, uint16_t v) {
    dbf::put16(b.data() + off, v);
}
void put32(Bytes& b, size_t off, uint32_t v) {
    dbf::put32(b.data() + off, v);
}

// Offset of descriptor i (0-based) and of a field inside record r (1-based).
size_t desc(size_t i) {
    // The descriptors are 32 bytes each and follow the 32-byte main header. For example, desc(2) =
    // 96 is ENT_DATE. The tests poke +11 for the type, +16 for the width and +17 for the decimals.
    return 32 + 32 * i;
}
// For example, fieldAt(3, 24) = headerLength + 2 * recordLength + 24, which is the date of the
// third record.
size_t fieldAt(uint32_t r, size_t fieldOffset) {
    return sample().headerLength + size_t(r - 1) * sample().recordLength + fieldOffset;
}

// `what` labels the case in SCOPED_TRACE, and `apply` damages a copy of the sound bytes in place.
struct Damage {
    const char* what;
    std::function<void(Bytes&)> apply;
    const char* message;  // a piece of the error's text
};

}  // namespace

// This baseline proves that the undamaged sample reads fully, so any refusal in the other tests
// comes from the damage alone. Block 4 checks the memo that exactly fills its block.
TEST(DamagedFiles, SampleIsSound) {
    MemEnv env;
    env.bytes(kTable) = sample().dbf;
    env.bytes(kMemo) = sample().dbt;
    EXPECT_NO_THROW(readAll(env, kTable, kMemo));
    auto t = DbfTable::open(env, kTable, Access::ReadOnly);
    EXPECT_EQ(t->recordCount(), 6u);
    auto m = MemoFile::open(env, kMemo, Access::ReadOnly, MemoFile::Style::DBase4);
    EXPECT_EQ(m->read(sample().memoBlocks[4]), std::string(504, 'y'));
}

TEST(DamagedFiles, DamagedTableHeadersAndDescriptorsAreRefused) {
    // The header length and record length are captured by the lambdas to aim damage at the
    // terminator and at the record-length field.
    const size_t h = sample().headerLength;
    const uint16_t rl = sample().recordLength;
    const std::vector<Damage> damages = {
        {"empty file", [](Bytes& b) { b.clear(); }, "tronqué"},
        {"header cut at 20 bytes", [](Bytes& b) { b.resize(20); }, "tronqué"},
        {"cut inside the descriptors", [](Bytes& b) { b.resize(100); }, "tronqué"},
        {"cut before the terminator", [h](Bytes& b) { b.resize(h - 1); }, "tronqué"},
        {"unknown version byte", [](Bytes& b) { b[0] = 0x05; }, "version"},
        {"version byte zero", [](Bytes& b) { b[0] = 0x00; }, "version"},
        {"FoxPro table", [](Bytes& b) { b[0] = 0x30; }, "FoxPro"},
        {"FoxPro with memo", [](Bytes& b) { b[0] = 0xF5; }, "FoxPro"},
        {"FoxBase table", [](Bytes& b) { b[0] = 0xFB; }, "FoxPro"},
        {"dBase IV SQL table", [](Bytes& b) { b[0] = 0x43; }, "SQL"},
        {"encrypted", [](Bytes& b) { b[15] = 1; }, "chiffrée"},
        {"header length past the file", [](Bytes& b) { put16(b, 8, 60000); }, "tronqué"},
        {"header length zero", [](Bytes& b) { put16(b, 8, 0); }, "en-tête"},
        {"header length without descriptors", [](Bytes& b) { put16(b, 8, 32); }, "en-tête"},
        {"no 0x0D terminator", [h](Bytes& b) { b[h - 1] = 'X'; }, "terminateur"},
        {"header length short of the terminator", [h](Bytes& b) { put16(b, 8, uint16_t(h - 32)); },
         "terminateur"},
        {"record length one too long", [rl](Bytes& b) { put16(b, 10, uint16_t(rl + 1)); },
         "longueur d'enregistrement"},
        {"record length one too short", [rl](Bytes& b) { put16(b, 10, uint16_t(rl - 1)); },
         "longueur d'enregistrement"},
        {"record length zero", [](Bytes& b) { put16(b, 10, 0); }, "longueur d'enregistrement"},
        {"record count past the file", [](Bytes& b) { put32(b, 4, 7); }, "7 enregistrements"},
        {"record count huge", [](Bytes& b) { put32(b, 4, 0xFFFFFFFF); }, "tronqué"},
        {"last record cut", [](Bytes& b) { b.erase(b.end() - 30, b.end()); }, "tronqué"},
        {"unknown field type", [](Bytes& b) { b[desc(1) + 11] = 'X'; }, "ENT_NOM"},
        {"field type zero", [](Bytes& b) { b[desc(1) + 11] = 0; }, "ENT_NOM"},
        {"level-7 type in a dBase IV table", [](Bytes& b) { b[desc(0) + 11] = 'I'; }, "ENT_ID"},
        {"numeric width zero", [](Bytes& b) { b[desc(0) + 16] = 0; }, "ENT_ID"},
        {"numeric width 30", [](Bytes& b) { b[desc(0) + 16] = 30; }, "ENT_ID"},
        {"decimals past the width", [](Bytes& b) { b[desc(4) + 17] = 19; }, "ENT_KM"},
        {"character width zero", [](Bytes& b) { b[desc(1) + 16] = 0; }, "ENT_NOM"},
        {"date width 7", [](Bytes& b) { b[desc(2) + 16] = 7; }, "ENT_DATE"},
        {"logical width 2", [](Bytes& b) { b[desc(3) + 16] = 2; }, "ENT_FAIT"},
        {"memo width 9", [](Bytes& b) { b[desc(5) + 16] = 9; }, "ENT_COM"},
        {"memo width 4", [](Bytes& b) { b[desc(5) + 16] = 4; }, "ENT_COM"},
        {"empty field name", [](Bytes& b) { b[desc(2)] = 0; }, "nom de champ"},
        {"control character in a name", [](Bytes& b) { b[desc(2) + 3] = 0x01; }, "nom de champ"},
        {"no field at all",
         [](Bytes& b) {
             // The terminator is placed right after the main header, and the header length is set
             // to 33 (32 + 1), so the table declares zero descriptors.
             b[32] = dbf::kTerminator;
             put16(b, 8, 33);
         },
         "aucun champ"},
        {"level-7 header cut",
         [](Bytes& b) {
             // With the version byte changed to 0x04, the 50 remaining bytes are read as a cut
             // level-7 header.
             b[0] = 0x04;
             b.resize(50);
         },
         "tronqué"},
    };
    // Each case starts from a fresh environment holding an intact copy of the sample.
    for (const auto& d : damages) {
        SCOPED_TRACE(d.what);
        MemEnv env;
        Bytes& b = env.bytes(kTable);
        b = sample().dbf;
        d.apply(b);
        // This snapshot is taken after the damage, so that the comparison below catches any write
        // made by the open.
        const Bytes damaged = b;
        // Both access modes must refuse the file with a message that names it.
        for (Access a : {Access::ReadOnly, Access::ReadWrite}) {
            std::string msg =
                testutil::expectErrorNaming(kTable, [&] { DbfTable::open(env, kTable, a); });
            EXPECT_NE(msg.find(d.message), std::string::npos) << msg;
        }
        EXPECT_EQ(env.bytes(kTable), damaged) << "the damaged file was written to";
    }
}

// The headers stay sound, so the open succeeds and only a value in record 3 is damaged. The
// neighbouring records 2 and 4 must still read, which shows that the error stays with the damaged
// record.
TEST(DamagedFiles, DamagedValuesAreRefusedWhenRead) {
    // Offsets of the fields in a record: ID 1, NOM 12, DATE 24, FAIT 32, KM 33, COM 52.
    struct Case {
        const char* what;
        size_t offset;
        std::string bytes;
        int field;
    };
    const std::vector<Case> cases = {
        {"number with a comma", 33, "          1000,2500", 4},
        {"letters in a number", 1, "       12AB", 0},
        {"impossible date", 24, "20231301", 2},
        {"date with a blank", 24, "2023 101", 2},
        {"logical neither true nor false", 32, "X", 3},
        {"memo pointer not digits", 52, "     1x2  ", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemEnv env;
        Bytes& b = env.bytes(kTable);
        b = sample().dbf;
        // The replacement strings match the field widths, for example 19 bytes for ENT_KM and 11
        // for ENT_ID, so no neighbouring field is touched.
        std::copy(c.bytes.begin(), c.bytes.end(), b.begin() + long(fieldAt(3, c.offset)));
        const Bytes damaged = b;
        auto t = DbfTable::open(env, kTable, Access::ReadWrite);
        EXPECT_NO_THROW(t->get(2, c.field));
        EXPECT_NO_THROW(t->get(4, c.field));
        std::string msg = testutil::expectErrorNaming(kTable, [&] { t->get(3, c.field); });
        EXPECT_NE(msg.find("enregistrement 3"), std::string::npos) << msg;
        EXPECT_NE(msg.find(t->fields()[size_t(c.field)].name), std::string::npos) << msg;
        // The read is repeated here to check the error kind. expectErrorNaming above has already
        // required that it throws.
        try {
            t->get(3, c.field);
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), Error::Kind::Corrupt);
        }
        EXPECT_EQ(env.bytes(kTable), damaged);
    }
}

TEST(DamagedFiles, DamagedMemoFilesAndBlocksAreRefused) {
    const Sample& s = sample();
    // Reading one memo block at a time needs a memo that crosses a block boundary, so that the
    // middle of a memo can be aimed at.
    const uint32_t two = s.memoBlocks[2];  // a 600-byte memo over two blocks
    // This is the byte offset of that memo's 512-byte block, where its 8-byte header starts: 4
    // marker bytes, then a 4-byte length at +4.
    const size_t at = size_t(two) * 512;
    struct MemoDamage {
        const char* what;
        std::function<void(Bytes&)> apply;
        uint32_t block;  // the block to read
        const char* message;
    };
    // Cases with an empty apply leave the file intact and damage only the pointer that is read.
    // For example, two + 1 is the second block of the 600-byte memo.
    const std::vector<MemoDamage> damages = {
        {"pointer past the end", [](Bytes&) {}, 9999, "hors du fichier"},
        {"pointer to the header block", [](Bytes&) {}, 0, "hors du fichier"},
        {"pointer into the middle of a memo", [](Bytes&) {}, two + 1, "n'est pas un début"},
        {"no FF FF 08 00 marker", [at](Bytes& b) { b[at] = 0; }, two, "n'est pas un début"},
        {"wrong data offset", [at](Bytes& b) { b[at + 2] = 0x10; }, two, "n'est pas un début"},
        {"length past the end", [at](Bytes& b) { put32(b, at + 4, 100000); }, two, "longueur"},
        {"length below the block header", [at](Bytes& b) { put32(b, at + 4, 3); }, two, "longueur"},
        {"length huge", [at](Bytes& b) { put32(b, at + 4, 0xFFFFFFFF); }, two, "longueur"},
        {"file cut inside the memo", [at](Bytes& b) { b.resize(at + 300); }, two, "longueur"},
        {"file cut inside the block header", [at](Bytes& b) { b.resize(at + 5); }, two, "tronqué"},
        {"file cut before the memo", [at](Bytes& b) { b.resize(at); }, two, "hors du fichier"},
    };
    for (const auto& d : damages) {
        SCOPED_TRACE(d.what);
        MemEnv env;
        Bytes& b = env.bytes(kMemo);
        b = s.dbt;
        d.apply(b);
        const Bytes damaged = b;
        // The memo file's header is intact, so opening works and the damage only shows when the
        // block is read.
        auto m = MemoFile::open(env, kMemo, Access::ReadWrite, MemoFile::Style::DBase4);
        std::string msg = testutil::expectErrorNaming(kMemo, [&] { m->read(d.block); });
        EXPECT_NE(msg.find(d.message), std::string::npos) << msg;
        // A refused read leaves the object usable for other blocks.
        EXPECT_EQ(m->read(s.memoBlocks[0]), "Vidange.") << "the other memos stay readable";
        EXPECT_EQ(env.bytes(kMemo), damaged);
    }

    // Headers that cannot be a memo file's.
    const std::vector<Damage> headers = {
        {"memo file cut to 10 bytes", [](Bytes& b) { b.resize(10); }, "tronqué"},
        {"empty memo file", [](Bytes& b) { b.clear(); }, "tronqué"},
        {"block size 10", [](Bytes& b) { put16(b, 20, 10); }, "taille de bloc"},
        {"block size 1", [](Bytes& b) { put16(b, 20, 1); }, "taille de bloc"},
    };
    for (const auto& d : headers) {
        SCOPED_TRACE(d.what);
        MemEnv env;
        Bytes& b = env.bytes(kMemo);
        b = s.dbt;
        d.apply(b);
        const Bytes damaged = b;
        std::string msg = testutil::expectErrorNaming(
            kMemo, [&] { MemoFile::open(env, kMemo, Access::ReadWrite, MemoFile::Style::DBase4); });
        EXPECT_NE(msg.find(d.message), std::string::npos) << msg;
        EXPECT_EQ(env.bytes(kMemo), damaged);
    }
}

// The next-free-block number at offset 0 is pushed far past the file's end. Reads still work, but
// a write must be refused, and the file must be left as it was.
TEST(DamagedFiles, MemoFileWhoseNextBlockIsPastTheEndIsNotWritten) {
    MemEnv env;
    Bytes& b = env.bytes(kMemo);
    b = sample().dbt;
    put32(b, 0, 0x7FFFFFF0);
    const Bytes damaged = b;
    auto m = MemoFile::open(env, kMemo, Access::ReadWrite, MemoFile::Style::DBase4);
    EXPECT_EQ(m->read(sample().memoBlocks[0]), "Vidange.");
    testutil::expectErrorNaming(kMemo, [&] { m->write("nouveau texte"); });
    EXPECT_EQ(env.bytes(kMemo), damaged);
}

// Block 0 is a zeroed header, and block 1 holds 700 bytes with no end marker that run to the end
// of the 1212-byte file. Block 3 would start at byte 1536, which is past the end.
TEST(DamagedFiles, Dbase3MemoWithoutItsEndMarkerIsRefused) {
    MemEnv env;
    Bytes b(512, 0);
    std::string text(700, 'z');
    b.insert(b.end(), text.begin(), text.end());
    env.bytes("old.dbt") = b;
    auto m = MemoFile::open(env, "old.dbt", Access::ReadOnly, MemoFile::Style::DBase3);
    std::string msg = testutil::expectErrorNaming("old.dbt", [&] { m->read(1); });
    EXPECT_NE(msg.find("sans fin"), std::string::npos) << msg;
    testutil::expectErrorNaming("old.dbt", [&] { m->read(3); });
}

// ---- mutations --------------------------------------------------------------

namespace {

// A level-7 table with every level-7 type, and a dBase III table with a
// dBase III memo, beside the dBase IV sample: the bases of the mutations.
struct Base {
    std::string name;
    Bytes dbf, dbt;
};

// The three bases share the table and memo file names, so readAll and the mutation loop treat them
// alike.
std::vector<Base> mutationBases() {
    std::vector<Base> bases;
    bases.push_back({"dBase IV", sample().dbf, sample().dbt});
    {
        MemEnv env;
        // Every level-7 field type appears once, so mutations can reach each of their decoders.
        env.bytes(kTable) = testutil::level7Table({{"NOM", 'C', 6},
                                                   {"IDENT", 'I', 4},
                                                   {"COMPTEUR", '+', 4},
                                                   {"MONTANT", 'O', 8},
                                                   {"QUAND", '@', 8},
                                                   {"NOTE", 'M', 10},
                                                   {"PHOTO", 'B', 10},
                                                   {"QTE", 'N', 6, 2}},
                                                  "DBWINUS0", testutil::bytesOf("PROPS"), {});
        auto t = DbfTable::open(env, kTable, Access::ReadWrite);
        auto m = MemoFile::create(env, kMemo, "t");
        for (int i = 0; i < 4; ++i) {
            auto rec = t->blankRecord();
            t->encode(rec, 0, std::string("n") + std::to_string(i));
            // This gives -1500, -500, 500 and 1500, so both signs are covered.
            t->encode(rec, 1, int64_t(i * 1000 - 1500));
            t->encode(rec, 2, int64_t(i));
            t->encode(rec, 3, i * -2.5);
            t->encode(rec, 4, Timestamp{Date{2024, 1, 1 + i}, i * 1000});
            // The memo lengths 1, 301, 601 and 901 cover one, two and more blocks.
            t->encode(rec, 5, MemoBlock{m->write(std::string(300 * size_t(i) + 1, 'm'))});
            t->encode(rec, 6, MemoBlock{m->write("photo")});
            t->encode(rec, 7, i * 1.25);
            t->appendRecord(rec.data());
        }
        bases.push_back({"level 7", env.bytes(kTable), env.bytes(kMemo)});
    }
    {
        // The dBase III memo file is built by hand. It has a zeroed 512-byte header block, and
        // each memo ends with two 0x1A bytes and is padded to a block boundary.
        Bytes dbt(512, 0);
        std::vector<std::string> memos = {"premier\x1A\x1A", std::string(700, 'q') + "\x1A\x1A",
                                          "dernier\x1A\x1A"};
        std::vector<uint32_t> blocks;
        for (const auto& s : memos) {
            // The first memo starts at block 1, right after the header.
            blocks.push_back(uint32_t(dbt.size() / 512));
            dbt.insert(dbt.end(), s.begin(), s.end());
            // Rounding up to a multiple of 512 places the three memos at blocks 1, 2 and 4, and
            // the file ends at 2560 bytes.
            dbt.resize((dbt.size() + 511) / 512 * 512, 0);
        }
        // The first four bytes hold the next free block, which is 5 here.
        dbf::put32(dbt.data(), uint32_t(dbt.size() / 512));
        MemEnv env;
        auto t = DbfTable::create(env, kTable, {{"NOM", 'C', 8, 0}, {"NOTE", 'M', 10, 0}});
        for (uint32_t b : blocks) {
            auto rec = t->blankRecord();
            t->encode(rec, 0, std::string("r") + std::to_string(b));
            t->encode(rec, 1, MemoBlock{b});
            t->appendRecord(rec.data());
        }
        Bytes dbf = env.bytes(kTable);
        // The version byte is switched so that the table is read as the dBase III kind, matching
        // the hand-built memo file.
        dbf[0] = 0x83;
        bases.push_back({"dBase III", dbf, dbt});
    }
    return bases;
}

}  // namespace

TEST(DamagedFiles, RandomMutationsGiveAnErrorOrWorkButNeverCrash) {
    const std::vector<Base> bases = mutationBases();
    for (const auto& base : bases) {
        MemEnv env;
        env.bytes(kTable) = base.dbf;
        env.bytes(kMemo) = base.dbt;
        // Every base must read cleanly, so that each refusal below is due to its mutation.
        ASSERT_NO_THROW(readAll(env, kTable, kMemo)) << base.name;
    }
    // A fixed seed makes every run draw the same mutations, so the case number in a failure is
    // enough to reproduce it.
    std::mt19937 rng(20240315);
    // Returns a value in [0, n). It gives 0 for n = 0, so no modulo by zero happens.
    auto below = [&](size_t n) { return n == 0 ? size_t{0} : size_t(rng() % n); };
    // These are the edges of the signed and unsigned 8-, 16- and 32-bit ranges, where length and
    // count checks are most likely to overflow.
    const uint32_t extremes[] = {0,      1,      0x7F,    0x80,       0xFF,       0x100,
                                 0x7FFF, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    int worked = 0, refused = 0;
    const int kCases = 3600;
    for (int c = 0; c < kCases; ++c) {
        // The cases cycle through the bases in turn, 1200 each.
        const Base& base = bases[size_t(c) % bases.size()];
        Bytes dbf = base.dbf, dbt = base.dbt;
        // About three cases in five damage the table, and the rest damage the memo file.
        Bytes& target = below(5) < 3 ? dbf : dbt;
        // Most damage goes where the structure is: the headers and the
        // first records or memo blocks.
        const size_t hot = std::min<size_t>(target.size(), &target == &dbf ? 400 : 1100);
        switch (below(4)) {
            case 0:  // random bytes anywhere
                for (size_t k = 0, n = 1 + below(3); k < n && !target.empty(); ++k)
                    target[below(target.size())] = uint8_t(rng());
                break;
            case 1:  // random bytes in the structure
                for (size_t k = 0, n = 1 + below(2); k < n && hot; ++k)
                    target[below(hot)] = uint8_t(rng());
                break;
            case 2:  // truncation
                // The new length is anywhere from 0 up to the full size, which leaves the file
                // unchanged.
                target.resize(below(target.size() + 1));
                break;
            default:  // an extreme 16- or 32-bit value in the structure
                if (hot >= 4) {
                    // Since off is at most hot - 4, a 32-bit write stays inside the hot region.
                    size_t off = below(hot - 3);
                    uint32_t v = extremes[below(std::size(extremes))];
                    if (below(2))
                        dbf::put32(target.data() + off, v);
                    else
                        dbf::put16(target.data() + off, uint16_t(v));
                }
                break;
        }
        MemEnv env;
        env.bytes(kTable) = dbf;
        env.bytes(kMemo) = dbt;
        try {
            readAll(env, kTable, kMemo);
            ++worked;
        } catch (const Error& e) {
            ++refused;
            const std::string msg = e.what();
            if (msg.find(kTable) == std::string::npos && msg.find(kMemo) == std::string::npos)
                ADD_FAILURE() << "case " << c << " (" << base.name
                              << "): no file named in: " << msg;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "case " << c << " (" << base.name << "): " << e.what();
        }
        // The assertion stops the test at the first case that wrote to a file, whether it worked
        // or was refused.
        ASSERT_EQ(env.bytes(kTable), dbf) << "case " << c << " wrote to the table";
        ASSERT_EQ(env.bytes(kMemo), dbt) << "case " << c << " wrote to the memo file";
    }
    // The mutations reach both outcomes, so both paths were exercised.
    EXPECT_GT(worked, kCases / 10);
    // Both counts must exceed 360 of the 3600 cases.
    EXPECT_GT(refused, kCases / 10);
}
