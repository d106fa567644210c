// Several users on one database at once: N user processes, each with its own
// connection and its own data module over the server's tables (as the
// program opens them), store odometer readings, maintenance visits (rows
// whose identifier the data module gives) and bus edits for S seconds; then
// the benchmark compares what each user was told was stored with what the
// database holds (LoadVerdict.h) and prints one block of figures.
//
//   bench_users --database CONNINFO [--users 8] [--seconds 60] [--hot 16]
//
// The database holds a fleet (corvanel-data export); bench/users.sh makes
// one on a throwaway server. The users work on the days after the fleet's
// last reading or visit: user u stores the readings of the buses whose rank
// in BUS_ID order is u modulo N, day after day, so that no two users type a
// reading of the same bus and day. Every fifth action is a visit of one of
// the user's buses (its identifier shown at once, as the visit window shows
// it), every fifth a bus edit: one of the `hot` first buses, shared by all
// users, gets a marker "<run>u<user>-<n>" in its chassis number, which nothing
// else writes. A bus post refused because another user changed the bus is
// a conflict: cancelled, the bus read again, the edit tried again (three
// times at most).
//
// Exit status: 0 when every correctness check holds (whatever the speed), 1
// when one fails, 2 when the run itself failed.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDate>
#include <QLocale>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/users/LoadVerdict.h"
#include "database/Boxes.h"
#include "database/Udata.h"
#include "database/catalogue/Catalogue.h"
#include "database/catalogue/Schema.h"
#include "database/cursor/Conversions.h"
#include "database/pg/Connection.h"
#include "database/pg/ServerSchema.h"
#include "database/pg/ServerTables.h"

namespace {

using namespace corvanel;
using namespace corvanel::bench;
using Clock = std::chrono::steady_clock;

struct Options {
    std::string conninfo;
    int users = 8;
    int seconds = 60;
    int hot = 16;
    // A user process: its number, the run's first day, its records' file,
    // the pipes it says "ready" on and waits for the start on.
    int user = -1;
    std::string firstDay;
    std::string run;  // what sets this run's markers apart from earlier runs'
    std::string out;
    int readyFd = -1;
    int goFd = -1;
};

[[noreturn]] void usage(const std::string& why) {
    std::cerr << "bench_users : " << why
              << "\nusage : bench_users --database CONNINFO [--users N] [--seconds S] [--hot B]\n";
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options o;
    for (int k = 1; k < argc; ++k) {
        const std::string a = argv[k];
        if (k + 1 >= argc) usage("valeur manquante après " + a);
        const std::string v = argv[++k];
        auto number = [&](int min) {
            char* end = nullptr;
            const long n = std::strtol(v.c_str(), &end, 10);
            if (*end || n < min || n > 100000) usage("valeur incorrecte pour " + a + " : " + v);
            return int(n);
        };
        if (a == "--database")
            o.conninfo = v;
        else if (a == "--users")
            o.users = number(1);
        else if (a == "--seconds")
            o.seconds = number(1);
        else if (a == "--hot")
            o.hot = number(0);
        else if (a == "--user")
            o.user = number(0);
        else if (a == "--first-day")
            o.firstDay = v;
        else if (a == "--run")
            o.run = v;
        else if (a == "--out")
            o.out = v;
        else if (a == "--ready-fd")
            o.readyFd = number(0);
        else if (a == "--go-fd")
            o.goFd = number(0);
        else
            usage("option inconnue : " + a);
    }
    if (o.conninfo.empty()) usage("--database manquant");
    return o;
}

// ---- Names on the server, from the catalogue ---------------------------------

std::string table(const cat::Table& t) {
    return pg::Connection::quoteIdentifier(pg::tableName(tableSchema(t)));
}
std::string column(const cat::Field& f) {
    return pg::Connection::quoteIdentifier(pg::columnName(f.name));
}

// The buses' identifiers, ascending.
std::vector<int64_t> busIds(pg::Connection& c) {
    const pg::Result r = c.exec("SELECT " + column(cat::bus::BUS_ID) + " FROM " +
                                table(cat::bus::table) + " ORDER BY 1");
    std::vector<int64_t> ids;
    for (int k = 0; k < r.rows(); ++k) ids.push_back(std::stoll(std::string(r.value(k, 0))));
    return ids;
}

std::string rtrim(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return std::string(s);
}

// The markers of the first `hot` buses.
std::map<int64_t, std::string> markers(pg::Connection& c, int hot) {
    const pg::Result r =
        c.exec("SELECT " + column(cat::bus::BUS_ID) + ", " + column(cat::bus::BUS_NUMCHA) +
                   " FROM " + table(cat::bus::table) + " ORDER BY 1 LIMIT $1",
               {std::to_string(hot)});
    std::map<int64_t, std::string> out;
    for (int k = 0; k < r.rows(); ++k)
        out[std::stoll(std::string(r.value(k, 0)))] = rtrim(r.value(k, 1));
    return out;
}

int64_t whole(std::string_view text) {
    return std::llround(std::stod(std::string(text)));
}

// ---- One user ------------------------------------------------------------------

class User {
  public:
    User(const Options& o)
        : o_(o),
          connection_(o.conninfo),
          store_(connection_),
          conv_(QLocale(QLocale::French, QLocale::Belgium)),
          data_(store_, boxes_, conv_),
          random_(unsigned(o.user) * 7919u + 1u) {
        const std::vector<int64_t> all = busIds(connection_);
        for (size_t k = size_t(o.user); k < all.size(); k += size_t(o.users))
            mine_.push_back(all[k]);
        hot_.assign(all.begin(), all.begin() + std::min<size_t>(size_t(o.hot), all.size()));
        firstDay_ = QDate::fromString(QString::fromStdString(o.firstDay), Qt::ISODate);
        for (TTable* t : data_.tables()) t->open();
    }

    void run() {
        const auto end = Clock::now() + std::chrono::seconds(o_.seconds);
        for (int action = 0; Clock::now() < end; ++action) {
            try {
                if (action % 5 == 4 && !hot_.empty()) {
                    editBus();
                } else if (action % 5 == 2 && !mine_.empty()) {
                    storeVisit();
                } else if (!mine_.empty()) {
                    storeReading();
                }
            } catch (const std::exception& e) {
                // The server away (the fault mode) while finding or
                // beginning a row: nothing confirmed; the user goes on.
                lastMessage_ = e.what();
                for (TTable* t : data_.tables()) {
                    try {
                        if (t->isEditing()) refused(*t);
                    } catch (const std::exception&) {
                    }
                }
            }
        }
    }
    const UserRecords& records() const { return records_; }

  private:
    // The post, timed, and the action begun at `action`; false (the
    // message kept) when it was refused.
    bool post(TTable& t, char kind, Clock::time_point action) {
        const auto start = Clock::now();
        bool stored = true;
        // A lost connection says the row is not stored and to try again:
        // the user does, as told (a few times, a moment apart). A message
        // that the row may be stored is not retried.
        for (int attempt = 0;; ++attempt) {
            try {
                t.post();
                stored = true;
                break;
            } catch (const std::exception& e) {
                stored = false;
                lastMessage_ = e.what();
            }
            if (attempt == 20 || lastMessage_.find("réessayez") == std::string::npos ||
                !t.isEditing())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        const auto end = Clock::now();
        records_.posts.push_back({kind,
                                  std::chrono::duration<double, std::milli>(end - start).count(),
                                  std::chrono::duration<double, std::milli>(end - action).count()});
        return stored;
    }
    void refused(TTable& t) {
        if (records_.messages.size() < 3) records_.messages.push_back(oneLine(lastMessage_));
        ++records_.refusals;
        t.cancel();
    }
    static std::string oneLine(std::string s) {
        for (char& ch : s)
            if (ch == '\n' || ch == '\r') ch = ' ';
        return s;
    }
    std::string iso(const QDate& d) const { return d.toString(Qt::ISODate).toStdString(); }

    // The n-th row of a kind this user stores (n counted up): its buses in
    // turn, a day for each round of them, kilometres growing with the days.
    struct Slot {
        int64_t bus;
        QDate day;
        int64_t km;
    };
    Slot nextSlot(size_t& n) const {
        const size_t round = n / mine_.size();
        const Slot s{mine_[n % mine_.size()], firstDay_.addDays(qint64(round)),
                     100000 + 250 * int64_t(round) + o_.user};
        ++n;
        return s;
    }

    // A reading typed as the mileage grid takes it: a new row, its bus,
    // day and kilometres, posted.
    void storeReading() {
        const auto [bus, day, km] = nextSlot(readings_);
        TTable& km_ = data_.Tkm;
        const auto action = Clock::now();
        km_.append();
        km_.fieldByName(cat::km::KM_BUS_ID).setAsInteger(bus);
        km_.fieldByName(cat::km::KM_DATE).setAsDate(day);
        km_.fieldByName(cat::km::KM_KM).setAsFloat(double(km));
        if (post(km_, 'R', action))
            records_.readings.push_back({bus, iso(day), km});
        else
            refused(km_);
    }

    // A visit as the visits' window stores it: a new row that shows its
    // identifier at once, then its day, kilometres and bus.
    void storeVisit() {
        const auto [bus, day, km] = nextSlot(visits_);
        TTable& visit = data_.Tentretien;
        const auto action = Clock::now();
        try {
            visit.append();
        } catch (const std::exception& e) {
            lastMessage_ = e.what();
            refused(visit);
            return;
        }
        const int64_t given = visit.fieldByName(cat::entretien::ENT_ID).asInteger();
        records_.givenIds.push_back(given);
        visit.fieldByName(cat::entretien::ENT_DATE).setAsDate(day);
        visit.fieldByName(cat::entretien::ENT_KMREEL).setAsFloat(double(km));
        visit.fieldByName(cat::entretien::ENT_BUS_ID).setAsInteger(bus);
        if (post(visit, 'V', action))
            records_.visits.push_back(
                {visit.fieldByName(cat::entretien::ENT_ID).asInteger(), bus, iso(day), km});
        else
            refused(visit);
    }

    // A bus edit as the bus card makes it: the bus found and shown, a field
    // typed, posted. The marker read is the one shown before the edit
    // began: what the user typed over. A conflict is cancelled and tried
    // again from a fresh read.
    void editBus() {
        const int64_t bus = hot_[random_() % hot_.size()];
        const std::string written =
            o_.run + "u" + std::to_string(o_.user) + "-" + std::to_string(++edits_);
        TTable& t = data_.Tbus;
        for (int attempt = 0; attempt < 3; ++attempt) {
            const auto action = Clock::now();
            if (!t.locate(cat::bus::BUS_ID, QVariant(qint64(bus)))) {
                lastMessage_ = "bus " + std::to_string(bus) + " introuvable";
                refused(t);
                return;
            }
            const std::string read =
                rtrim(t.fieldByName(cat::bus::BUS_NUMCHA).asString().toStdString());
            t.edit();
            const std::string editing =
                rtrim(t.fieldByName(cat::bus::BUS_NUMCHA).asString().toStdString());
            t.fieldByName(cat::bus::BUS_NUMCHA).setAsString(QString::fromStdString(written));
            if (post(t, 'E', action)) {
                records_.edits.push_back({bus, read, written, editing != read});
                return;
            }
            const bool conflict = t.state() == DataSetState::Edit &&
                                  lastMessage_.find("autre poste") != std::string::npos;
            if (!conflict) {
                refused(t);
                return;
            }
            ++records_.conflicts;
            t.cancel();
            t.reloadFiles();
        }
    }

    const Options& o_;
    pg::Connection connection_;
    pg::ServerTables store_;
    SilentBoxes boxes_;
    const Conversions conv_;
    Tdata data_;
    std::mt19937 random_;
    std::vector<int64_t> mine_, hot_;
    QDate firstDay_;
    size_t readings_ = 0, visits_ = 0;
    int edits_ = 0;
    std::string lastMessage_;
    UserRecords records_;
};

int runUser(const Options& o) {
    try {
        User user(o);
        // Ready; then wait until the benchmark closes the start pipe.
        const char byte = 'r';
        if (::write(o.readyFd, &byte, 1) != 1) return 2;
        ::close(o.readyFd);
        char go;
        while (::read(o.goFd, &go, 1) > 0) {
        }
        user.run();
        std::ofstream out(o.out);
        user.records().write(out);
        out.close();
        return out ? 0 : 2;
    } catch (const std::exception& e) {
        std::cerr << "utilisateur " << o.user << " : " << e.what() << '\n';
        return 2;
    }
}

// ---- The benchmark -------------------------------------------------------------

// The day after the fleet's last reading or visit.
std::string firstDay(pg::Connection& c) {
    const pg::Result r =
        c.exec("SELECT greatest((SELECT max(" + column(cat::km::KM_DATE) + ") FROM " +
               table(cat::km::table) + "), (SELECT max(" + column(cat::entretien::ENT_DATE) +
               ") FROM " + table(cat::entretien::table) + "), current_date - 1) + 1");
    return std::string(r.value(0, 0));
}

StoredState storedState(pg::Connection& c, const std::string& day, int hot) {
    StoredState s;
    const pg::Result km =
        c.exec("SELECT " + column(cat::km::KM_BUS_ID) + ", " + column(cat::km::KM_DATE) + ", " +
                   column(cat::km::KM_KM) + " FROM " + table(cat::km::table) + " WHERE " +
                   column(cat::km::KM_DATE) + " >= $1::date",
               {day});
    for (int k = 0; k < km.rows(); ++k)
        s.readings.push_back({whole(km.value(k, 0)), std::string(km.value(k, 1)),
                              km.isNull(k, 2) ? -1 : whole(km.value(k, 2))});
    const pg::Result v = c.exec(
        "SELECT " + column(cat::entretien::ENT_ID) + ", " + column(cat::entretien::ENT_BUS_ID) +
            ", " + column(cat::entretien::ENT_DATE) + ", " + column(cat::entretien::ENT_KMREEL) +
            " FROM " + table(cat::entretien::table) + " WHERE " + column(cat::entretien::ENT_DATE) +
            " >= $1::date",
        {day});
    for (int k = 0; k < v.rows(); ++k)
        s.visits.push_back({whole(v.value(k, 0)), v.isNull(k, 1) ? -1 : whole(v.value(k, 1)),
                            std::string(v.value(k, 2)),
                            v.isNull(k, 3) ? -1 : whole(v.value(k, 3))});
    s.markersAfter = markers(c, hot);
    return s;
}

void line(const char* what, const std::string& value) {
    std::printf("%-28s %s\n", what, value.c_str());
}
void line(const char* what, long long value) {
    line(what, std::to_string(value));
}
void millis(const char* what, double ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", ms);
    line(what, text);
}
void goal(const char* what, bool met) {
    line(what, met ? "met" : "NOT MET");
}

int runBenchmark(const Options& o, const char* self) {
    pg::Connection c(o.conninfo);
    const std::string day = firstDay(c);
    StoredState stored;
    stored.markersBefore = markers(c, o.hot);
    const size_t buses = busIds(c).size();
    // Three letters of the clock: a run over the database of an earlier run
    // writes markers of its own.
    std::string run;
    for (auto t = std::time(nullptr); run.size() < 3; t /= 26) run += char('a' + t % 26);

    const char* tmp = std::getenv("TMPDIR");
    std::string dirTemplate = std::string(tmp ? tmp : "/tmp") + "/corvanel-users.XXXXXX";
    const char* dir = ::mkdtemp(dirTemplate.data());
    if (!dir) {
        std::perror("mkdtemp");
        return 2;
    }
    int ready[2], go[2];
    if (::pipe(ready) != 0 || ::pipe(go) != 0) {
        std::perror("pipe");
        return 2;
    }
    std::vector<pid_t> children;
    std::vector<std::string> outs;
    for (int u = 0; u < o.users; ++u) {
        outs.push_back(std::string(dir) + "/user" + std::to_string(u));
        // clang-format off
        const std::vector<std::string> args = {
            self, "--database", o.conninfo, "--users", std::to_string(o.users),
            "--seconds", std::to_string(o.seconds), "--hot", std::to_string(o.hot),
            "--user", std::to_string(u), "--first-day", day, "--run", run,
            "--out", outs.back(), "--ready-fd", std::to_string(ready[1]),
            "--go-fd", std::to_string(go[0])};
        // clang-format on
        const pid_t pid = ::fork();
        if (pid < 0) {
            std::perror("fork");
            return 2;
        }
        if (pid == 0) {
            ::close(ready[0]);
            ::close(go[1]);
            std::vector<char*> argv;
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv("/proc/self/exe", argv.data());
            std::_Exit(127);
        }
        children.push_back(pid);
    }
    ::close(ready[1]);
    ::close(go[0]);
    // Every user connected with its tables open; then all start at once.
    int readyCount = 0;
    char byte;
    while (readyCount < o.users && ::read(ready[0], &byte, 1) == 1) ++readyCount;
    ::close(go[1]);
    bool failed = readyCount < o.users;
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failed = true;
    }
    std::vector<UserRecords> users(size_t(o.users));
    for (int u = 0; u < o.users && !failed; ++u) {
        std::ifstream in(outs[size_t(u)]);
        if (!in || !users[size_t(u)].read(in)) failed = true;
    }
    std::system(("rm -rf '" + std::string(dir) + "'").c_str());
    if (failed) {
        std::cerr << "bench_users : un utilisateur simulé a échoué\n";
        return 2;
    }

    // A connection of its own: the one above may have been ended meanwhile
    // (the fault mode).
    pg::Connection reading(o.conninfo);
    const StoredState after = storedState(reading, day, o.hot);
    stored.readings = after.readings;
    stored.visits = after.visits;
    stored.markersAfter = after.markersAfter;
    const LoadVerdict v = judgeLoad(users, stored);

    std::vector<double> latencies;
    std::map<char, std::vector<double>> byKind, actionsByKind;
    std::map<std::string, int> messages;
    long long readings = 0, visits = 0, edits = 0, stale = 0, conflicts = 0, refusals = 0;
    for (const UserRecords& u : users) {
        for (const UserRecords::Post& p : u.posts) {
            latencies.push_back(p.ms);
            byKind[p.kind].push_back(p.ms);
            actionsByKind[p.kind].push_back(p.actionMs);
        }
        readings += (long long)u.readings.size();
        visits += (long long)u.visits.size();
        edits += (long long)u.edits.size();
        for (const LoadEdit& e : u.edits) stale += e.stale;
        conflicts += u.conflicts;
        refusals += u.refusals;
        for (const std::string& m : u.messages) ++messages[m];
    }
    const double p99 = percentile(latencies, 99);
    line("users", o.users);
    line("seconds", o.seconds);
    line("buses (hot: shared edits)",
         std::to_string(buses) + " (" + std::to_string(stored.markersBefore.size()) + ")");
    line("posts", (long long)latencies.size());
    line("posts per second", (long long)std::llround(double(latencies.size()) / o.seconds));
    line("readings stored", readings);
    line("visits stored", visits);
    line("bus edits stored", edits);
    line("  begun on a changed bus", stale);
    line("conflicts refused", conflicts);
    line("other posts refused", refusals);
    millis("post latency p50 ms", percentile(latencies, 50));
    millis("post latency p95 ms", percentile(latencies, 95));
    millis("post latency p99 ms", p99);
    millis("post latency max ms", percentile(latencies, 100));
    // By kind: the post, and the whole action (the new row or the bus
    // found, the values typed, the post).
    for (const auto& [kind, what] :
         {std::pair{'R', "reading"}, {'V', "visit"}, {'E', "bus edit"}}) {
        for (auto* times : {&byKind, &actionsByKind}) {
            const std::vector<double>& ms = (*times)[kind];
            char text[96];
            std::snprintf(text, sizeof text, "%.2f / %.2f / %.2f (%zu)", percentile(ms, 50),
                          percentile(ms, 99), percentile(ms, 100), ms.size());
            const std::string title = "  " + std::string(what) +
                                      (times == &byKind ? " post" : " action") + " p50/p99/max";
            line(title.c_str(), text);
        }
    }
    line("rows lost", v.lostRows);
    line("rows stored unconfirmed", v.unconfirmedRows);
    line("rows stored twice", v.storedTwice);
    line("identifiers given twice", v.identifiersTwice);
    line("silent overwrites", v.silentOverwrites);
    line("broken edit chains", v.brokenChains);
    goal("goal p99 <= 50 ms", p99 <= 50);
    goal("goal no row lost", v.lostRows == 0 && v.unconfirmedRows == 0);
    goal("goal no row stored twice", v.storedTwice == 0);
    goal("goal no identifier twice", v.identifiersTwice == 0);
    goal("goal no silent overwrite", v.silentOverwrites == 0 && v.brokenChains == 0);
    // What the refusals said (a few of the first of each user).
    int shown = 0;
    for (const auto& [m, n] : messages)
        if (shown++ < 6) std::printf("refused (%d x): %s\n", n, m.c_str());
    return v.correct() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    try {
        return o.user >= 0 ? runUser(o) : runBenchmark(o, argv[0]);
    } catch (const std::exception& e) {
        std::cerr << "bench_users : " << e.what() << '\n';
        return 2;
    }
}
