// Two users on one database: two programs' data modules, each over its own
// connection, writing the same rows. A write that the other user's change
// stands in the way of is refused with a message naming the record, the
// refusing user's cursor keeps what was typed (until cancelled) or shows
// the rows as they now are, and the database holds the other user's change,
// never overwritten.
#include <gtest/gtest.h>

#include <QDate>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "database/Udata.h"
#include "database/catalogue/DataSet.h"
#include "database/cursor/Conversions.h"
#include "database/dbase/File.h"
#include "database/pg/Connection.h"
#include "database/pg/FolderExport.h"
#include "database/pg/ServerSchema.h"
#include "database/pg/ServerTables.h"
#include "database/store/RowConflict.h"
#include "support/ScriptedBoxes.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

namespace corvanel::test {
namespace {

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
    // Makes the row holding `id` in the table's identifier current.
    void on(const cat::Field& identifier, int id) {
        ASSERT_TRUE(table(identifier.table).locate(identifier, QVariant(id)))
            << identifier.name << " " << id;
    }
    // Edits the row holding `id`, writing v into f (nothing stored yet).
    void edits(const cat::Field& identifier, int id, const cat::Field& f, const QVariant& v) {
        on(identifier, id);
        table(identifier.table).edit();
        data.field(f).setValue(v);
    }
    // Deletes the row holding `id`, answering the guard's question yes.
    void remove(const cat::Field& identifier, int id) {
        on(identifier, id);
        boxes.answer(BoxAnswer::Yes);
        table(identifier.table).deleteRecord();
    }
    // A new row with these values, stored.
    void add(const cat::Table& t, const std::vector<std::pair<cat::Field, QVariant>>& values) {
        TTable& table = this->table(t);
        table.append();
        for (const auto& [f, v] : values) data.field(f).setValue(v);
        table.post();
    }
};

// Two types of bus (1 Citaro, 2 Agora) and three buses (1 A-1 and 2 A-2 of
// type 1, 3 A-3 of type 2), nothing else, exported to a database of its
// own; users A and B open it.
class Fleet {
  public:
    Fleet() : conv_(QLocale(QLocale::French, QLocale::Belgium), QDate(2026, 6, 15)) {
        createTables(dbase::Env::posix(), dataDir_);
        {
            pg::Connection c(db_.conninfo());
            pg::exportFolder(dbase::Env::posix(), dataDir_, c, false);
        }
        User setup(db_.conninfo(), conv_);
        for (const auto& [id, model] : {std::pair{1, "Citaro"}, std::pair{2, "Agora"}})
            setup.add(cat::typebus::table,
                      {{cat::typebus::TYBU_ID, id}, {cat::typebus::TYBU_MOD, model}});
        for (const auto& [id, type] : {std::pair{1, 1}, std::pair{2, 1}, std::pair{3, 2}})
            setup.add(cat::bus::table, {{cat::bus::BUS_ID, id},
                                        {cat::bus::BUS_NUMPL, "A-" + QString::number(id)},
                                        {cat::bus::BUS_TYBUID, type}});
        a_ = std::make_unique<User>(db_.conninfo(), conv_);
        b_ = std::make_unique<User>(db_.conninfo(), conv_);
    }
    User& a() { return *a_; }
    User& b() { return *b_; }

    // What the database holds, read afresh: "bus <id> <plate> <type>" for
    // each bus, "types <ids>", "analyses <bus ids>".
    std::string stored() {
        pg::Connection c(db_.conninfo());
        const auto column = [](const cat::Field& f) { return pg::columnName(f.name); };
        const auto table = [](const cat::Table& t) { return pg::tableName(tableSchema(t)); };
        std::string out;
        const pg::Result buses = c.exec(
            "SELECT " + column(cat::bus::BUS_ID) + ", " + column(cat::bus::BUS_NUMPL) + ", " +
            column(cat::bus::BUS_TYBUID) + " FROM " + table(cat::bus::table) + " ORDER BY 1");
        for (int r = 0; r < buses.rows(); ++r)
            out += "bus " + std::string(buses.value(r, 0)) + " " + std::string(buses.value(r, 1)) +
                   " " + std::string(buses.value(r, 2)) + "|";
        const auto list = [&](const std::string& what, const cat::Field& f) {
            const pg::Result r = c.exec("SELECT string_agg(" + column(f) + "::text, ',' ORDER BY " +
                                        column(f) + ") FROM " + table(f.table));
            out += what + " " + std::string(r.value(0, 0)) + "|";
        };
        list("types", cat::typebus::TYBU_ID);
        list("analyses", cat::analyse::ANA_BUS_ID);
        return out;
    }

  private:
    test::TestDatabase db_;
    test::TempDir tmp_{"two-users"};
    const std::string dataDir_ = tmp_.path().string() + "/data";
    Conversions conv_;
    std::unique_ptr<User> a_, b_;
};

const std::string kFleet = "bus 1 A-1 1|bus 2 A-2 1|bus 3 A-3 2|types 1,2|analyses |";

TEST(TwoUsers, AWriteOverAnotherUsersChangeIsRefusedAndNamesTheRecord) {
    using State = DataSetState;
    struct Case {
        const char* name;
        cat::Table table;                   // A's cursor
        std::function<void(User&)> aTypes;  // A begins (on the row, typing)
        std::function<void(User&)> bActs;   // B stores meanwhile
        std::function<void(User&, User&)> aWrites;
        QString message;
        State state;            // A's cursor afterwards
        cat::Field shown;       // A's field then shown …
        std::string shownText;  // … and its text
        std::string stored;
    };
    const auto post = [](const cat::Table& t) {
        return [t](User& a, User&) { a.table(t).post(); };
    };
    const std::vector<Case> cases = {
        {"update over an update", cat::bus::table,
         [](User& a) { a.edits(cat::bus::BUS_ID, 2, cat::bus::BUS_NUMPL, "TYPED-A"); },
         [](User& b) {
             b.edits(cat::bus::BUS_ID, 2, cat::bus::BUS_NUMPL, "STORED-B");
             b.table(cat::bus::table).post();
         },
         post(cat::bus::table),
         "Ce bus a été modifié sur un autre poste depuis son ouverture ; vos modifications ne "
         "sont pas enregistrées.",
         State::Edit, cat::bus::BUS_NUMPL, "TYPED-A",
         "bus 1 A-1 1|bus 2 STORED-B 1|bus 3 A-3 2|types 1,2|analyses |"},
        {"update of a row changed after it was shown", cat::bus::table,
         [](User& a) { a.on(cat::bus::BUS_ID, 2); },
         [](User& b) {
             b.edits(cat::bus::BUS_ID, 2, cat::bus::BUS_NUMPL, "STORED-B");
             b.table(cat::bus::table).post();
         },
         [](User& a, User&) {
             // The edit begins on the row as A was shown it.
             a.table(cat::bus::table).edit();
             a.data.field(cat::bus::BUS_NUMPL).setValue("TYPED-A");
             a.table(cat::bus::table).post();
         },
         "Ce bus a été modifié sur un autre poste depuis son ouverture ; vos modifications ne "
         "sont pas enregistrées.",
         State::Edit, cat::bus::BUS_NUMPL, "TYPED-A",
         "bus 1 A-1 1|bus 2 STORED-B 1|bus 3 A-3 2|types 1,2|analyses |"},
        {"update over a deletion", cat::bus::table,
         [](User& a) { a.edits(cat::bus::BUS_ID, 2, cat::bus::BUS_NUMPL, "TYPED-A"); },
         [](User& b) { b.remove(cat::bus::BUS_ID, 2); }, post(cat::bus::table),
         "Ce bus a été supprimé sur un autre poste ; vos modifications ne sont pas "
         "enregistrées.",
         State::Browse, cat::bus::BUS_NUMPL, "A-3", "bus 1 A-1 1|bus 3 A-3 2|types 1,2|analyses |"},
        {"deletion over a deletion", cat::bus::table, [](User& a) { a.on(cat::bus::BUS_ID, 2); },
         [](User& b) { b.remove(cat::bus::BUS_ID, 2); },
         [](User& a, User&) {
             a.boxes.answer(BoxAnswer::Yes);
             a.table(cat::bus::table).deleteRecord();
         },
         "Ce bus a été supprimé sur un autre poste.", State::Browse, cat::bus::BUS_NUMPL, "A-3",
         "bus 1 A-1 1|bus 3 A-3 2|types 1,2|analyses |"},
        {"edit of a row deleted meanwhile", cat::bus::table,
         [](User& a) { a.on(cat::bus::BUS_ID, 3); }, [](User& b) { b.remove(cat::bus::BUS_ID, 3); },
         [](User& a, User&) { a.table(cat::bus::table).edit(); },
         "Ce bus a été supprimé sur un autre poste.", State::Browse, cat::bus::BUS_NUMPL, "A-2",
         "bus 1 A-1 1|bus 2 A-2 1|types 1,2|analyses |"},
        {"new analysis of a bus deleted meanwhile", cat::analyse::table,
         [](User& a) {
             a.table(cat::analyse::table).append();
             a.data.field(cat::analyse::ANA_BUS_ID).setAsInteger(2);
             a.data.field(cat::analyse::ANA_RESULT).setAsString("TYPED-A");
         },
         [](User& b) { b.remove(cat::bus::BUS_ID, 2); }, post(cat::analyse::table),
         "Le bus auquel se rapporte cette analyse a été supprimé sur un autre poste ; rien n'est "
         "enregistré.",
         State::Insert, cat::analyse::ANA_RESULT, "TYPED-A",
         "bus 1 A-1 1|bus 3 A-3 2|types 1,2|analyses |"},
        {"bus moved to a type deleted meanwhile", cat::bus::table,
         [](User& a) { a.edits(cat::bus::BUS_ID, 1, cat::bus::BUS_TYBUID, 2); },
         [](User& b) {
             b.remove(cat::bus::BUS_ID, 3);  // the type's one bus, then the type
             b.remove(cat::typebus::TYBU_ID, 2);
         },
         post(cat::bus::table),
         "Le type de bus auquel se rapporte ce bus a été supprimé sur un autre poste ; rien n'est "
         "enregistré.",
         State::Edit, cat::bus::BUS_TYBUID, "2", "bus 1 A-1 1|bus 2 A-2 1|types 1|analyses |"},
        {"deletion of a bus referred to meanwhile", cat::bus::table,
         [](User& a) {
             // B's analysis comes after A's guard searched, before the
             // deletion reaches the server.
             a.on(cat::bus::BUS_ID, 2);
         },
         [](User&) {},
         [](User& a, User& b) {
             TTable& bus = a.table(cat::bus::table);
             const TTable::Handler guard = bus.BeforeDelete;
             bus.BeforeDelete = [&b, guard](TTable& t) {
                 guard(t);
                 b.add(cat::analyse::table,
                       {{cat::analyse::ANA_BUS_ID, 2}, {cat::analyse::ANA_RESULT, "B"}});
             };
             a.boxes.answer(BoxAnswer::Yes);
             try {
                 bus.deleteRecord();
             } catch (...) {
                 bus.BeforeDelete = guard;
                 throw;
             }
             bus.BeforeDelete = guard;
         },
         kIntegrityError, State::Browse, cat::bus::BUS_NUMPL, "A-2",
         "bus 1 A-1 1|bus 2 A-2 1|bus 3 A-3 2|types 1,2|analyses 2|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fleet fresh;  // a database of its own for each case
        User& a = fresh.a();
        User& b = fresh.b();
        ASSERT_EQ(fresh.stored(), kFleet);
        c.aTypes(a);
        c.bActs(b);
        QString message;
        try {
            c.aWrites(a, b);
        } catch (const DataError& e) {
            message = e.message();
        }
        EXPECT_EQ(message.toStdString(), c.message.toStdString());
        TTable& t = a.table(c.table);
        EXPECT_EQ(t.state(), c.state);
        EXPECT_EQ(a.data.field(c.shown).asString().toStdString(), c.shownText);
        EXPECT_EQ(fresh.stored(), c.stored);
        // Posting again is refused again: nothing is ever stored over the
        // other user's change.
        if (t.isEditing()) {
            EXPECT_THROW(t.post(), DataError);
            EXPECT_EQ(fresh.stored(), c.stored);
        }
        EXPECT_EQ(a.boxes.unansweredLeft(), 0u);
        EXPECT_EQ(b.boxes.unansweredLeft(), 0u);
    }
}

TEST(TwoUsers, CancelShowsTheRowAsTheOtherUserLeftItAndTheNextEditStores) {
    Fleet f;
    User& a = f.a();
    User& b = f.b();
    TTable& busA = a.table(cat::bus::table);
    TTable& busB = b.table(cat::bus::table);
    a.edits(cat::bus::BUS_ID, 1, cat::bus::BUS_NUMPL, "TYPED-A");
    b.edits(cat::bus::BUS_ID, 1, cat::bus::BUS_NUMPL, "STORED-B");
    busB.post();
    EXPECT_THROW(busA.post(), DataError);
    EXPECT_EQ(a.data.field(cat::bus::BUS_NUMPL).asString().toStdString(), "TYPED-A");

    busA.cancel();
    EXPECT_EQ(busA.state(), DataSetState::Browse);
    EXPECT_EQ(a.data.field(cat::bus::BUS_ID).asInteger(), 1);
    EXPECT_EQ(a.data.field(cat::bus::BUS_NUMPL).asString().toStdString(), "STORED-B");
    // An edit begun now starts from the stored row: it stores, and B's
    // next edit of the row, begun before, is refused in turn.
    b.edits(cat::bus::BUS_ID, 1, cat::bus::BUS_NUMPL, "LATE-B");
    a.edits(cat::bus::BUS_ID, 1, cat::bus::BUS_NUMPL, "AGAIN-A");
    busA.post();
    EXPECT_THROW(busB.post(), DataError);
    EXPECT_EQ(f.stored(), "bus 1 AGAIN-A 1|bus 2 A-2 1|bus 3 A-3 2|types 1,2|analyses |");
    // One user's successive edits of a row never stand in each other's way.
    a.edits(cat::bus::BUS_ID, 1, cat::bus::BUS_NUMPL, "THIRD-A");
    busA.post();
    EXPECT_EQ(f.stored(), "bus 1 THIRD-A 1|bus 2 A-2 1|bus 3 A-3 2|types 1,2|analyses |");
}

TEST(RowConflictMessages, NameTheRecordOfEveryTable) {
    using Reason = RowConflict::Reason;
    struct Case {
        cat::Table table;
        Reason reason;
        const TableSchema* other;
        ConflictAt write;
        std::string message;
    };
    const TableSchema& bus = tableSchema(cat::bus::table);
    const TableSchema& order = tableSchema(cat::header::table);
    const std::vector<Case> cases = {
        {cat::km::table, Reason::Modified, nullptr, ConflictAt::Update,
         "Ce relevé a été modifié sur un autre poste depuis son ouverture ; vos modifications ne "
         "sont pas enregistrées."},
        {cat::header::table, Reason::Modified, nullptr, ConflictAt::Update,
         "Cette commande a été modifiée sur un autre poste depuis son ouverture ; vos "
         "modifications ne sont pas enregistrées."},
        {cat::article::table, Reason::Deleted, nullptr, ConflictAt::Remove,
         "Cet article a été supprimé sur un autre poste."},
        {cat::operation::table, Reason::Deleted, nullptr, ConflictAt::Update,
         "Cette opération a été supprimée sur un autre poste ; vos modifications ne sont pas "
         "enregistrées."},
        {cat::cpville::table, Reason::Referenced, nullptr, ConflictAt::Remove, kIntegrityError},
        {cat::detailcommande::table, Reason::ReferenceGone, &order, ConflictAt::Insert,
         "La commande à laquelle se rapporte cette ligne de commande a été supprimée sur un autre "
         "poste ; rien n'est enregistré."},
        {cat::entretien::table, Reason::ReferenceGone, &bus, ConflictAt::Update,
         "Le bus auquel se rapporte cet entretien a été supprimé sur un autre poste ; rien n'est "
         "enregistré."},
        {cat::controle::table, Reason::ReferenceGone, nullptr, ConflictAt::Insert,
         "Ce contrôle se rapporte à un enregistrement supprimé sur un autre poste ; rien n'est "
         "enregistré."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(
            conflictMessage(tableSchema(c.table), RowConflict(c.reason, "x", c.other), c.write),
            c.message);
    }
    // Every table of the catalogue has a noun of its own.
    std::vector<std::string> nouns;
    for (const TableSchema& t : schema()) nouns.push_back(recordNoun(t).thisOne);
    for (const std::string& n : nouns) {
        EXPECT_NE(n, "cet enregistrement");
        EXPECT_EQ(std::count(nouns.begin(), nouns.end(), n), 1) << n;
    }
}

}  // namespace
}  // namespace corvanel::test
