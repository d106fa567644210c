// The load benchmark's bookkeeping: what each simulated user was told was
// stored (its records, written to a file by the user's process and read back
// by the benchmark), and the verdict of comparing them with what the
// database holds at the end.
//
// Faults the verdict counts:
//   lost rows           a confirmed reading or visit that is not stored with
//                       the values the user typed;
//   unconfirmed rows    a stored reading or visit of the run that no user
//                       was told was stored (a post reported as failed that
//                       stored its row anyway);
//   stored twice        a stored reading or visit of the run equal to
//                       another (a post told failed, typed again, that had
//                       stored its row);
//   identifiers twice   an identifier shown to more than one new visit (by
//                       any users, stored or refused);
//   silent overwrites   bus edits confirmed over a marker that another
//                       confirmed edit had already replaced: each bus's
//                       confirmed edits must form one chain from the marker
//                       stored before the run, each edit reading what the
//                       previous one wrote;
//   broken chains       a confirmed edit that read a marker nobody wrote, or
//                       a bus whose stored marker is not the last edit of its
//                       chain (a confirmed edit lost).
#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace corvanel::bench {

// A reading (one bus, one day) and a visit (a row with an identifier): the
// day as YYYY-MM-DD, kilometres whole.
struct LoadReading {
    int64_t bus = 0;
    std::string day;
    int64_t km = 0;
    bool operator==(const LoadReading&) const = default;
};
struct LoadVisit {
    int64_t id = 0;
    int64_t bus = 0;
    std::string day;
    int64_t km = 0;
    bool operator==(const LoadVisit&) const = default;
};
// A confirmed bus edit: the marker the user read in the bus's marker field
// (shown before the edit began) and the one it wrote there. `stale`: the
// edit began on another marker than the one shown (the bus had changed
// since it was read, and the edit took the stored row as it was then).
struct LoadEdit {
    int64_t bus = 0;
    std::string read;
    std::string written;
    bool stale = false;
};

// What one user did.
struct UserRecords {
    // Every post, stored or refused: what it stored ('R' a reading, 'V' a
    // visit, 'E' a bus edit), how long the post took, and the whole action
    // (from the new row or the search for the bus to the end of the post).
    struct Post {
        char kind = 'R';
        double ms = 0;
        double actionMs = 0;
        bool operator==(const Post&) const = default;
    };
    std::vector<Post> posts;
    std::vector<LoadReading> readings;
    std::vector<int64_t> givenIds;  // the identifier each new visit showed
    std::vector<LoadVisit> visits;
    std::vector<LoadEdit> edits;
    int conflicts = 0;                  // bus posts refused: another user had changed the bus
    int refusals = 0;                   // other posts refused
    std::vector<std::string> messages;  // the first refusals' texts

    // One line per record. Markers hold no blank except the one read, which
    // ends its line.
    void write(std::ostream& out) const;
    // Appends the records of `in` (as write() gives them); false on a line
    // it cannot read.
    bool read(std::istream& in);
};

// What the database holds at the end: the readings and visits dated on the
// run's days, and the markers of the buses the users edited, before and
// after the run (right blanks removed).
struct StoredState {
    std::vector<LoadReading> readings;
    std::vector<LoadVisit> visits;
    std::map<int64_t, std::string> markersBefore;
    std::map<int64_t, std::string> markersAfter;
};

struct LoadVerdict {
    int lostRows = 0;
    int unconfirmedRows = 0;
    int identifiersTwice = 0;
    int silentOverwrites = 0;
    int brokenChains = 0;
    int storedTwice = 0;  // stored readings or visits equal to another stored one

    bool correct() const {
        return lostRows == 0 && unconfirmedRows == 0 && storedTwice == 0 && identifiersTwice == 0 &&
               silentOverwrites == 0 && brokenChains == 0;
    }
};

LoadVerdict judgeLoad(const std::vector<UserRecords>& users, const StoredState& stored);

// The p-th percentile (0 < p <= 100) by nearest rank; 0 without values.
double percentile(std::vector<double> values, double p);

}  // namespace corvanel::bench
