// Every stored change of the data module is whole after any crash: the
// process dies after the 1st, 2nd, ... k-th write or flush of each kind of
// change (for every k until the change completes), or the machine loses
// power with only some of the unflushed writes on the disk; the next data
// module over the folder finds every table as it was before the change or
// after it, its indexes sound and its memos whole, and never loses a change
// that was confirmed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDate>
#include <QTemporaryDir>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "database/StoredChange.h"
#include "database/Udata.h"
#include "database/catalogue/DataSet.h"
#include "database/catalogue/Schema.h"
#include "database/dbase/Journal.h"
#include "database/dbase/MdxCheck.h"
#include "database/dbase/MdxFile.h"
#include "database/dbase/Table.h"
#include "database/fleet/Checklist.h"
#include "database/fleet/DayReadings.h"
#include "support/ScriptedBoxes.h"

namespace corvanel::test {
namespace {

const std::string kDir = "data";

// Every table's live rows, field values as text, memo texts read whole.
using Snapshot = std::map<std::string, std::vector<std::string>>;

std::string text(const dbase::FieldValue& v) {
    if (const auto* d = std::get_if<double>(&v)) return std::to_string(*d);
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    if (const auto* b = std::get_if<bool>(&v)) return *b ? "T" : "F";
    if (const auto* dt = std::get_if<dbase::Date>(&v))
        return std::to_string(dt->year * 10000 + dt->month * 100 + dt->day);
    return "-";
}

Snapshot snapshot(dbase::Env& env) {
    Snapshot s;
    for (const TableSchema& t : schema()) {
        auto table =
            dbase::Table::open(env, dbase::joinPath(kDir, t.fileName), dbase::Access::ReadOnly);
        auto& rows = s[t.fileName];
        for (uint32_t r = 1; r <= table->recordCount(); ++r) {
            if (table->isDeleted(r)) continue;
            std::string row;
            for (size_t f = 0; f < table->dbf().fields().size(); ++f)
                row += text(table->get(r, int(f))) + "|";
            rows.push_back(row);
        }
    }
    return s;
}

// What the checker finds wrong in the indexes of the folder.
std::vector<std::string> indexProblems(dbase::Env& env) {
    std::vector<std::string> out;
    for (const TableSchema& t : schema()) {
        auto dbf =
            dbase::DbfTable::open(env, dbase::joinPath(kDir, t.fileName), dbase::Access::ReadOnly);
        auto mdx = dbase::MdxFile::open(env, dbase::joinPath(kDir, t.mdxFileName()),
                                        dbase::Access::ReadOnly);
        for (auto& p : dbase::checkProductionIndex(*dbf, *mdx, 3).problems)
            out.push_back(t.fileName + ": " + p);
    }
    return out;
}

void copyFolder(dbase::MemEnv& from, dbase::MemEnv& to) {
    for (const std::string& f : dataSetFiles()) {
        const std::string p = dbase::joinPath(kDir, f);
        to.bytes(p) = from.bytes(p);
    }
}

class Folder {
  public:
    explicit Folder(dbase::MemEnv& env)
        : conv_(QLocale(QLocale::French, QLocale::Belgium), QDate(2026, 6, 15)),
          data_(env, kDir, boxes_, conv_) {
        for (TTable* t : data_.tables()) t->open();
    }
    Tdata& data() { return data_; }
    ScriptedBoxes& boxes() { return boxes_; }

  private:
    ScriptedBoxes boxes_;
    Conversions conv_;
    Tdata data_;
};

void add(TTable& t, const std::vector<std::pair<const char*, QVariant>>& values) {
    t.append();
    for (const auto& [name, v] : values) t.fieldByName(QString::fromLatin1(name)).setValue(v);
    t.post();
}

// Buses, visits with comments and readings, enough for index nodes to fill.
void seed(dbase::MemEnv& env) {
    createTables(env, kDir);
    Folder f(env);
    Tdata& d = f.data();
    for (int b = 1; b <= 12; ++b)
        add(d.Tbus, {{"BUS_NUMPL", QString("1-ABC-%1").arg(b, 3, 10, QChar('0'))}});
    for (int v = 1; v <= 5; ++v)
        add(d.Tentretien, {{"ENT_BUS_ID", v},
                           {"ENT_KMREEL", 1000 * v},
                           {"ENT_COM", QString("Vidange %1 ").arg(v).repeated(40)}});
    for (const char* model : {"Citaro", "Urbino"}) add(d.Ttypebus, {{"TYBU_MOD", model}});
    for (int op = 1; op <= 6; ++op) {
        add(d.Ttypeop, {{"TYOP_LIB", QString("Contrôle %1").arg(op)}});
        // The checklist as the user left it: every other type ticked.
        add(d.Ttempo, {{"TEMPO_ID", op},
                       {"TEMPO_LIB", QString("Opération %1").arg(op)},
                       {"TEMPO_COC", op % 2 == 0}});
    }
    for (const auto& [model, op] : {std::pair{1, 1}, {1, 3}, {2, 2}})
        add(d.Tbusoperation, {{"BOP_TYBUID", model}, {"BOP_TYOPID", op}});
    for (int day = 0; day < 20; ++day)
        for (int b = 1; b <= 12; ++b)
            add(d.Tkm, {{"KM_BUS_ID", b},
                        {"KM_DATE", QDate(2026, 5, 1).addDays(day)},
                        {"KM_KM", 1000 * day + b}});
}

using Change = std::function<void(Folder&)>;

struct Kind {
    const char* name;
    Change change;
};

const std::vector<Kind>& kinds() {
    static const std::vector<Kind> k = {
        {"new reading",
         [](Folder& f) {
             add(f.data().Tkm, {{"KM_BUS_ID", 3}, {"KM_DATE", QDate(2026, 6, 15)}, {"KM_KM", 77}});
         }},
        {"edited bus",
         [](Folder& f) {
             TTable& bus = f.data().Tbus;
             ASSERT_TRUE(bus.locate("BUS_ID", 4));
             bus.edit();
             bus.fieldByName("BUS_NUMPL").setValue(QString("2-XYZ-999"));
             bus.fieldByName("BUS_NUMCHA").setValue(QString("CH-4"));
             bus.post();
         }},
        {"visit with memo",
         [](Folder& f) {
             add(f.data().Tentretien,
                 {{"ENT_BUS_ID", 7},
                  {"ENT_KMREEL", 123456},
                  {"ENT_COM", QString("Freins avant changés. ").repeated(60)}});
         }},
        {"deleted visit",
         [](Folder& f) {
             TTable& visits = f.data().Tentretien;
             ASSERT_TRUE(visits.locate("ENT_ID", 2));
             f.boxes().answer(BoxAnswer::Yes);
             visits.deleteRecord();
         }},
        {"day's mileage rows",
         [](Folder& f) { ASSERT_EQ(makeDayReadings(f.data(), QDate(2026, 6, 15)), 12); }},
        // The checklist of the first model: emptied, then filled.
        {"checklist made again", [](Folder& f) { rebuildChecklist(f.data()); }},
        // The first model's ticks: links removed and added.
        {"ticks written back", [](Folder& f) { writeTicksBack(f.data()); }},
        {"index node split",
         [](Folder& f) {
             // Readings with keys that all go to one leaf until it splits.
             Tdata& d = f.data();
             StoredChange change(d);
             for (int b = 100; b < 160; ++b)
                 add(d.Tkm, {{"KM_BUS_ID", b}, {"KM_DATE", QDate(2026, 5, 10)}, {"KM_KM", b}});
             change.commit();
         }},
    };
    return k;
}

// The folder must open as the program opens it, with every table equal to
// before or after, the indexes sound; when the change was confirmed, after.
void expectWhole(dbase::MemEnv& env, const Snapshot& before, const Snapshot& after,
                 bool confirmed) {
    {
        Folder reopened(env);  // plays the journal back
        for (TTable* t : reopened.data().tables())
            EXPECT_TRUE(t->active()) << t->name().toStdString();
    }
    EXPECT_FALSE(env.exists(dbase::joinPath(kDir, dbase::kJournalName)));
    auto problems = indexProblems(env);
    EXPECT_TRUE(problems.empty()) << problems.front();
    Snapshot now = snapshot(env);
    if (confirmed) {
        EXPECT_EQ(now, after);
        return;
    }
    for (const auto& [file, rows] : now)
        EXPECT_TRUE(rows == before.at(file) || rows == after.at(file)) << file;
    // Tables change together: all as before, or all as after.
    EXPECT_TRUE(now == before || now == after);
}

// Makes the change once on a copy of base, without dying: the folder it
// leaves, and how many file operations the change took.
std::pair<Snapshot, long> runWhole(const Kind& kind, dbase::MemEnv& base) {
    dbase::MemEnv env;
    copyFolder(base, env);
    Folder f(env);
    const long start = env.operations();
    kind.change(f);
    const long total = env.operations() - start;
    return {snapshot(env), total};
}

// Each kind of change over the seeded folder: the folder before it, after
// it, and how many file operations it takes.
class StoredChangeCrash : public ::testing::TestWithParam<size_t> {
  protected:
    void SetUp() override {
        seed(base_);
        before_ = snapshot(base_);
        std::tie(after_, total_) = runWhole(kind(), base_);
    }
    const Kind& kind() const { return kinds()[GetParam()]; }

    dbase::MemEnv base_;
    Snapshot before_, after_;
    long total_ = 0;
};

TEST_P(StoredChangeCrash, DyingAtAnyWriteOrFlushLeavesBeforeOrAfter) {
    const Kind& kind = this->kind();
    SCOPED_TRACE(kind.name);
    ASSERT_NE(before_, after_);
    ASSERT_GT(total_, 3);  // journal, its flush, the data, their flush
    for (long k = 0; k <= total_; ++k) {
        SCOPED_TRACE("dies after operation " + std::to_string(k));
        dbase::MemEnv env;
        copyFolder(base_, env);
        bool confirmed = false;
        {
            Folder f(env);
            env.crashAfter(k);
            try {
                kind.change(f);
                confirmed = true;
            } catch (const std::exception&) {
            }
            env.crashAfter(-1);
        }
        // Dying as the journal's file is removed, the change is already
        // stored (its journal marked so): confirmed as well.
        if (k == total_) {
            EXPECT_TRUE(confirmed);
        }
        expectWhole(env, before_, after_, confirmed);
    }
}

TEST_P(StoredChangeCrash, PowerLossKeepsEveryConfirmedChange) {
    const Kind& kind = this->kind();
    SCOPED_TRACE(kind.name);
    for (long k = 0; k <= total_; ++k) {
        for (unsigned seed = 1; seed <= 6; ++seed) {
            SCOPED_TRACE("power lost after operation " + std::to_string(k) + ", seed " +
                         std::to_string(seed));
            dbase::MemEnv env;
            copyFolder(base_, env);
            bool confirmed = false;
            {
                Folder f(env);
                env.settle();
                env.crashAfter(k);
                try {
                    kind.change(f);
                    confirmed = true;
                } catch (const std::exception&) {
                }
                env.powerCut(seed);
            }
            expectWhole(env, before_, after_, confirmed);
        }
    }
}

// How a failure while storing is reported, and what the files then hold.
enum class Report {
    Stored,     // no error: the files hold the change
    Unchanged,  // "les fichiers sont restés tels quels": they hold none of it
    Pending,    // "elle sera annulée à la prochaine ouverture": a sound journal undoes it
    Uncertain,  // the files hold it, a power cut before the next change could undo it
};

Report reportOf(const QString& error) {
    if (error.contains("non enregistrée, les fichiers sont restés tels quels : "))
        return Report::Unchanged;
    if (error.contains("non enregistrée ; elle sera annulée à la prochaine ouverture des données"))
        return Report::Pending;
    if (error.contains("écrite dans les fichiers, mais sa fin n'a pu être confirmée sur le disque"))
        return Report::Uncertain;
    ADD_FAILURE() << "unexpected report: " << error.toStdString();
    return Report::Unchanged;
}

// A failure at any file operation of a stored change, the journal's steps
// included: one operation failing alone (a flush refused once, a removal
// refused), or every operation failing from there on (the disk gone). The
// report says exactly what the files hold: stored, as they were, or to be
// undone by the journal left; the files read as they are (no journal played
// back), then as the next data module opens them, agree with it.
TEST_P(StoredChangeCrash, AFailureAtAnyStepIsReportedAsTheFilesHoldIt) {
    const Kind& kind = this->kind();
    SCOPED_TRACE(kind.name);
    const std::string journal = dbase::joinPath(kDir, dbase::kJournalName);
    struct Mode {
        const char* name;
        void (dbase::MemEnv::*fail)(long);
    };
    for (const Mode& mode : {Mode{"one operation fails", &dbase::MemEnv::failOperation},
                             Mode{"every operation fails from", &dbase::MemEnv::crashAfter}}) {
        std::map<Report, int> seen;
        for (long k = 0; k < total_; ++k) {
            SCOPED_TRACE(std::string(mode.name) + " " + std::to_string(k));
            dbase::MemEnv env;
            copyFolder(base_, env);
            Report report = Report::Stored;
            {
                Folder f(env);
                (env.*mode.fail)(k);
                try {
                    kind.change(f);
                } catch (const DataError& e) {
                    report = reportOf(e.message());
                }
                (env.*mode.fail)(-1);
            }
            ++seen[report];
            switch (report) {
                case Report::Stored:
                    EXPECT_EQ(snapshot(env), after_);
                    break;
                case Report::Unchanged:
                    EXPECT_EQ(snapshot(env), before_);
                    break;
                case Report::Pending:
                    EXPECT_TRUE(env.exists(journal));
                    break;
                case Report::Uncertain:
                    break;
            }
            const bool confirmed = report == Report::Stored || report == Report::Uncertain;
            expectWhole(env, before_, after_, confirmed);
            if (report == Report::Pending) {
                EXPECT_EQ(snapshot(env), before_);
            }
        }
        // The journal's removal fails without harm; a failure before the
        // change is marked stored undoes it.
        EXPECT_GT(seen[Report::Stored], 0);
        EXPECT_GT(seen[Report::Unchanged], 0);
        if (mode.fail == &dbase::MemEnv::crashAfter) {
            EXPECT_GT(seen[Report::Pending], 0);
        }
    }
}

// A full disk while storing: the error names the table and its file in
// French, nothing reaches the files (not even bytes past the last record),
// the record stays pending, and the table goes on: a second post once there
// is room stores it, a cancel after a failed post just discards.
TEST(StoredChangeError, AFullDiskRefusesThePostAndTheTableGoesOn) {
    dbase::MemEnv env;
    seed(env);
    const Snapshot before = snapshot(env);
    auto files = [&env] {
        std::vector<std::vector<uint8_t>> v;
        for (const std::string& f : dataSetFiles())
            v.push_back(env.bytes(dbase::joinPath(kDir, f)));
        return v;
    };
    const auto bytes = files();
    Folder f(env);
    TTable& visits = f.data().Tentretien;
    const int rows = visits.rowCount();
    visits.append();
    visits.fieldByName("ENT_BUS_ID").setValue(2);
    visits.fieldByName("ENT_COM").setValue(QString("Courroie changée"));
    env.setDiskFull(true);
    try {
        visits.post();
        ADD_FAILURE() << "a full disk went unnoticed";
    } catch (const DataError& e) {
        const std::string m = e.message().toStdString();
        EXPECT_EQ(m.rfind("Tentretien: ", 0), 0u) << m;
        EXPECT_NE(m.find("t_entretien.DBF"), std::string::npos) << m;
        EXPECT_NE(m.find("disque plein"), std::string::npos) << m;
    }
    EXPECT_EQ(files(), bytes);
    EXPECT_FALSE(env.exists(dbase::joinPath(kDir, dbase::kJournalName)));
    EXPECT_EQ(visits.state(), DataSetState::Insert);
    EXPECT_EQ(visits.rowCount(), rows + 1);
    env.setDiskFull(false);
    visits.post();
    EXPECT_EQ(visits.rowCount(), rows + 1);
    EXPECT_EQ(visits.fieldByName("ENT_COM").asString().toStdString(), "Courroie changée");

    // A failed edit, then a cancel: the stored row is shown as it was.
    visits.edit();
    visits.fieldByName("ENT_COM").setValue(QString("Autre texte, bien plus long. ").repeated(50));
    env.setDiskFull(true);
    EXPECT_THROW(visits.post(), DataError);
    EXPECT_NO_THROW(visits.cancel());
    env.setDiskFull(false);
    EXPECT_EQ(visits.state(), DataSetState::Browse);
    EXPECT_EQ(visits.fieldByName("ENT_COM").asString().toStdString(), "Courroie changée");
    EXPECT_TRUE(indexProblems(env).empty());
    EXPECT_NE(snapshot(env), before);
}

// A writer process storing readings one by one, killed with SIGKILL at
// random moments: the next data module opens the folder by itself, its
// indexes sound, with every reading the writer had confirmed and at most the
// one it was storing.
TEST(StoredChangeKill, AWriterKilledAtRandomLosesNoConfirmedReading) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const std::string dir = tmp.path().toStdString() + "/data";
    createTables(dbase::Env::posix(), dir);
    size_t stored = 0;
    uint64_t rng = 88172645463325252ull;
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            ScriptedBoxes boxes;
            Conversions conv(QLocale(QLocale::French, QLocale::Belgium), QDate(2026, 6, 15));
            Tdata d(dbase::Env::posix(), dir, boxes, conv);
            d.Tkm.open();
            for (int i = 0;; ++i) {
                add(d.Tkm, {{"KM_BUS_ID", i % 50 + 1},
                            {"KM_DATE", QDate(2026, 1, 1).addDays(i / 50 + round * 400)},
                            {"KM_KM", i}});
                if (::write(fds[1], &i, sizeof i) != sizeof i) ::_exit(1);
            }
        }
        ::close(fds[1]);
        int first = -1;
        ASSERT_EQ(::read(fds[0], &first, sizeof first), ssize_t(sizeof first));  // writing
        rng ^= rng << 13, rng ^= rng >> 7, rng ^= rng << 17;
        ::usleep(useconds_t(1000 + rng % 40000));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        int confirmed = first, i = 0;
        while (::read(fds[0], &i, sizeof i) == ssize_t(sizeof i)) confirmed = i;
        ::close(fds[0]);

        {
            ScriptedBoxes boxes;
            Conversions conv(QLocale(QLocale::French, QLocale::Belgium), QDate(2026, 6, 15));
            Tdata d(dbase::Env::posix(), dir, boxes, conv);
            ASSERT_NO_THROW(d.Tkm.open());
        }
        auto t =
            dbase::Table::open(dbase::Env::posix(), dir + "/t_km.DBF", dbase::Access::ReadOnly);
        const size_t now = t->recordCount();
        EXPECT_GE(now, stored + size_t(confirmed) + 1);  // every confirmed reading
        EXPECT_LE(now, stored + size_t(confirmed) + 2);  // and at most the one under way
        EXPECT_EQ(t->tag("IKM_PK")->size(), now);
        auto dbf =
            dbase::DbfTable::open(dbase::Env::posix(), dir + "/t_km.DBF", dbase::Access::ReadOnly);
        auto mdx =
            dbase::MdxFile::open(dbase::Env::posix(), dir + "/t_km.MDX", dbase::Access::ReadOnly);
        auto problems = dbase::checkProductionIndex(*dbf, *mdx, 3).problems;
        EXPECT_TRUE(problems.empty()) << problems.front();
        stored = now;
    }
}

INSTANTIATE_TEST_SUITE_P(EachKind, StoredChangeCrash, ::testing::Range<size_t>(0, kinds().size()),
                         [](const auto& info) {
                             std::string n = kinds()[info.param].name;
                             for (char& c : n)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

}  // namespace
}  // namespace corvanel::test
