// The in-memory order of live records against a sorted model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "database/dbase/OrderIndex.h"

using namespace dbase;

namespace {

// 4-byte character keys: small key space, so many duplicates.
std::vector<uint8_t> key(int v) {
    // Four zero-padded digits make byte order agree with numeric order for the values used here (0
    // to 60): key(7) is "0007" and sorts before key(12), "0012"; the fifth byte only takes the
    // terminator snprintf writes, and it is dropped.
    char b[5];
    std::snprintf(b, sizeof b, "%04d", v);
    return std::vector<uint8_t>(b, b + 4);
}

// The expected order is pairs sorted by key, then by record number; for a descending tag order()
// re-sorts keys downward but keeps record numbers upward within a key, so (3,9),(5,2),(5,4) gives
// 2, 4, 9.
struct Model {
    bool descending;
    std::set<std::pair<int, uint32_t>> asc;  // (key, recno)
    std::vector<uint32_t> order() const {
        std::vector<std::pair<int, uint32_t>> v(asc.begin(), asc.end());
        if (descending)
            std::stable_sort(v.begin(), v.end(), [](auto& a, auto& b) {
                if (a.first != b.first) return a.first > b.first;
                return a.second < b.second;
            });
        std::vector<uint32_t> r;
        for (auto& e : v) r.push_back(e.second);
        return r;
    }
};

// Checks recnoAt and positionOf as inverses at every position, then lowerBound against a linear
// scan of the model.
void expectSame(const OrderIndex& o, const Model& m, const std::map<uint32_t, int>& keyOf) {
    std::vector<uint32_t> want = m.order();
    ASSERT_EQ(o.size(), want.size());
    for (uint32_t p = 0; p < want.size(); ++p) {
        ASSERT_EQ(o.recnoAt(p), want[p]) << "position " << p;
        ASSERT_EQ(o.positionOf(want[p]), p);
    }
    // lowerBound for every key value in range
    for (int k = 0; k <= 60; k += 3) {
        // expect counts the leading entries whose key lies strictly before k in the tag's
        // direction: ascending keys 3,3,6 give 2 for k=6, and descending keys 6,3,3 give 1 for
        // k=3.
        uint32_t expect = 0;
        while (expect < want.size()) {
            int kv = keyOf.at(want[expect]);
            bool before = m.descending ? kv > k : kv < k;
            if (!before) break;
            ++expect;
        }
        ASSERT_EQ(o.lowerBound(key(k).data()), expect) << "key " << k;
    }
}

}  // namespace

TEST(OrderIndex, RandomInsertsAndErasesMatchASortedModel) {
    for (bool descending : {false, true}) {
        std::map<uint32_t, int> keyOf;
        // The order asks the keys of the records it compares.
        OrderIndex o(KeyOrder{'C', 4, descending}, [&keyOf](uint32_t r, uint8_t* out) {
            std::memcpy(out, key(keyOf.at(r)).data(), 4);
        });
        Model m{descending, {}};
        std::mt19937 rng(descending ? 11 : 5);
        // Load a first batch in order, as from an index file.
        for (uint32_t r = 1; r <= 1500; ++r) keyOf[r] = int(rng() % 60);
        std::vector<std::pair<int, uint32_t>> sorted;
        for (auto& [r, k] : keyOf) sorted.push_back({k, r});
        // append receives records already in their final order, key in the tag's direction then
        // record number, the same order Model::order() produces.
        std::sort(sorted.begin(), sorted.end(), [&](auto& a, auto& b) {
            if (a.first != b.first) return descending ? a.first > b.first : a.first < b.first;
            return a.second < b.second;
        });
        for (auto& [k, r] : sorted) {
            o.append(r);
            m.asc.insert({k, r});
        }
        expectSame(o, m, keyOf);
        uint32_t next = 1501;
        for (int step = 0; step < 6000; ++step) {
            // op 0 to 4 inserts a new record, 5 to 8 erases one, and 9 erases one and reinserts it
            // under a new key; an empty model forces an insert.
            int op = int(rng() % 10);
            if (op < 5 || m.asc.empty()) {
                uint32_t r = next++;
                int k = int(rng() % 60);
                keyOf[r] = k;
                o.insert(key(k).data(), r);
                m.asc.insert({k, r});
            } else {
                auto it = m.asc.begin();
                std::advance(it, rng() % m.asc.size());
                uint32_t r = it->second;
                ASSERT_TRUE(o.erase(r));
                // A second erase of the same record must report that it is absent.
                ASSERT_FALSE(o.erase(r));
                m.asc.erase(it);
                if (op == 9) {  // a key change: back in at another place
                    int k = int(rng() % 60);
                    keyOf[r] = k;
                    o.insert(key(k).data(), r);
                    m.asc.insert({k, r});
                }
            }
            if (step % 500 == 0) expectSame(o, m, keyOf);
        }
        expectSame(o, m, keyOf);
        // Emptied completely, then refilled.
        while (!m.asc.empty()) {
            ASSERT_TRUE(o.erase(m.asc.begin()->second));
            m.asc.erase(m.asc.begin());
        }
        EXPECT_EQ(o.size(), 0u);
        EXPECT_EQ(o.lowerBound(key(5).data()), 0u);
        o.insert(key(3).data(), 7);
        m.asc.insert({3, 7});
        keyOf[7] = 3;
        expectSame(o, m, keyOf);
        EXPECT_EQ(o.positionOf(8), OrderIndex::npos);
        EXPECT_EQ(o.back(), 7u);
    }
}
