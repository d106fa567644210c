// A connection cut at chosen points of a write (CuttingProxy between the
// program and the test server): the program finds the server again, keeps a
// refusal's own reason, and tells what the database holds. A change whose
// COMMIT succeeded is reported stored and exists once; a COMMIT that never
// arrived is told not stored, and storing it again leaves one row; when the
// COMMIT's answer is lost and the server cannot be asked, the message asks
// to check rather than to try again. For a single post and for a change of
// several rows (the day's readings).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QThread>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "database/ChangeWatch.h"
#include "database/Udata.h"
#include "database/catalogue/DataSet.h"
#include "database/cursor/Conversions.h"
#include "database/dbase/File.h"
#include "database/fleet/DayReadings.h"
#include "database/pg/Connection.h"
#include "database/pg/FolderExport.h"
#include "database/pg/ServerSchema.h"
#include "database/pg/ServerTables.h"
#include "support/CuttingProxy.h"
#include "support/ScriptedBoxes.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

namespace corvanel::test {
namespace {

using Cut = CuttingProxy::Cut;

// One program on the database: its connection, its store, its data module
// with every table open, its boxes.
struct User {
    User(const std::string& conninfo, const Conversions& conv)
        : connection(conninfo), tables(connection), data(tables, boxes, conv) {
        for (TTable* t : data.tables()) t->open();
    }
    pg::Connection connection;
    pg::ServerTables tables;
    ScriptedBoxes boxes;
    Tdata data;

    TTable& table(const cat::Table& t) { return data.table(t); }
    void edits(const cat::Field& identifier, int id, const cat::Field& f, const QVariant& v) {
        ASSERT_TRUE(table(identifier.table).locate(identifier, QVariant(id)));
        table(identifier.table).edit();
        data.field(f).setValue(v);
    }
    // A new analysis of the bus, not posted yet.
    void typesAnalysis(int bus, const QString& result) {
        table(cat::analyse::table).append();
        data.field(cat::analyse::ANA_BUS_ID).setAsInteger(bus);
        data.field(cat::analyse::ANA_RESULT).setAsString(result);
    }
};

// Two types of bus and three buses (1 and 2 of type 1, 3 of type 2) in a
// database of its own; user B connects directly, user A through the proxy.
class CutFleet {
  public:
    CutFleet() : conv_(QLocale(QLocale::French, QLocale::Belgium), QDate(2026, 6, 15)) {
        createTables(dbase::Env::posix(), dataDir_);
        {
            pg::Connection c(db_.conninfo());
            pg::exportFolder(dbase::Env::posix(), dataDir_, c, false);
        }
        b_ = std::make_unique<User>(db_.conninfo(), conv_);
        for (const auto& [id, model] : {std::pair{1, "Citaro"}, std::pair{2, "Agora"}}) {
            b_->table(cat::typebus::table).append();
            b_->data.field(cat::typebus::TYBU_ID).setAsInteger(id);
            b_->data.field(cat::typebus::TYBU_MOD).setAsString(model);
            b_->table(cat::typebus::table).post();
        }
        for (const auto& [id, type] : {std::pair{1, 1}, std::pair{2, 1}, std::pair{3, 2}}) {
            b_->table(cat::bus::table).append();
            b_->data.field(cat::bus::BUS_ID).setAsInteger(id);
            b_->data.field(cat::bus::BUS_NUMPL).setAsString("A-" + QString::number(id));
            b_->data.field(cat::bus::BUS_TYBUID).setAsInteger(type);
            b_->table(cat::bus::table).post();
        }
        a_ = std::make_unique<User>("host=" + proxy_.host() + " user=postgres dbname=" + db_.name(),
                                    conv_);
    }
    User& a() { return *a_; }
    User& b() { return *b_; }
    CuttingProxy& proxy() { return proxy_; }
    const std::string& server() { return a_->connection.server(); }

    // What the database holds, read afresh: the value of `sql`'s first
    // row and column.
    std::string stored(const std::string& sql) {
        pg::Connection c(db_.conninfo());
        return std::string(c.exec(sql).value(0, 0));
    }
    int analyses(const QString& result) {
        return std::stoi(stored("SELECT count(*) FROM t_analyse WHERE ana_result = '" +
                                result.toStdString() + "'"));
    }
    int readings(const QDate& day) {
        return std::stoi(stored("SELECT count(*) FROM t_km WHERE km_date = '" +
                                day.toString(Qt::ISODate).toStdString() + "'"));
    }

  private:
    TestDatabase db_;
    TempDir tmp_{"connection-loss"};
    const std::string dataDir_ = tmp_.path().string() + "/data";
    CuttingProxy proxy_{tmp_.path().string() + "/proxy", testServerHost()};
    Conversions conv_;
    std::unique_ptr<User> b_, a_;
};

// The message of what fn throws; "" when it throws nothing.
std::string thrown(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const DataError& e) {
        return e.message().toStdString();
    }
    return {};
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(ConnectionLoss, ALossAtTheRollbackOfARefusedWriteKeepsItsReasonAndTheNextWritesStore) {
    struct Case {
        const char* name;
        std::function<void(User& a, User& b)> refused;  // A's write, B standing in its way
        std::string message;
    };
    const std::vector<Case> cases = {
        {"update over another user's update",
         [](User& a, User& b) {
             a.edits(cat::bus::BUS_ID, 2, cat::bus::BUS_NUMPL, "TYPED-A");
             b.edits(cat::bus::BUS_ID, 2, cat::bus::BUS_NUMPL, "STORED-B");
             b.table(cat::bus::table).post();
             a.table(cat::bus::table).post();
         },
         "Ce bus a été modifié sur un autre poste depuis son ouverture ; vos modifications ne "
         "sont pas enregistrées."},
        {"new analysis of a bus removed meanwhile",
         [](User& a, User& b) {
             a.typesAnalysis(3, "TYPED-A");
             ASSERT_TRUE(b.table(cat::bus::table).locate(cat::bus::BUS_ID, QVariant(3)));
             b.boxes.answer(BoxAnswer::Yes);
             b.table(cat::bus::table).deleteRecord();
             a.table(cat::analyse::table).post();
         },
         "Le bus auquel se rapporte cette analyse a été supprimé sur un autre poste ; rien "
         "n'est enregistré."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CutFleet fleet;
        fleet.proxy().arm(Cut::AtRollback);
        EXPECT_EQ(thrown([&] { c.refused(fleet.a(), fleet.b()); }), c.message);
        EXPECT_EQ(fleet.proxy().cuts(), 1);
        fleet.a().table(cat::analyse::table).cancel();
        fleet.a().table(cat::bus::table).cancel();
        // The next five valid writes are stored, at a user's pace.
        for (int k = 1; k <= 5; ++k) {
            const QString result = QStringLiteral("APRÈS-%1").arg(k);
            fleet.a().typesAnalysis(1, result);
            EXPECT_EQ(thrown([&] { fleet.a().table(cat::analyse::table).post(); }), "") << k;
            EXPECT_EQ(fleet.analyses(result), 1) << k;
            QThread::msleep(100);
        }
    }
}

TEST(ConnectionLoss, AChangeWhoseCommitSucceededIsReportedStoredOnce) {
    for (const Cut cut : {Cut::AfterCommit, Cut::CommitAnswer}) {
        SCOPED_TRACE(cut == Cut::AfterCommit ? "cut after the COMMIT" : "COMMIT's answer lost");
        CutFleet fleet;
        // A single post.
        fleet.a().typesAnalysis(2, "UNE");
        fleet.proxy().arm(cut);
        EXPECT_EQ(thrown([&] { fleet.a().table(cat::analyse::table).post(); }), "");
        EXPECT_EQ(fleet.proxy().cuts(), 1);
        EXPECT_EQ(fleet.a().table(cat::analyse::table).state(), DataSetState::Browse);
        EXPECT_EQ(fleet.a().data.field(cat::analyse::ANA_RESULT).asString(), "UNE");
        EXPECT_EQ(fleet.analyses("UNE"), 1);
        // The day's readings of every bus, one change.
        const QDate day(2030, 4, 2);
        fleet.proxy().arm(cut);
        int made = 0;
        EXPECT_EQ(thrown([&] { made = makeDayReadings(fleet.a().data, day); }), "");
        EXPECT_EQ(fleet.proxy().cuts(), 2);
        EXPECT_EQ(made, 3);
        EXPECT_EQ(fleet.readings(day), 3);
        EXPECT_EQ(fleet.a().table(cat::km::table).state(), DataSetState::Browse);
        // Asked again (the window's button pressed again): the day is there.
        EXPECT_EQ(makeDayReadings(fleet.a().data, day), 0);
        EXPECT_EQ(fleet.readings(day), 3);
    }
}

TEST(ConnectionLoss, ACommitThatNeverArrivedIsToldNotStoredAndStoringAgainLeavesOneRow) {
    CutFleet fleet;
    const std::string lost = "La connexion au serveur PostgreSQL (" + fleet.server() +
                             ") est perdue ; vos saisies sont gardées, réessayez";
    fleet.a().typesAnalysis(2, "DEUX");
    fleet.proxy().arm(Cut::BeforeCommit);
    EXPECT_TRUE(contains(thrown([&] { fleet.a().table(cat::analyse::table).post(); }), lost));
    EXPECT_EQ(fleet.a().table(cat::analyse::table).state(), DataSetState::Insert);
    EXPECT_EQ(fleet.analyses("DEUX"), 0);
    EXPECT_EQ(thrown([&] { fleet.a().table(cat::analyse::table).post(); }), "");
    EXPECT_EQ(fleet.analyses("DEUX"), 1);

    const QDate day(2030, 4, 3);
    fleet.proxy().arm(Cut::BeforeCommit);
    EXPECT_TRUE(contains(thrown([&] { makeDayReadings(fleet.a().data, day); }), lost));
    EXPECT_EQ(fleet.readings(day), 0);
    EXPECT_EQ(makeDayReadings(fleet.a().data, day), 3);
    EXPECT_EQ(fleet.readings(day), 3);
}

TEST(ConnectionLoss, ACommitWhoseOutcomeCannotBeAskedIsToldToBeChecked) {
    CutFleet fleet;
    fleet.a().typesAnalysis(2, "PEUT-ÊTRE");
    fleet.proxy().arm(Cut::CommitAnswer);
    fleet.proxy().refuse(true);  // the server does not come back
    const std::string message = thrown([&] { fleet.a().table(cat::analyse::table).post(); });
    EXPECT_TRUE(contains(message, "est peut-être")) << message;
    EXPECT_TRUE(contains(message, "Vérifiez-la")) << message;
    EXPECT_FALSE(contains(message, "réessayez")) << message;
    // Stored indeed: checking finds it once.
    EXPECT_EQ(fleet.analyses("PEUT-ÊTRE"), 1);
    fleet.proxy().refuse(false);
}

// Runs the event loop until done() holds; false when it never did.
bool waitFor(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 10000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

TEST(ConnectionLoss, TheWatchFindsTheServerAgainAfterALossAtARollbackWhileIdle) {
    CutFleet fleet;
    pg::ChangeWatch watch(fleet.a().connection, fleet.a().tables, fleet.a().data);
    ASSERT_TRUE(watch.live());
    fleet.proxy().arm(Cut::AtRollback);
    fleet.proxy().refuse(true);  // away for a while: the refusal's reloading fails
    fleet.a().edits(cat::bus::BUS_ID, 1, cat::bus::BUS_NUMPL, "TYPED-A");
    fleet.b().edits(cat::bus::BUS_ID, 1, cat::bus::BUS_NUMPL, "STORED-B");
    fleet.b().table(cat::bus::table).post();
    EXPECT_TRUE(contains(thrown([&] { fleet.a().table(cat::bus::table).post(); }),
                         "Ce bus a été modifié sur un autre poste"));
    // Its lookups cannot be read while the server is away.
    thrown([&] { fleet.a().table(cat::bus::table).cancel(); });
    EXPECT_EQ(fleet.a().table(cat::bus::table).state(), DataSetState::Browse);
    EXPECT_FALSE(fleet.a().connection.ok());
    fleet.proxy().refuse(false);
    // Nobody acts: the watch connects again, and B's changes reach A.
    EXPECT_TRUE(waitFor([&] { return fleet.a().connection.ok(); }));
    fleet.b().typesAnalysis(1, "VU");
    fleet.b().table(cat::analyse::table).post();
    EXPECT_TRUE(waitFor([&] {
        return fleet.a()
                   .table(cat::analyse::table)
                   .findRow(QString::fromLatin1(cat::analyse::ANA_RESULT.name), "VU") >= 0;
    }));
}

}  // namespace
}  // namespace corvanel::test
