// The load benchmark's verdict: what the simulated users were told was
// stored against what the database holds. Each case is a small story of
// confirmations and stored rows with the faults it must count, so that a
// check that lets a fault through (or cries wolf) shows here rather than as
// a false "met" in the benchmark's figures.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "bench/users/LoadVerdict.h"

namespace corvanel::bench {
namespace {

// The fault tallies a case expects; each starts at zero, so a case names only the counts it
// expects to be non-zero.
struct Counts {
    int lost = 0, unconfirmed = 0, twice = 0, overwrites = 0, broken = 0;
};

struct Case {
    const char* name;
    std::vector<UserRecords> users;
    StoredState stored;
    Counts expected;
};

// Each visit's identifier is also recorded as given to the user, since a confirmed visit was shown
// its identifier first.
UserRecords user(std::vector<LoadReading> readings, std::vector<LoadVisit> visits = {},
                 std::vector<LoadEdit> edits = {}) {
    UserRecords u;
    u.readings = std::move(readings);
    // This loop must run before visits is moved from; a moved-from vector is unspecified and
    // usually empty, which would lose the identifiers.
    for (const LoadVisit& v : visits) u.givenIds.push_back(v.id);
    u.visits = std::move(visits);
    u.edits = std::move(edits);
    return u;
}

// Stored rows, plus the marker of each bus before and after the run, keyed by bus id.
StoredState stored(std::vector<LoadReading> readings, std::vector<LoadVisit> visits,
                   std::map<int64_t, std::string> before, std::map<int64_t, std::string> after) {
    return {std::move(readings), std::move(visits), std::move(before), std::move(after)};
}

// r1 and r3 share bus 1 on different days, and r2 is bus 2 on r1's day.
const LoadReading r1{1, "2027-01-01", 100}, r2{2, "2027-01-01", 200}, r3{1, "2027-01-02", 150};
const LoadVisit v7{7, 1, "2027-01-01", 100}, v8{8, 2, "2027-01-01", 200};

std::vector<Case> cases() {
    std::vector<Case> c;
    // Stored rows come in a different order from the confirmations, so matching cannot rely on
    // position; bus 5's edits form one chain A, u0-1, u1-1, u0-2 across both users, and bus 6 is
    // never touched.
    c.push_back({"tout est là",
                 {user({r1, r3}, {v7}, {{5, "A", "u0-1"}, {5, "u1-1", "u0-2"}}),
                  user({r2}, {v8}, {{5, "u0-1", "u1-1"}})},
                 stored({r3, r2, r1}, {v8, v7}, {{5, "A"}, {6, "B"}}, {{5, "u0-2"}, {6, "B"}}),
                 {}});
    c.push_back(
        {"relevé confirmé absent", {user({r1, r2})}, stored({r1}, {}, {}, {}), {.lost = 1}});
    // A changed value counts twice: the confirmed reading is missing (lost), and the stored one
    // was confirmed by no one (unconfirmed).
    c.push_back({"relevé enregistré avec d'autres kilomètres",
                 {user({r1})},
                 stored({{1, "2027-01-01", 101}}, {}, {}, {}),
                 {.lost = 1, .unconfirmed = 1}});
    // A duplicate counts only as unconfirmed, because the single confirmation is matched by one of
    // the copies.
    c.push_back({"relevé enregistré deux fois pour une confirmation",
                 {user({r1})},
                 stored({r1, r1}, {}, {}, {}),
                 {.unconfirmed = 1}});
    c.push_back({"visite refusée mais enregistrée",
                 {user({}, {v7})},
                 stored({}, {v7, v8}, {}, {}),
                 {.unconfirmed = 1}});
    // Stored under bus 2 instead of bus 1, so like the changed reading it is both lost and
    // unconfirmed.
    c.push_back({"visite enregistrée sous un autre bus",
                 {user({}, {v7})},
                 stored({}, {{7, 2, "2027-01-01", 100}}, {}, {}),
                 {.lost = 1, .unconfirmed = 1}});
    {
        // Both users were shown identifier 7: the second post was refused
        // by the server, the identifier still given twice.
        UserRecords refused;
        // The refused user was given identifier 7 but has no visit, so the only fault is the
        // identifier given twice.
        refused.givenIds = {7};
        c.push_back({"identifiant donné à deux utilisateurs",
                     {user({}, {v7}), refused},
                     stored({}, {v7}, {}, {}),
                     {.twice = 1}});
    }
    // Both edits read A; the second was written without seeing the first, which makes one silent
    // overwrite.
    c.push_back({"deux modifications sur le même marqueur",
                 {user({}, {}, {{5, "A", "u0-1"}}), user({}, {}, {{5, "A", "u1-1"}})},
                 stored({}, {}, {{5, "A"}}, {{5, "u1-1"}}),
                 {.overwrites = 1}});
    // Three edits all read A; only one of them can follow A legitimately, so the other two count
    // as overwrites.
    c.push_back(
        {"trois modifications sur le même marqueur",
         {user({}, {}, {{5, "A", "u0-1"}, {5, "A", "u0-2"}}), user({}, {}, {{5, "A", "u1-1"}})},
         stored({}, {}, {{5, "A"}}, {{5, "u0-2"}}),
         {.overwrites = 2}});
    // The marker Z was never the initial value and never written, so the chain of edits is broken.
    c.push_back({"marqueur lu que personne n'a écrit",
                 {user({}, {}, {{5, "Z", "u0-1"}})},
                 stored({}, {}, {{5, "A"}}, {{5, "u0-1"}}),
                 {.broken = 1}});
    // The confirmed edit to u0-2 is missing from the final state, which stops at u0-1.
    c.push_back({"modification confirmée perdue",
                 {user({}, {}, {{5, "A", "u0-1"}, {5, "u0-1", "u0-2"}})},
                 stored({}, {}, {{5, "A"}}, {{5, "u0-1"}}),
                 {.broken = 1}});
    // The final marker was written by no confirmed edit.
    c.push_back({"bus changé sans modification confirmée",
                 {user({})},
                 stored({}, {}, {{5, "A"}}, {{5, "u0-9"}}),
                 {.broken = 1}});
    // The edited bus 9 has no initial marker in the stored state.
    c.push_back({"modification d'un bus dont le marqueur initial n'est pas connu",
                 {user({}, {}, {{9, "A", "u0-1"}})},
                 stored({}, {}, {{5, "A"}}, {{5, "A"}}),
                 {.broken = 1}});
    return c;
}

TEST(LoadVerdict, CountsEachFaultOfTheStory) {
    for (const Case& k : cases()) {
        SCOPED_TRACE(k.name);
        const LoadVerdict v = judgeLoad(k.users, k.stored);
        EXPECT_EQ(v.lostRows, k.expected.lost);
        EXPECT_EQ(v.unconfirmedRows, k.expected.unconfirmed);
        EXPECT_EQ(v.identifiersTwice, k.expected.twice);
        EXPECT_EQ(v.silentOverwrites, k.expected.overwrites);
        EXPECT_EQ(v.brokenChains, k.expected.broken);
        // correct() must hold exactly when every expected count is zero.
        const bool clean = k.expected.lost + k.expected.unconfirmed + k.expected.twice +
                               k.expected.overwrites + k.expected.broken ==
                           0;
        EXPECT_EQ(v.correct(), clean);
    }
}

// A user's records cross from its process to the benchmark's through a
// file: everything comes back, markers read with blanks or empty included.
TEST(LoadVerdict, RecordsReadBackAsWritten) {
    // Markers with blanks and an empty marker check that the file format keeps fields apart; the
    // second edit also sets stale.
    UserRecords u = user({r1, r2}, {v7}, {{5, "VF1 AB 12", "u3-1"}, {6, "", "u3-2", true}});
    // An identifier given without a visit, as for a refused post, must survive the round trip too.
    u.givenIds.push_back(9);
    // Fractional values check that the doubles come back unchanged.
    u.posts = {{'R', 0.25, 310.5}, {'E', 12.5, 14}, {'V', 3, 40.25}};
    u.conflicts = 2;
    u.refusals = 4;
    u.messages = {"Tentretien: clé en double", "Tbus: refusé"};
    std::stringstream file;
    u.write(file);
    UserRecords back;
    ASSERT_TRUE(back.read(file));
    EXPECT_EQ(back.posts, u.posts);
    EXPECT_EQ(back.readings, u.readings);
    EXPECT_EQ(back.givenIds, u.givenIds);
    EXPECT_EQ(back.visits, u.visits);
    ASSERT_EQ(back.edits.size(), 2u);
    EXPECT_EQ(back.edits[0].read, "VF1 AB 12");
    EXPECT_EQ(back.edits[0].written, "u3-1");
    EXPECT_FALSE(back.edits[0].stale);
    EXPECT_EQ(back.edits[1].read, "");
    EXPECT_TRUE(back.edits[1].stale);
    EXPECT_EQ(back.conflicts, 2);
    EXPECT_EQ(back.refusals, 4);
    EXPECT_EQ(back.messages, u.messages);

    // A truncated line must make read fail instead of returning partial records.
    std::stringstream damaged("R 1 2027-01-01\n");
    EXPECT_FALSE(UserRecords().read(damaged));
}

// The expected values follow the nearest-rank rule on sorted values, rank = ceil(p/100 × n): for
// {1,2,3,40} at 99, ceil(3.96) = 4 gives 40; for {3,1,2} at 50, ceil(1.5) = 2 gives 2; an empty
// list gives 0.
TEST(LoadVerdict, PercentileByNearestRank) {
    const std::vector<double> hundred = [] {
        std::vector<double> v;
        // Built in descending order, so percentile must sort the values before picking a rank.
        for (int k = 100; k >= 1; --k) v.push_back(k);
        return v;
    }();
    const struct {
        std::vector<double> values;
        double p, expected;
    } rows[] = {
        {{}, 99, 0},
        {{4}, 50, 4},
        {{4}, 99, 4},
        {hundred, 50, 50},
        {hundred, 99, 99},
        {hundred, 100, 100},
        {{1, 2, 3, 40}, 99, 40},
        {{3, 1, 2}, 50, 2},
    };
    for (const auto& r : rows) EXPECT_EQ(percentile(r.values, r.p), r.expected) << r.p;
}

}  // namespace
}  // namespace corvanel::bench
