// The program started over a data folder on a full disk, through a file
// system in memory: without a lock file it cannot make one, yet it starts,
// shows its overview, says in French that nothing can be stored, and
// refuses every change; with a lock file already there it starts as usual;
// a folder another program holds is refused.
#include <gtest/gtest.h>

#include <QTest>
#include <map>
#include <memory>

#include "app/Application.h"
#include "database/Udata.h"
#include "database/catalogue/DataSet.h"
#include "database/dbase/FolderLock.h"
#include "database/dbase/Journal.h"
#include "support/WindowsFixture.h"
#include "ui/Guard.h"
#include "windows/reference/Ucp.h"

namespace corvanel::test {
namespace {

const std::string kDir = "data";

const QString kFull = QStringLiteral(
    "Le disque du dossier de données data est plein : rien ne peut être enregistré tant que de "
    "la place n'a pas été libérée");

class FullDiskStart : public WindowsFixture {
  protected:
    // One bus and one postal code, stored while there was room.
    void SetUp() override {
        createTables(mem_, kDir);
        ScriptedBoxes boxes;
        Tdata d(mem_, kDir, boxes, conv_);
        for (TTable* t : d.tables()) t->open();
        addRow(d.Ttypebus, {{cat::typebus::TYBU_MOD.name, "Van Hool A330"}});
        addRow(d.Tbus, {{cat::bus::BUS_NUMPL.name, "1-AAA-111"}, {cat::bus::BUS_TYBUID.name, 1}});
        addRow(d.Tcpville,
               {{cat::cpville::CP_NUM.name, "1000"}, {cat::cpville::CP_LOC.name, "Bruxelles"}});
    }
    void TearDown() override {
        app_.reset();
        lock_.reset();
    }

    // Starts the program as main() does once the fleet is found: the
    // folder's lock, refused in the error box, then the application over
    // it; false when it refused to start.
    bool start() {
        if (!guard(boxes_, [&] { lock_ = dbase::FolderLock::acquireOrReadOnly(mem_, kDir); }))
            return false;
        app_ = openApplication(mem_, kDir, *lock_, boxes_, conv_);
        princ().ShowMain();
        return QTest::qWaitFor([this] { return princ().activations() == 1; }) &&
               QTest::qWaitFor([this] { return !princ().overviewPending(); });
    }

    // Every file of the folder, and whether the lock file and the journal
    // exist.
    std::map<std::string, std::vector<uint8_t>> files() {
        std::map<std::string, std::vector<uint8_t>> out;
        for (const std::string& f : dataSetFiles()) out[f] = mem_.bytes(dbase::joinPath(kDir, f));
        for (const char* f : {dbase::kLockName, dbase::kJournalName})
            out[f] = {uint8_t(mem_.exists(dbase::joinPath(kDir, f)))};
        return out;
    }

    dbase::MemEnv mem_;
    std::unique_ptr<dbase::FolderLock> lock_;
};

TEST_F(FullDiskStart, WithoutLockFileTheOverviewShowsAndNothingIsStored) {
    mem_.setDiskFull(true);
    mem_.setNoRoomForFiles(true);
    const auto before = files();
    ASSERT_TRUE(start());
    EXPECT_EQ(overviewPlates().front(), "1-AAA-111");
    EXPECT_EQ(boxes_.messages(),
              QStringList{kFull + ".\nLes données sont ouvertes en lecture seule : relancez le "
                                  "programme une fois de la place libérée pour enregistrer."});
    EXPECT_TRUE(boxes_.errors().isEmpty()) << boxes_.errors().join('\n').toStdString();

    // Typing a new postal code: refused at once, in French, and the window
    // closes with nothing pending.
    TFcp* cp = forms().Fcp;
    inModal(cp, [&](TForm&) {
        steps(cp->DBGrid1, {"click:0,1", "t:Namur"});
        EXPECT_EQ(data().Tcpville.state(), DataSetState::Browse);
        click(cp->btok);
    });
    menu("Cpville1");
    const QString refusal = "Tcpville: " + kFull + ".";
    ASSERT_FALSE(boxes_.errors().isEmpty());
    for (const QString& e : boxes_.errors()) EXPECT_EQ(e, refusal);

    // Every other change of the data module is refused the same way, before
    // any question is asked.
    boxes_.clear();
    struct Change {
        const char* what;
        std::function<void()> run;
        TTable* table;
    };
    Tdata& d = data();
    const Change changes[] = {
        {"new reading", [&] { d.Tkm.append(); }, &d.Tkm},
        {"edited bus", [&] { d.Tbus.edit(); }, &d.Tbus},
        {"deleted bus", [&] { d.Tbus.deleteRecord(); }, &d.Tbus},
        {"emptied checklist", [&] { d.Ttempo.emptyTable(); }, &d.Ttempo},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        try {
            c.run();
            ADD_FAILURE() << "the change was allowed";
        } catch (const DataError& e) {
            EXPECT_EQ(e.message(), c.table->name() + ": " + kFull);
        }
        EXPECT_EQ(c.table->state(), DataSetState::Browse);
    }
    EXPECT_TRUE(boxes_.shown().empty());
    app_.reset();
    EXPECT_EQ(files(), before);  // not a byte written, no lock file, no journal
}

// The other starts, as a table: what the user sees, and whether a change
// can be stored.
TEST_F(FullDiskStart, OtherStartsOfTheProgram) {
    struct Case {
        const char* what;
        bool lockFileThere;
        bool fullDisk;
        bool otherHolder;
        bool starts;
        QStringList errors;   // at start-up
        QString postRefusal;  // how storing a postal code fails; "" when it is stored
    };
    const Case cases[] = {
        {"room on the disk", false, false, false, true, {}, ""},
        {"full disk, lock file there",
         true,
         true,
         false,
         true,
         {},
         "non enregistrée, les fichiers sont restés tels quels : Erreur d'accès au fichier "
         "data/corvanel.journal : disque plein"},
        {"another program holds the folder",
         false,
         false,
         true,
         false,
         {"Les données du dossier data sont déjà utilisées par un autre programme ; fermez-le "
          "avant de recommencer."},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        boxes_.clear();
        mem_ = dbase::MemEnv();
        SetUp();
        if (c.lockFileThere) mem_.bytes(dbase::joinPath(kDir, dbase::kLockName)) = {};
        std::unique_ptr<dbase::FolderLock> other;
        if (c.otherHolder)
            other = dbase::FolderLock::acquire(mem_, kDir, dbase::FolderLock::Mode::Exclusive);
        mem_.setDiskFull(c.fullDisk);
        mem_.setNoRoomForFiles(c.fullDisk);
        const auto before = files();
        EXPECT_EQ(start(), c.starts);
        EXPECT_EQ(boxes_.errors(), c.errors);
        EXPECT_TRUE(boxes_.messages().isEmpty());
        if (!c.starts) {
            EXPECT_EQ(files(), before);
            continue;
        }
        TTable& cp = data().Tcpville;
        cp.append();
        cp.fieldByName(cat::cpville::CP_NUM).setValue(QString("5000"));
        cp.fieldByName(cat::cpville::CP_LOC).setValue(QString("Namur"));
        try {
            cp.post();
            EXPECT_EQ(c.postRefusal, "");
        } catch (const DataError& e) {
            EXPECT_FALSE(c.postRefusal.isEmpty()) << e.message().toStdString();
            EXPECT_TRUE(e.message().startsWith("Tcpville: Modification de "))
                << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(c.postRefusal)) << e.message().toStdString();
            cp.cancel();
        }
    }
}

}  // namespace
}  // namespace corvanel::test
