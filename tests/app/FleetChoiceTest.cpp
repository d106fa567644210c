// Which fleet start-up opens: the command line's folder, the working
// directory's, last time's, or the one chosen in the first-start dialog; a
// folder without a fleet or held by another process is refused with its
// reason and nothing is written where the user did not ask; the first-start
// dialog driven through its buttons; the command line.
#include <gtest/gtest.h>

#include <QCommandLinkButton>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>

#include "app/CommandLine.h"
#include "app/FirstStartDialog.h"
#include "app/FleetChoice.h"
#include "database/catalogue/DataSet.h"
#include "database/catalogue/FleetFolder.h"
#include "database/catalogue/Schema.h"
#include "support/LockHolder.h"
#include "support/QtPrinters.h"
#include "support/ScriptedBoxes.h"

using namespace corvanel;
using corvanel::test::LockHolder;
using corvanel::test::ScriptedBoxes;
using Outcome = OpenedFleet::Outcome;
using Kind = FleetRequest::Kind;

namespace {

// The first-start dialog answered by script: each call takes the next
// answer; no answer left means the user quits.
class ScriptedChooser : public FleetChooser {
  public:
    // Answers are queued in the order the test gives them and handed out first-in, first-out by
    // choose().
    void then(Kind kind, const QString& folder) { answers_.push_back(FleetRequest{kind, folder}); }
    // Every call is counted in asked, including the one that finds the queue empty and returns
    // nullopt (the user quits), so a test can check that the dialog was never shown or was shown
    // exactly N times.
    std::optional<FleetRequest> choose() override {
        ++asked;
        if (answers_.empty()) return std::nullopt;
        FleetRequest r = answers_.front();
        answers_.pop_front();
        return r;
    }
    // Public so that a test can reset it between cases, as the loop over cases does before each
    // start().
    int asked = 0;

  private:
    std::deque<FleetRequest> answers_;
};

// Every file and folder below `dir`, with its size: what a refusal must
// leave as it was.
QStringList listing(const QString& dir) {
    // Each entry is its path followed by its size, so a file created, removed or grown or shrunk
    // anywhere below dir changes the list; a rewrite that keeps the size does not.
    QStringList out;
    // Hidden entries are included and subfolders are walked, so a lock or settings file dropped
    // anywhere below dir would show up.
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        out << it.filePath() + QLatin1Char(' ') + QString::number(it.fileInfo().size());
    }
    // Sorted so that two listings compare equal whatever order the iterator visits entries in.
    out.sort();
    return out;
}

// The number of records the bus table's header announces, in the fleet of
// `folder`.
quint32 busCount(const QString& folder) {
    // Reads the table file directly rather than opening the fleet, so counting takes no lock.
    QFile f(folder + QStringLiteral("/data/") +
            QString::fromStdString(tableSchema(cat::bus::table).fileName));
    // ~0u marks a file that cannot be opened or is too short; it matches neither expected count
    // (kDemoBuses or 0), so such a failure shows up as a mismatch.
    if (!f.open(QIODevice::ReadOnly)) return ~0u;
    const QByteArray h = f.read(8);
    if (h.size() < 8) return ~0u;
    // Bytes 4 to 7 are put together low byte first: bytes 03 00 00 00 give 3.
    return quint32(uchar(h[4])) | quint32(uchar(h[5])) << 8 | quint32(uchar(h[6])) << 16 |
           quint32(uchar(h[7])) << 24;
}

class FleetChoiceTest : public ::testing::Test {
  protected:
    // The settings file lives in its own temporary folder, outside tmp_, so a change to the
    // remembered fleet never alters the listing(tmp_.path()) that refusal tests compare before and
    // after.
    FleetChoiceTest()
        : settings_(settingsDir_.filePath(QStringLiteral("corvanel.conf")), QSettings::IniFormat) {
        // "home" is an empty folder with no data; it is the default working directory, so start()
        // without one passes over it to last time's folder or the dialog.
        EXPECT_TRUE(QDir().mkpath(path("home")));
    }

    // Only builds a path below tmp_; nothing is created.
    QString path(const QString& relative) const { return tmp_.filePath(relative); }

    // A fleet, empty: `relative`/data with the sixteen tables.
    QString fleet(const QString& relative) {
        // The fleet folder is made first, with its parents, so that createTables has somewhere to
        // put data.
        QDir().mkpath(path(relative));
        createTables(dbase::Env::posix(),
                     QFile::encodeName(path(relative) + "/data").toStdString());
        // Returns the fleet folder, not its data folder, because that is what openFleet reports in
        // OpenedFleet::folder.
        return path(relative);
    }
    // A folder holding a "data" of another program's.
    QString foreignData(const QString& relative) {
        // A data folder holding a single text file and no tables, so inspection finds a data
        // folder that is not a fleet.
        QDir().mkpath(path(relative) + "/data");
        QFile f(path(relative) + "/data/notes.txt");
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("pas une flotte");
        return path(relative);
    }

    void remember(const QString& folder) {
        // kRememberedFleetKey is the setting openFleet reads as last time's folder and writes
        // after a successful open.
        settings_.setValue(QLatin1String(kRememberedFleetKey), folder);
    }
    QString remembered() { return settings_.value(QLatin1String(kRememberedFleetKey)).toString(); }

    OpenedFleet start(std::optional<QString> commandLine = std::nullopt,
                      const QString& workingDir = {}) {
        // An empty workingDir falls back to home, which holds no fleet.
        return openFleet({commandLine, workingDir.isEmpty() ? path("home") : workingDir}, settings_,
                         boxes_, chooser_);
    }

    QTemporaryDir tmp_;
    // Declared before settings_, so it is constructed first; settings_'s initializer calls
    // settingsDir_.filePath and depends on that order.
    QTemporaryDir settingsDir_;
    QSettings settings_;
    ScriptedBoxes boxes_;
    ScriptedChooser chooser_;
};

TEST_F(FleetChoiceTest, EachPlaceIsTakenInItsTurnAndTheFolderOpenedIsRemembered) {
    // Three fleets, one for each place a folder can come from, so the opened folder shows which
    // place won.
    const QString named = fleet("named"), here = fleet("here"), last = fleet("last");
    struct Case {
        const char* what;
        std::optional<QString> commandLine;
        QString workingDir;
        QString remembered;
        QString opened;
    };
    // The second and third rows expect a path naming the data folder itself, or ending in a slash,
    // to open the same fleet folder as named.
    const Case cases[] = {
        {"the command line first", named, here, last, named},
        {"the data folder itself on the command line", named + "/data", here, last, named},
        {"a trailing slash", named + "/", here, last, named},
        {"then the working directory", std::nullopt, here, last, here},
        {"then last time's folder", std::nullopt, path("home"), last, last},
        {"a working directory whose data is not a fleet is passed over", std::nullopt,
         foreignData("elsewhere"), last, last},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set again in every case because each successful open overwrites the remembered folder
        // with the one it opened.
        remember(c.remembered);
        boxes_.clear();
        chooser_.asked = 0;
        // Taken before start() so the check below proves the foreign folder was only inspected,
        // not written to.
        const QStringList foreign = listing(path("elsewhere"));
        OpenedFleet f = start(c.commandLine, c.workingDir);
        EXPECT_EQ(f.outcome, Outcome::Opened);
        EXPECT_EQ(f.folder, c.opened);
        // f is local to one iteration, so the lock it holds goes with it before the next case
        // opens a folder again.
        EXPECT_TRUE(f.lock);
        EXPECT_EQ(remembered(), c.opened);
        EXPECT_EQ(chooser_.asked, 0);
        EXPECT_TRUE(boxes_.shown().empty());
        // The foreign folder is only looked at.
        EXPECT_EQ(listing(path("elsewhere")), foreign);
    }
}

TEST_F(FleetChoiceTest, ACommandLineFolderWithoutAFleetIsRefusedAndNothingIsWritten) {
    // "missing" is never created, "empty" has no data folder, and "tables/data" is an empty folder
    // with no tables.
    foreignData("foreign");
    QDir().mkpath(path("empty"));
    QDir().mkpath(path("tables/data"));
    const QString last = fleet("last");
    struct Case {
        const char* folder;
        const char* reason;
    };
    const Case cases[] = {
        {"missing", "n'existe pas"},
        {"empty", "ne contient pas de flotte : il n'a pas de dossier « data »"},
        {"foreign", "ne contient pas de flotte : son dossier « data » ne contient aucune"},
        {"tables/data", "ne contient pas de flotte"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        remember(last);
        boxes_.clear();
        // The whole temporary tree, which includes the remembered fleet, so a lock file or
        // settings change anywhere would be caught.
        const QStringList before = listing(tmp_.path());
        OpenedFleet f = start(path(c.folder));
        EXPECT_EQ(f.outcome, Outcome::Refused);
        EXPECT_FALSE(f.lock);
        // ASSERT rather than EXPECT, so that front() is never called on an empty list.
        ASSERT_EQ(boxes_.errors().size(), 1);
        const QString error = boxes_.errors().front();
        EXPECT_TRUE(error.startsWith(QStringLiteral("Le dossier « ") + path(c.folder)))
            << error.toStdString();
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.reason))) << error.toStdString();
        EXPECT_TRUE(error.endsWith('.')) << error.toStdString();
        // No dialog, no lock file, the remembered folder unchanged.
        EXPECT_EQ(chooser_.asked, 0);
        EXPECT_EQ(listing(tmp_.path()), before);
        EXPECT_EQ(remembered(), last);
    }
}

TEST_F(FleetChoiceTest, AFleetAnotherProcessHoldsIsRefusedWithItsHolder) {
    const QString held = fleet("held"), other = fleet("other");
    // The holder keeps an exclusive lock on held/data, and the refusal message must name its pid.
    LockHolder holder(QFile::encodeName(held + "/data").toStdString(),
                      dbase::FolderLock::Mode::Exclusive);
    ASSERT_TRUE(holder.holding());
    const QString who = QStringLiteral("déjà utilisées par le processus %1").arg(holder.pid());

    // Named on the command line, or the working directory's: the program ends.
    for (const auto& [commandLine, workingDir] :
         {std::pair<std::optional<QString>, QString>{held, path("home")}, {std::nullopt, held}}) {
        boxes_.clear();
        remember(other);
        OpenedFleet f = start(commandLine, workingDir);
        EXPECT_EQ(f.outcome, Outcome::Refused);
        ASSERT_EQ(boxes_.errors().size(), 1);
        EXPECT_TRUE(boxes_.errors().front().contains(who)) << boxes_.errors().front().toStdString();
        EXPECT_EQ(remembered(), other);
    }
    EXPECT_EQ(chooser_.asked, 0);

    // Last time's, then chosen in the dialog: refused each time, the dialog
    // comes back, and another fleet opens.
    boxes_.clear();
    // Last time's folder is refused, then the dialog is shown: its first answer is the same held
    // folder and is refused again, its second opens other; hence two questions and two errors.
    remember(held);
    chooser_.then(Kind::Open, held);
    chooser_.then(Kind::Open, other);
    OpenedFleet f = start();
    EXPECT_EQ(f.outcome, Outcome::Opened);
    EXPECT_EQ(f.folder, other);
    EXPECT_EQ(chooser_.asked, 2);
    ASSERT_EQ(boxes_.errors().size(), 2);
    // Only the refusal of the remembered folder carries this prefix; the dialog's own refusal does
    // not.
    EXPECT_TRUE(boxes_.errors()[0].startsWith(
        QStringLiteral("La flotte ouverte la dernière fois ne peut pas être ouverte. ")));
    for (const QString& e : boxes_.errors()) EXPECT_TRUE(e.contains(who)) << e.toStdString();
    EXPECT_EQ(remembered(), other);

    // Once the holder is gone, the folder opens.
    holder.kill();
    boxes_.clear();
    f = start(held);
    EXPECT_EQ(f.outcome, Outcome::Opened);
    EXPECT_TRUE(boxes_.shown().empty());
}

TEST_F(FleetChoiceTest, TheDialogComesBackAfterEachRefusalUntilAFleetOpens) {
    const QString existing = fleet("existing");
    foreignData("foreign");
    // "gone" is never created, so last time's folder fails with "n'existe pas" before the dialog's
    // first question.
    remember(path("gone"));  // a folder since removed
    const QStringList before = listing(tmp_.path());
    chooser_.then(Kind::Open, path("foreign"));         // not a fleet
    // Creating an empty fleet where data already exists is refused, and the message points to the
    // open button instead.
    chooser_.then(Kind::CreateEmpty, existing);         // already holds data
    // The parents "new" and "new/demo" do not exist; the request must create both.
    chooser_.then(Kind::CreateDemo, path("new/demo"));  // made, with its parents
    OpenedFleet f = start();
    EXPECT_EQ(f.outcome, Outcome::Opened);
    EXPECT_EQ(f.folder, path("new/demo"));
    EXPECT_EQ(chooser_.asked, 3);
    const QStringList errors = boxes_.errors();
    ASSERT_EQ(errors.size(), 3);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral(
        "La flotte ouverte la dernière fois ne peut pas être ouverte. Le dossier « ")))
        << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains(QStringLiteral("gone » n'existe pas.")))
        << errors[0].toStdString();
    EXPECT_TRUE(errors[1].contains(QStringLiteral("ne contient pas de flotte")))
        << errors[1].toStdString();
    EXPECT_TRUE(
        errors[2].contains(QStringLiteral("contient déjà « data » ; rien n'a été modifié.")))
        << errors[2].toStdString();
    EXPECT_TRUE(errors[2].contains(QStringLiteral("« Ouvrir une flotte existante »")));
    // Only the folder the user asked a fleet for was written.
    QStringList after = listing(tmp_.path());
    // Everything under "new" is the demo just asked for; with it removed, the tree must equal the
    // one taken before start().
    after.erase(std::remove_if(after.begin(), after.end(),
                               [&](const QString& p) { return p.startsWith(path("new")); }),
                after.end());
    EXPECT_EQ(after, before);
    // A demo fleet, whole.
    EXPECT_EQ(busCount(path("new/demo")), quint32(kDemoBuses));
    EXPECT_EQ(inspectFleetFolder(path("new/demo").toStdString()).state, FleetFolderState::Fleet);
    EXPECT_EQ(remembered(), path("new/demo"));
}

TEST_F(FleetChoiceTest, AnEmptyFleetIsMadeWhereAsked) {
    QDir().mkpath(path("chosen"));
    chooser_.then(Kind::CreateEmpty, path("chosen"));
    OpenedFleet f = start();
    ASSERT_EQ(f.outcome, Outcome::Opened);
    EXPECT_EQ(f.folder, path("chosen"));
    // Every file of the data set must exist, not only the bus table that busCount reads.
    for (const std::string& file : dataSetFiles())
        EXPECT_TRUE(QFile::exists(path("chosen/data/") + QString::fromStdString(file))) << file;
    EXPECT_EQ(busCount(path("chosen")), 0u);
    EXPECT_TRUE(boxes_.shown().empty());
}

TEST_F(FleetChoiceTest, QuittingTheDialogOpensNothingAndForgetsNothing) {
    remember(path("gone"));
    const QStringList before = listing(tmp_.path());
    // No answers are queued, so the chooser returns nullopt on its first call and openFleet
    // reports Quit.
    OpenedFleet f = start();
    EXPECT_EQ(f.outcome, Outcome::Quit);
    EXPECT_FALSE(f.lock);
    EXPECT_EQ(chooser_.asked, 1);
    // Quitting leaves the remembered folder as it was, even though it no longer exists.
    EXPECT_EQ(remembered(), path("gone"));
    EXPECT_EQ(listing(tmp_.path()), before);

    // Nothing remembered: the dialog at once, without a message.
    settings_.clear();
    boxes_.clear();
    EXPECT_EQ(start().outcome, Outcome::Quit);
    EXPECT_TRUE(boxes_.shown().empty());
    EXPECT_EQ(chooser_.asked, 2);
}

// ---- The first-start dialog ------------------------------------------------------------

TEST(FirstStartDialog, EachButtonAsksForAFolderAndCancellingTheFolderKeepsTheDialog) {
    struct Case {
        const char* button;
        Kind kind;
        const char* caption;
    };
    const Case cases[] = {
        {"btouvrir", Kind::Open, "Dossier de la flotte à ouvrir"},
        {"btvide", Kind::CreateEmpty, "Dossier où créer la flotte vide"},
        {"btdemo", Kind::CreateDemo, "Dossier où créer la flotte de démonstration"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        // A fresh dialog per case, so a folder picked in one case cannot carry over to the next.
        FirstStartDialog dialog;
        QStringList captions;
        // The first pick is an empty string, which stands for a cancelled folder dialog; the
        // second is a real folder.
        std::deque<QString> picks{QString(), QStringLiteral("/srv/flotte")};
        dialog.pickFolder = [&](QWidget*, const QString& caption) {
            captions << caption;
            QString p = picks.front();
            picks.pop_front();
            return p;
        };
        std::optional<FleetRequest> got;
        bool visibleAfterCancel = false;
        // choose() does not return until the dialog ends, so the clicks are queued with a zero
        // timer to run from inside it.
        QTimer::singleShot(0, &dialog, [&] {
            auto* b = dialog.findChild<QPushButton*>(QLatin1String(c.button));
            ASSERT_NE(b, nullptr);
            EXPECT_FALSE(b->accessibleName().isEmpty());
            // The empty pick must leave the dialog open and without a result, which
            // visibleAfterCancel records.
            QTest::mouseClick(b, Qt::LeftButton);  // the folder dialog is cancelled
            visibleAfterCancel = dialog.isVisible();
            QTest::mouseClick(b, Qt::LeftButton);  // a folder is picked
        });
        got = dialog.choose();
        EXPECT_TRUE(visibleAfterCancel);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->kind, c.kind);
        EXPECT_EQ(got->folder, "/srv/flotte");
        // Both clicks asked for a folder, each with the caption that belongs to the button.
        EXPECT_EQ(captions, QStringList(2, QString::fromUtf8(c.caption)));
    }
}

TEST(FirstStartDialog, QuitAndEscapeChooseNothing) {
    // The quit button and the Escape key must give the same result.
    for (bool escape : {false, true}) {
        FirstStartDialog dialog;
        bool asked = false;
        dialog.pickFolder = [&](QWidget*, const QString&) {
            asked = true;
            return QStringLiteral("/srv/flotte");
        };
        QTimer::singleShot(0, &dialog, [&] {
            if (escape)
                QTest::keyClick(&dialog, Qt::Key_Escape);
            else
                QTest::mouseClick(dialog.btquitter, Qt::LeftButton);
        });
        EXPECT_FALSE(dialog.choose()) << "escape " << escape;
        // Leaving the dialog must not ask for a folder first.
        EXPECT_FALSE(asked);
        EXPECT_EQ(dialog.btquitter->text(), "&Quitter");
        EXPECT_EQ(dialog.btdemo->description(),
                  QStringLiteral("%1 bus et %2 ans de relevés, d'entretiens et de commandes, pour "
                                 "découvrir le programme.")
                      .arg(kDemoBuses)
                      .arg(kDemoYears));
    }
}

// ---- The command line ------------------------------------------------------------------

TEST(CommandLine, ReadsTheFolderHelpVersionAndRefusesMistakes) {
    using Action = CommandLine::Action;
    const std::optional<QString> none;
    struct Case {
        QStringList args;
        Action action;
        std::optional<QString> folder;
        const char* error;
        // Defaulted so that the rows without --database can leave it out.
        std::optional<QString> database = std::nullopt;
    };
    // "--bogus --help" still gives Help but keeps the error; "-dossier-" after --data is taken as
    // the folder even though it starts with a dash; a repeated option keeps its first value;
    // mixing --data and --database keeps both values and fails.
    const Case cases[] = {
        {{}, Action::Run, none, ""},
        {{"--data", "/srv/flotte"}, Action::Run, QStringLiteral("/srv/flotte"), ""},
        {{"--data=/srv/flotte"}, Action::Run, QStringLiteral("/srv/flotte"), ""},
        {{"--data", "-dossier-"}, Action::Run, QStringLiteral("-dossier-"), ""},
        {{"--help"}, Action::Help, none, ""},
        {{"-h", "--version"}, Action::Help, none, ""},
        {{"--version"}, Action::Version, none, ""},
        {{"--bogus", "--help"}, Action::Help, none, "option inconnue « --bogus »"},
        {{"--data"}, Action::Error, none, "dossier manquant après --data"},
        {{"--data="}, Action::Error, none, "dossier vide après --data"},
        {{"--data", "a", "--data", "b"},
         Action::Error,
         QStringLiteral("a"),
         "--data donné deux fois"},
        {{"--bogus"}, Action::Error, none, "option inconnue « --bogus »"},
        {{"/srv/flotte"}, Action::Error, none, "argument inattendu « /srv/flotte »"},
        // The fleet on a server.
        {{"--database", "host=db dbname=flotte"},
         Action::Run,
         none,
         "",
         QStringLiteral("host=db dbname=flotte")},
        {{"--database=postgresql://gestion@db/flotte"},
         Action::Run,
         none,
         "",
         QStringLiteral("postgresql://gestion@db/flotte")},
        {{"--database"}, Action::Error, none, "chaîne de connexion manquante après --database"},
        {{"--database="}, Action::Error, none, "chaîne de connexion vide après --database"},
        {{"--database", "a", "--database", "b"},
         Action::Error,
         none,
         "--database donné deux fois",
         QStringLiteral("a")},
        {{"--data", "/srv/flotte", "--database", "dbname=flotte"},
         Action::Error,
         QStringLiteral("/srv/flotte"),
         "--data et --database ne vont pas ensemble",
         QStringLiteral("dbname=flotte")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CommandLine line = parseCommandLine(c.args);
        EXPECT_EQ(line.action, c.action);
        EXPECT_EQ(line.dataFolder, c.folder);
        EXPECT_EQ(line.database, c.database);
        EXPECT_EQ(line.error, QString::fromUtf8(c.error));
    }
    EXPECT_TRUE(helpText().contains(QStringLiteral("--database CONNEXION")));
    EXPECT_TRUE(usageLine().contains(QStringLiteral("--database")));
    // The help tells the order in which the folder is found.
    const QString help = helpText();
    // at moves forward with each step found, so each step must appear after the one before it; a
    // missing step leaves at unchanged, and the search goes on from the last step found.
    qsizetype at = 0;
    for (const char* step : {"--data DOSSIER", "le dossier courant", "la dernière fois",
                             "une fenêtre demande", "flotte vide", "flotte de démonstration"}) {
        const qsizetype found = help.indexOf(QString::fromUtf8(step), at);
        EXPECT_GE(found, 0) << step;
        if (found >= 0) at = found;
    }
}

}  // namespace
