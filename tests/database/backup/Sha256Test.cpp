// SHA-256 against the test vectors of FIPS 180-4 (and its long message),
// fed whole and in pieces of every awkward size.
#include <gtest/gtest.h>

#include <string>

#include "database/backup/Sha256.h"

namespace corvanel::backup {
namespace {

struct Vector {
    std::string message;
    const char* digest;
};

const Vector kVectors[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnop"
     "qrsmnopqrstnopqrstu",
     "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    // 55, 56 and 64 bytes: the padding on one block, spilling onto a second.
    {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
    {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
    {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Sha256, KnownDigestsWholeAndInPieces) {
    for (const Vector& v : kVectors) {
        SCOPED_TRACE(std::to_string(v.message.size()) + " bytes");
        EXPECT_EQ(Sha256::of(v.message), v.digest);
        for (size_t piece : {1, 3, 63, 64, 65, 1000}) {
            Sha256 h;
            for (size_t off = 0; off < v.message.size(); off += piece)
                h.update(v.message.data() + off, std::min(piece, v.message.size() - off));
            EXPECT_EQ(h.hex(), v.digest) << "pieces of " << piece;
        }
    }
}

}  // namespace
}  // namespace corvanel::backup
