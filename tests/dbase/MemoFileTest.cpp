/*
 * Tests the memo-file store in its two layouts by driving MemoFile through an in-memory MemEnv and
 * then checking the raw bytes that environment holds. create or open gives a handle. write stores
 * a text at the end of the file and returns its first block number, read takes that number back to
 * the text, and writeMany stores a batch. dBase IV files are made by create, while dBase III files
 * are built by hand with dbase3Memo. failWritesAfter cuts writes short, so the tests can check
 * that memos stored earlier stay readable and files stay unchanged.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/dbase/DbfFormat.h"
#include "database/dbase/Error.h"
#include "database/dbase/File.h"
#include "database/dbase/MemoFile.h"
#include "tests/dbase/TestUtil.h"

using namespace dbase;
using dbf::get16;
using dbf::get32;
using testutil::Bytes;

namespace {

// Text of n bytes that shows where each byte came from.
std::string sample(size_t n, char seed = 'a') {
    std::string s(n, ' ');
    // Each byte is the seed plus a value from 0 to 25. With seed 'a', index 0 gives 'a', index 1
    // gives 'h', and index 26 gives (182 + 1) % 26 = 1, so 'b'. Neighbouring bytes differ, so a
    // shifted read shows up.
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + (i * 7 + i / 26) % 26);
    // Texts of 3 bytes or fewer stay all letters. For n = 1500 the byte sits at index 750.
    if (n > 3) s[n / 2] = '\xE9';  // a Windows-1252 é in the middle
    return s;
}

// Checks the properties of a dBase IV memo file that the writer must keep:
// length a multiple of the block size, header's next block at the end, and
// each memo in place with its block header, text and end byte.
void expectSoundMemo(const Bytes& b, uint32_t bs,
                     const std::vector<std::pair<uint32_t, std::string>>& memos) {
    // The header block must be there before offsets 0 and 20 are read.
    ASSERT_GE(b.size(), bs);
    EXPECT_EQ(b.size() % bs, 0u);
    // With 512-byte blocks and a 1536-byte file, the first 32-bit word must be 3, the first block
    // past the data.
    EXPECT_EQ(get32(b.data()), b.size() / bs) << "next available block";
    EXPECT_EQ(get16(b.data() + 20), bs);
    for (const auto& [block, text] : memos) {
        SCOPED_TRACE("memo at block " + std::to_string(block));
        // Block numbers count from the start of the file, header included, so block 1 begins at
        // byte bs.
        size_t off = size_t(block) * bs;
        // ASSERT stops this memo's checks rather than reading past the end of the vector.
        ASSERT_LE(off + 8 + text.size(), b.size());
        // Each memo must begin with this fixed 32-bit word.
        EXPECT_EQ(get32(b.data() + off), 0x0008FFFFu);
        // The stored length counts the 8-byte block header with the text, so a 5-byte text gives
        // 13.
        EXPECT_EQ(get32(b.data() + off + 4), text.size() + 8);
        EXPECT_EQ(testutil::textOf(b.data() + off + 8, text.size()), text);
        // A 0x1F right after the text, for readers that look for it.
        ASSERT_LT(off + 8 + text.size(), b.size());
        EXPECT_EQ(b[off + 8 + text.size()], 0x1F);
    }
    // No two memos share a block.
    for (size_t i = 0; i < memos.size(); ++i)
        for (size_t j = 0; j < memos.size(); ++j) {
            if (i == j) continue;
            // a1 is one past the last block memo i takes: 8 header bytes, the text and the end
            // byte, rounded up. For 600 bytes at bs 512 that is (600 + 9 + 511) / 512 = 2 blocks.
            uint64_t a0 = memos[i].first, a1 = a0 + (memos[i].second.size() + 9 + bs - 1) / bs;
            uint64_t b0 = memos[j].first;
            // Only the start of memo j is tested against memo i's span. Looping over every ordered
            // pair covers the reverse case as well.
            EXPECT_FALSE(b0 >= a0 && b0 < a1) << "memos at " << a0 << " and " << b0 << " overlap";
        }
}

// Each test gets a fresh MemEnv, so no file carries over between tests.
class MemoFileTest : public ::testing::Test {
  protected:
    MemEnv env;
    const std::string path = "data/t_header.DBT";
};

}  // namespace

TEST_F(MemoFileTest, CreateWritesTheDbase4Header) {
    // With no block size given, create must make a dBase IV file of one 512-byte header block.
    auto m = MemoFile::create(env, path, "t_header");
    EXPECT_EQ(m->style(), MemoFile::Style::DBase4);
    EXPECT_EQ(m->blockSize(), 512u);
    const Bytes& b = env.bytes(path);
    ASSERT_EQ(b.size(), 512u);
    // In a new file the next free block is 1, right after the header.
    EXPECT_EQ(get32(b.data()), 1u);
    EXPECT_EQ(testutil::textOf(b.data() + 8, 8), "t_header");
    EXPECT_EQ(get16(b.data() + 20), 512);

    auto big = MemoFile::create(env, "data/big.dbt", "big", 1024);
    EXPECT_EQ(big->blockSize(), 1024u);
    EXPECT_EQ(env.bytes("data/big.dbt").size(), 1024u);
    // Reopening must take the block size from the header, not from the 512 default.
    EXPECT_EQ(
        MemoFile::open(env, "data/big.dbt", Access::ReadOnly, MemoFile::Style::DBase4)->blockSize(),
        1024u);

    // create refuses a path that exists and must leave that file as it was.
    EXPECT_THROW(MemoFile::create(env, path, "again"), Error);
    EXPECT_EQ(env.bytes(path).size(), 512u);
    // A limit of 0 makes the first write fail. The failed create must then leave no file behind.
    env.failWritesAfter(0);
    EXPECT_THROW(MemoFile::create(env, "data/failed.dbt", "failed"), Error);
    // A limit of -1 lifts the failure again before the file system is inspected.
    env.failWritesAfter(-1);
    EXPECT_FALSE(env.exists("data/failed.dbt"));
}

TEST_F(MemoFileTest, TextsOfEveryLengthAroundABlockRoundTrip) {
    for (uint32_t bs : {512u, 1024u}) {
        SCOPED_TRACE("block size " + std::to_string(bs));
        const std::string p = "data/m" + std::to_string(bs) + ".dbt";
        auto m = MemoFile::create(env, p, "m", static_cast<uint16_t>(bs));
        const Bytes empty = env.bytes(p);
        // An empty text gives block 0 and must not change a byte of the file.
        EXPECT_EQ(m->write(""), 0u) << "an empty memo is stored nowhere";
        EXPECT_EQ(env.bytes(p), empty);

        std::vector<std::pair<uint32_t, std::string>> memos;
        uint32_t expectedBlock = 1;
        // Lengths chosen around the block edge. At bs 512, 503 + 9 = 512 fills one block and 504
        // needs two. 3 * bs + 5 = 1541 takes (1550 + 511) / 512 = 4 blocks.
        for (size_t n : {size_t{1}, size_t{bs - 9}, size_t{bs - 8}, size_t{bs - 7}, size_t{bs},
                         size_t{3 * bs + 5}, size_t{100}}) {
            SCOPED_TRACE("length " + std::to_string(n));
            // Each memo gets its own seed letter, so reading the wrong block gives different text.
            std::string text = sample(n, char('a' + memos.size()));
            uint32_t block = m->write(text);
            EXPECT_EQ(block, expectedBlock) << "new text goes at the end";
            // header + text + the 0x1F end byte, in whole blocks
            expectedBlock += static_cast<uint32_t>((n + 8 + 1 + bs - 1) / bs);
            EXPECT_EQ(m->read(block), text);
            memos.emplace_back(block, text);
        }
        expectSoundMemo(env.bytes(p), bs, memos);
        // A fresh handle proves the memos can be read from the stored bytes alone.
        auto reopened = MemoFile::open(env, p, Access::ReadOnly, MemoFile::Style::DBase4);
        for (const auto& [block, text] : memos) EXPECT_EQ(reopened->read(block), text);
    }
}

TEST_F(MemoFileTest, AGrownOrReplacedMemoGoesToNewBlocksAndTheOldStaysReadable) {
    auto m = MemoFile::create(env, path, "t_header");
    const std::string first = "Vidange et filtres.";
    uint32_t b1 = m->write(first);
    uint32_t after1 = get32(env.bytes(path).data());
    EXPECT_EQ(b1, 1u);
    // The 19-byte text plus 9 bytes fits one block, so the next free block is 2.
    EXPECT_EQ(after1, 2u);

    // The text is 1520 bytes, which takes 3 blocks from block 2, so the next write lands at block
    // 5.
    const std::string grown = first + " " + sample(1500);
    uint32_t b2 = m->write(grown);
    EXPECT_EQ(b2, after1);
    EXPECT_EQ(m->read(b1), first) << "the old value is intact until the record points elsewhere";
    EXPECT_EQ(m->read(b2), grown);

    const std::string shrunk = "Pneus.";
    uint32_t b3 = m->write(shrunk);
    EXPECT_GT(b3, b2) << "even a shorter text never overwrites a memo in use";
    EXPECT_EQ(m->read(b2), grown);
    EXPECT_EQ(m->read(b3), shrunk);
    expectSoundMemo(env.bytes(path), 512, {{b1, first}, {b2, grown}, {b3, shrunk}});
}

TEST_F(MemoFileTest, NewTextGoesPastEverythingInTheFile) {
    // A file whose header points back into the data (a free-block chain
    // left by another program) or that lacks its last block's padding.
    auto m = MemoFile::create(env, path, "t_header");
    // 700 + 9 = 709 bytes take blocks 1 and 2, so "second" lands at block 3.
    uint32_t b1 = m->write(sample(700));
    uint32_t b2 = m->write("second");
    Bytes& b = env.bytes(path);
    // The header's next block is set back to 1, pointing into stored memos. The writer must still
    // go past the end of the file, to block 4.
    dbf::put32(b.data(), 1);
    EXPECT_EQ(m->write("third"), b2 + 1);
    EXPECT_EQ(m->read(b1), sample(700));
    EXPECT_EQ(m->read(b2), "second");

    // 2560 bytes become 2460, ending part-way through block 4. The next memo must start at the
    // following whole block, 5, and the file must be padded back to whole blocks.
    b.resize(b.size() - 100);  // last block not padded
    auto reopened = MemoFile::open(env, path, Access::ReadWrite, MemoFile::Style::DBase4);
    uint32_t b4 = reopened->write("fourth");
    EXPECT_EQ(b4, b2 + 2);
    EXPECT_EQ(reopened->read(b4), "fourth");
    EXPECT_EQ(reopened->read(b1), sample(700));
    EXPECT_EQ(env.bytes(path).size() % 512, 0u);
}

TEST_F(MemoFileTest, AFailingWriteLeavesStoredMemosIntact) {
    auto m = MemoFile::create(env, path, "t_header");
    uint32_t b1 = m->write("premier");
    // With 0 the first write of the memo fails. With 1 one write goes through before the failure.
    for (long okWrites : {0L, 1L}) {
        SCOPED_TRACE("failing after " + std::to_string(okWrites) + " writes");
        env.failWritesAfter(okWrites);
        // 900 bytes span two blocks, so the memo needs more than one write.
        EXPECT_THROW(m->write(sample(900)), Error);
        env.failWritesAfter(-1);
        EXPECT_EQ(m->read(b1), "premier");
    }
    // The text written before the header was lost is simply skipped.
    uint32_t b2 = m->write("second");
    EXPECT_GT(b2, b1);
    EXPECT_EQ(m->read(b2), "second");
    EXPECT_EQ(m->read(b1), "premier");
    expectSoundMemo(env.bytes(path), 512, {{b1, "premier"}, {b2, "second"}});
}

TEST_F(MemoFileTest, ReadOnlyFilesRefuseWrites) {
    // The write handle is dropped at the end of this statement, before the read-only open.
    MemoFile::create(env, path, "t_header")->write("texte");
    const Bytes before = env.bytes(path);
    auto m = MemoFile::open(env, path, Access::ReadOnly, MemoFile::Style::DBase4);
    // The refusal must come before any byte changes.
    EXPECT_THROW(m->write("autre"), Error);
    EXPECT_EQ(env.bytes(path), before);
}

// ---- dBase III memo files ---------------------------------------------------

namespace {

// A dBase III memo file: 512-byte blocks, each memo's text ended by 1A 1A.
Bytes dbase3Memo(const std::vector<std::string>& stored, std::vector<uint32_t>& blocks) {
    // One 512-byte header block, followed by each stored string from the next 512-byte boundary,
    // zero-padded.
    Bytes b(512, 0);
    b[16] = 0x03;
    for (const auto& s : stored) {
        // The block number is the current size in blocks, so the first string after the header is
        // at block 1.
        blocks.push_back(static_cast<uint32_t>(b.size() / 512));
        b.insert(b.end(), s.begin(), s.end());
        // Rounds up to a whole block, for example 517 bytes to 1024.
        b.resize((b.size() + 511) / 512 * 512, 0);
    }
    // As in dBase IV, the header's first word is the first block past the data.
    dbf::put32(b.data(), static_cast<uint32_t>(b.size() / 512));
    return b;
}

}  // namespace

TEST_F(MemoFileTest, Dbase3MemosEndAtTheirMarker) {
    struct Case {
        std::string stored;  // as it lies in the file from the memo's block on
        std::string text;    // what reading gives
    };
    const std::vector<Case> cases = {
        {"abc\x1A\x1A", "abc"},
        {"\x1A\x1A", ""},
        {sample(510) + "\x1A\x1A", sample(510)},    // fills its block exactly
        {sample(511) + "\x1A\x1A", sample(511)},    // the marker straddles two blocks
        {sample(600) + "\x1A\x1A", sample(600)},    // two blocks
        {sample(4095) + "\x1A\x1A", sample(4095)},  // straddles the reader's buffer
        {sample(5000) + "\x1A\x1A", sample(5000)},
        {testutil::S("fin DOS\x1A\0"), "fin DOS"},
        {"a\x1A"
         "b\x1A\x1A",
         "a\x1A"
         "b"},  // a lone 1A is text
        {"Ligne 1\r\nLigne 2\x1A\x1A", "Ligne 1\r\nLigne 2"},
    };
    std::vector<std::string> stored;
    for (const auto& c : cases) stored.push_back(c.stored);
    std::vector<uint32_t> blocks;
    env.bytes("old.dbt") = dbase3Memo(stored, blocks);
    auto m = MemoFile::open(env, "old.dbt", Access::ReadOnly, MemoFile::Style::DBase3);
    EXPECT_EQ(m->blockSize(), 512u);
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(m->read(blocks[i]), cases[i].text) << "case " << i;

    // A single 1A as the very last byte of the file also ends a memo.
    Bytes lone(512, 0);
    std::string last = "dernier\x1A";
    lone.insert(lone.end(), last.begin(), last.end());
    env.bytes("lone.dbt") = lone;
    EXPECT_EQ(MemoFile::open(env, "lone.dbt", Access::ReadOnly, MemoFile::Style::DBase3)->read(1),
              "dernier");
}

TEST_F(MemoFileTest, Dbase3MemosRoundTripAndRefuseTheirMarkerInText) {
    std::vector<uint32_t> blocks;
    env.bytes("old.dbt") = dbase3Memo({"abc\x1A\x1A"}, blocks);
    auto m = MemoFile::open(env, "old.dbt", Access::ReadWrite, MemoFile::Style::DBase3);
    // The stored memo takes only block 1, so the new one starts at block 2.
    uint32_t b = m->write(sample(1000));
    EXPECT_EQ(b, 2u);
    EXPECT_EQ(m->read(b), sample(1000));
    EXPECT_EQ(m->read(1), "abc");
    const Bytes& bytes = env.bytes("old.dbt");
    EXPECT_EQ(get32(bytes.data()), bytes.size() / 512);
    // The text must be followed by its two 1A bytes at 512 * 2 + 1000.
    EXPECT_EQ(testutil::textOf(bytes.data() + 512 * 2 + 1000, 2), "\x1A\x1A");
    const Bytes before = bytes;
    // Each text holds a 1A that could end the memo when read back: before another 1A, before a
    // NUL, or as the last byte. All must be refused with nothing written.
    for (std::string bad : {std::string("a\x1A\x1A"
                                        "b"),
                            testutil::S("a\x1A\0b"), std::string("fin\x1A")})
        EXPECT_THROW(m->write(bad), Error);
    EXPECT_EQ(env.bytes("old.dbt"), before);
}

// Many texts stored together give the file that storing them one by one
// gives, in either style, and a refused text stops them all before anything
// is written.
TEST_F(MemoFileTest, TextsStoredTogetherAreStoredAsOneByOne) {
    // 503 and 504 bytes sit on either side of the one-block edge in dBase IV. Empty texts take no
    // block.
    const std::vector<std::string> texts{sample(10),   "", sample(503),   sample(504),
                                         sample(1500), "", sample(1, 'k')};
    for (const MemoFile::Style style : {MemoFile::Style::DBase4, MemoFile::Style::DBase3}) {
        SCOPED_TRACE(style == MemoFile::Style::DBase4 ? "dBase IV" : "dBase III");
        std::vector<uint32_t> unused;
        for (const char* name : {"one.dbt", "many.dbt"}) {
            // Both files start with one memo at block 1, so each batch must start after the
            // existing data.
            if (style == MemoFile::Style::DBase4)
                MemoFile::create(env, name, "m", 512)->write("déjà là");
            else
                env.bytes(name) = dbase3Memo({"déjà là\x1A\x1A"}, unused);
        }
        auto one = MemoFile::open(env, "one.dbt", Access::ReadWrite, style);
        auto many = MemoFile::open(env, "many.dbt", Access::ReadWrite, style);
        std::vector<uint32_t> oneByOne;
        for (const std::string& t : texts) oneByOne.push_back(one->write(t));
        const std::vector<uint32_t> together =
            many->writeMany(std::vector<std::string_view>(texts.begin(), texts.end()));
        EXPECT_EQ(together, oneByOne);
        EXPECT_EQ(env.bytes("many.dbt"), env.bytes("one.dbt"));
        for (size_t k = 0; k < texts.size(); ++k) {
            // Empty texts got block 0, the header, and have nothing to read back.
            if (!texts[k].empty()) {
                EXPECT_EQ(many->read(together[k]), texts[k]) << k;
            }
        }
        EXPECT_EQ(many->read(1), "déjà là");

        const Bytes before = env.bytes("many.dbt");
        // For dBase IV, a text one byte over 64 MiB, which writeMany must refuse. For dBase III, a
        // text ending in 1A.
        const std::string refused =
            style == MemoFile::Style::DBase4 ? std::string(64u * 1024 * 1024 + 1, 'x') : "fin\x1A";
        // The refused text comes after a valid one. The whole batch must fail before "bon" reaches
        // the file.
        EXPECT_THROW(many->writeMany({"bon", refused}), Error);
        EXPECT_EQ(env.bytes("many.dbt"), before);
        // A batch of empty texts gives block 0 for each and writes nothing.
        EXPECT_EQ(many->writeMany({"", ""}), (std::vector<uint32_t>{0, 0}));
        EXPECT_EQ(env.bytes("many.dbt"), before);
    }
}
