#include "bench/users/LoadVerdict.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>
#include <tuple>

namespace corvanel::bench {

// ---- The records' file -----------------------------------------------------
//
//   L <kind> <ms> <action ms>    a post's latency (R, V or E), its action's
//   R <bus> <day> <km>           a confirmed reading
//   G <id>                       an identifier a new visit showed
//   V <id> <bus> <day> <km>      a confirmed visit
//   E <bus> <written> <stale> <read…>
//                                a confirmed bus edit (stale 0 or 1; the read
//                                marker last: it may hold blanks, or be empty)
//   C                            a conflict refused
//   X <message…>                 another refusal (its message kept)
//   N <count>                    refusals beyond the messages kept

void UserRecords::write(std::ostream& out) const {
    for (const Post& p : posts) out << "L " << p.kind << ' ' << p.ms << ' ' << p.actionMs << '\n';
    for (const LoadReading& r : readings)
        out << "R " << r.bus << ' ' << r.day << ' ' << r.km << '\n';
    for (int64_t id : givenIds) out << "G " << id << '\n';
    for (const LoadVisit& v : visits)
        out << "V " << v.id << ' ' << v.bus << ' ' << v.day << ' ' << v.km << '\n';
    for (const LoadEdit& e : edits)
        out << "E " << e.bus << ' ' << e.written << ' ' << int(e.stale) << ' ' << e.read << '\n';
    for (int k = 0; k < conflicts; ++k) out << "C\n";
    for (const std::string& m : messages) out << "X " << m << '\n';
    out << "N " << refusals - int(messages.size()) << '\n';
}

bool UserRecords::read(std::istream& in) {
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::istringstream s(line.substr(1));
        switch (line[0]) {
            case 'L': {
                Post p;
                if (!(s >> p.kind >> p.ms >> p.actionMs)) return false;
                posts.push_back(p);
                break;
            }
            case 'R': {
                LoadReading r;
                if (!(s >> r.bus >> r.day >> r.km)) return false;
                readings.push_back(r);
                break;
            }
            case 'G': {
                int64_t id = 0;
                if (!(s >> id)) return false;
                givenIds.push_back(id);
                break;
            }
            case 'V': {
                LoadVisit v;
                if (!(s >> v.id >> v.bus >> v.day >> v.km)) return false;
                visits.push_back(v);
                break;
            }
            case 'E': {
                LoadEdit e;
                int stale = 0;
                if (!(s >> e.bus >> e.written >> stale)) return false;
                e.stale = stale != 0;
                s.get();  // the blank before the read marker
                std::getline(s, e.read);
                edits.push_back(e);
                break;
            }
            case 'C':
                ++conflicts;
                break;
            case 'X':
                messages.push_back(line.size() > 2 ? line.substr(2) : std::string());
                ++refusals;
                break;
            case 'N': {
                int more = 0;
                if (!(s >> more)) return false;
                refusals += more;
                break;
            }
            default:
                return false;
        }
    }
    return true;
}

// ---- The verdict -------------------------------------------------------------

namespace {

// Each confirmed row stored with its values (lost otherwise), and each
// stored row confirmed (unconfirmed otherwise). Rows compare by key.
template <class Row, class Key>
void compareRows(const std::vector<Row>& confirmed, const std::vector<Row>& stored, Key key,
                 LoadVerdict& v) {
    std::multimap<decltype(key(stored.front())), const Row*> byKey;
    for (const Row& r : stored) byKey.emplace(key(r), &r);
    for (auto it = byKey.begin(); it != byKey.end(); ++it)
        for (auto before = byKey.lower_bound(it->first); before != it; ++before)
            if (*before->second == *it->second) {
                ++v.storedTwice;
                break;
            }
    std::set<const Row*> matched;
    for (const Row& c : confirmed) {
        const auto [first, last] = byKey.equal_range(key(c));
        const auto hit = std::find_if(
            first, last, [&](const auto& e) { return *e.second == c && !matched.count(e.second); });
        if (hit == last) {
            ++v.lostRows;
        } else {
            matched.insert(hit->second);
        }
    }
    v.unconfirmedRows += int(stored.size() - matched.size());
}

// Identifiers shown to more than one new row.
int givenTwice(const std::vector<UserRecords>& users) {
    std::map<int64_t, int> times;
    for (const UserRecords& u : users)
        for (int64_t id : u.givenIds) ++times[id];
    return int(
        std::count_if(times.begin(), times.end(), [](const auto& e) { return e.second > 1; }));
}

// One bus's confirmed edits against its markers before and after the run.
void judgeChain(const std::vector<const LoadEdit*>& edits, const std::string& before,
                const std::string& after, LoadVerdict& v) {
    std::map<std::string, int> readers;
    std::set<std::string> written;
    for (const LoadEdit* e : edits) {
        ++readers[e->read];
        written.insert(e->written);
    }
    // Two confirmed edits over one marker: the later one overwrote the
    // earlier without having seen it.
    for (const auto& [marker, n] : readers) {
        if (n > 1) v.silentOverwrites += n - 1;
        if (marker != before && !written.count(marker)) v.brokenChains += n;
    }
    // The stored marker ends the chain: the original when nothing was
    // confirmed, else a confirmed marker no confirmed edit read.
    const bool ends =
        edits.empty() ? after == before : written.count(after) && !readers.count(after);
    if (!ends) ++v.brokenChains;
}

}  // namespace

LoadVerdict judgeLoad(const std::vector<UserRecords>& users, const StoredState& stored) {
    LoadVerdict v;
    std::vector<LoadReading> readings;
    std::vector<LoadVisit> visits;
    std::map<int64_t, std::vector<const LoadEdit*>> edits;
    for (const UserRecords& u : users) {
        readings.insert(readings.end(), u.readings.begin(), u.readings.end());
        visits.insert(visits.end(), u.visits.begin(), u.visits.end());
        for (const LoadEdit& e : u.edits) edits[e.bus].push_back(&e);
    }
    compareRows(
        readings, stored.readings,
        [](const LoadReading& r) { return std::make_tuple(r.bus, r.day); }, v);
    compareRows(
        visits, stored.visits, [](const LoadVisit& r) { return r.id; }, v);
    v.identifiersTwice = givenTwice(users);
    for (const auto& [bus, before] : stored.markersBefore) {
        const auto after = stored.markersAfter.find(bus);
        const auto it = edits.find(bus);
        judgeChain(it == edits.end() ? std::vector<const LoadEdit*>() : it->second, before,
                   after == stored.markersAfter.end() ? std::string() : after->second, v);
    }
    // An edit of a bus whose marker was not read before the run has no chain.
    for (const auto& [bus, list] : edits)
        if (!stored.markersBefore.count(bus)) v.brokenChains += int(list.size());
    return v;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t rank = size_t(std::ceil(p / 100.0 * double(values.size())));
    return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

}  // namespace corvanel::bench
