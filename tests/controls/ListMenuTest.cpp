// The list entries of every grid's context menu, over a data grid on the
// order headers (a number with decimals, a date, text with separators and
// quotes, a memo of two lines, a check box): the menu's entries after the
// window's own, copying a selection, the CSV file read back with Python's
// csv module as a spreadsheet program reads it, the printed list.
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QProcess>
#include <QTableWidget>

#include "ControlsFixture.h"
#include "controls/FormControls.h"
#include "controls/ListMenu.h"
#include "controls/TDBGrid.h"
#include "support/ModalDriver.h"
#include "support/PdfText.h"

using namespace corvanel;
using namespace corvanel::test;

namespace {

class ListMenuTest : public ControlsFixture {
  protected:
    ListMenuTest() {
        for (TTable* t : data().tables()) t->open();
    }

    // Three orders; a grid on them (number, date, comment, remarks,
    // delivered as a check box).
    TDBGrid& orderGrid() {
        addRow(data().Theader, {{"HEA_NUM", "12,5"},
                                {"HEA_DATE", "1/03/2026"},
                                {"HEA_COM", "a;b \"c\""},
                                {"HEA_REM", "ligne 1\nligne 2"},
                                {"HEA_LIV", "Vrai"}});
        addRow(data().Theader, {{"HEA_NUM", "7"}, {"HEA_COM", "x"}});
        addRow(data().Theader, {{"HEA_NUM", "-1234567,25"},
                                {"HEA_DATE", "28/12/2025"},
                                {"HEA_COM", "Éléments à livrer"},
                                {"HEA_LIV", "Faux"}});
        data().Theader.first();
        grid_ = new TDBGrid(boxes_);
        grid_->setObjectName("DBGrid1");
        grid_->setAccessibleName("Commandes");
        grid_->setDataSource(&data().Dheader);
        grid_->setColumns({"HEA_NUM", "HEA_DATE", "HEA_COM", "HEA_REM", "HEA_LIV"});
        grid_->setCheckBoxColumn(4);
        host(grid_);
        settle();
        return *grid_;
    }

    // The context menu's entries, as the right click at row `row` shows them
    // ("-" for a separator); the menu is closed again.
    QStringList menuAt(TDBGrid& g, int row) {
        const QPoint at = g.visualRect(g.gridModel()->index(row, 0)).center();
        QContextMenuEvent e(QContextMenuEvent::Mouse, at, g.viewport()->mapToGlobal(at));
        QApplication::sendEvent(g.viewport(), &e);
        settle();
        QMenu* m = g.listMenu()->menu();
        EXPECT_TRUE(m->isVisible());
        QStringList entries;
        for (QAction* a : m->actions()) entries << (a->isSeparator() ? "-" : a->text());
        m->hide();
        settle();
        return entries;
    }

    // The CSV file as Python's csv module reads it, the way a spreadsheet
    // program opens it: ';' between cells, UTF-8 with a byte-order mark.
    static std::vector<QStringList> readWithPython(const QString& path) {
        QProcess p;
        p.start("python3", {"-c",
                            "import csv, json, sys\n"
                            "with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:\n"
                            "    print(json.dumps(list(csv.reader(f, delimiter=';'))))\n",
                            path});
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        std::vector<QStringList> rows;
        for (const QJsonValue& row : QJsonDocument::fromJson(p.readAllStandardOutput()).array()) {
            QStringList cells;
            for (const QJsonValue& cell : row.toArray()) cells << cell.toString();
            rows.push_back(cells);
        }
        return rows;
    }

    static QByteArray bytesOf(const QString& path) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        return f.readAll();
    }

    QTemporaryDir out_;
    TDBGrid* grid_ = nullptr;
};

const std::vector<QStringList> kOrdersCsv = {
    {"Numéro", "Date", "Commentaires", "Remarques", "Livre"},
    {"12,5", "1/03/2026", "a;b \"c\"", "ligne 1\nligne 2", "Vrai"},
    {"7", "", "x", "", ""},
    {"-1234567,25", "28/12/2025", "Éléments à livrer", "", "Faux"},
};

TEST_F(ListMenuTest, EntriesFollowTheWindowsOwnAndTheMenuKnowsItsRow) {
    TDBGrid& g = orderGrid();
    EXPECT_EQ(menuAt(g, 1), (QStringList{"Copier", "Exporter en CSV…", "Imprimer la liste"}));
    EXPECT_EQ(g.listMenu()->contextRow(), 1);
    // A right click makes the row pointed at current, so that the entries
    // act on it.
    EXPECT_EQ(data().Theader.currentRow(), 1);

    // A window's own entries first, even one added after the grid took the
    // menu; showing it again does not repeat anything.
    QMenu own;
    own.addAction("Supprimer");
    g.setPopupMenu(&own);
    own.addAction("Historique du bus");
    const QStringList expected{"Supprimer", "Historique du bus", "-",
                               "Copier",    "Exporter en CSV…",  "Imprimer la liste"};
    EXPECT_EQ(menuAt(g, 2), expected);
    EXPECT_EQ(menuAt(g, 0), expected);
    EXPECT_EQ(g.listMenu()->contextRow(), 0);
    EXPECT_EQ(g.contextMenuPolicy(), Qt::CustomContextMenu);
}

TEST_F(ListMenuTest, CopierPutsTheSelectedCellsOnTheClipboardAsTabSeparatedText) {
    TDBGrid& g = orderGrid();
    const struct {
        const char* what;
        std::function<void()> select;
        const char* text;
    } cases[] = {
        {"the current cell", [] {}, "12,5\n"},
        {"shift+click: the cells from the current one, the row staying",
         [&] {
             QTest::mouseClick(g.viewport(), Qt::LeftButton, Qt::ShiftModifier,
                               g.visualRect(g.gridModel()->index(1, 2)).center());
         },
         "12,5\t1/03/2026\ta;b \"c\"\n7\t\tx\n"},
        {"ctrl+a: every cell, the memo's text on one line",
         [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier); },
         "12,5\t1/03/2026\ta;b \"c\"\tligne 1 ligne 2\tVrai\n"
         "7\t\tx\t\t\n"
         "-1234567,25\t28/12/2025\tÉléments à livrer\t\tFaux\n"},
        {"a move: the new current cell alone",
         [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down); }, "7\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QApplication::clipboard()->clear();
        c.select();
        settle();
        // Ctrl+C and the menu's entry do the same.
        QTest::keyClick(&g, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf8(c.text));
        QApplication::clipboard()->clear();
        g.listMenu()->copyAction()->trigger();
        EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf8(c.text));
    }
    EXPECT_EQ(data().Theader.currentRow(), 1);
    EXPECT_TRUE(boxes_.shown().empty());
}

TEST_F(ListMenuTest, TheExportedCsvOpensWithTheRightColumnsInASpreadsheetReader) {
    TDBGrid& g = orderGrid();
    // A new row nothing was typed into is not exported.
    data().Theader.append();
    settle();
    const QString path = out_.filePath("commandes.csv");
    // Through the menu's entry and its save dialog, as the user does.
    QString proposed;
    whenModal([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        if (!dialog) {
            ADD_FAILURE() << "no save dialog: " << w->objectName().toStdString();
            w->close();
            return;
        }
        proposed = dialog->selectedFiles().value(0);
        dialog->selectFile(path);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    g.listMenu()->exportAction()->trigger();
    settle();
    EXPECT_TRUE(proposed.endsWith("/Commandes.csv")) << proposed.toStdString();
    EXPECT_EQ(readWithPython(path), kOrdersCsv);
    const QByteArray bytes = bytesOf(path);
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBFNum\xC3\xA9ro;Date;"));
    EXPECT_TRUE(
        bytes.contains("Livre\r\n12,5;1/03/2026;\"a;b \"\"c\"\"\";\"ligne 1\nligne 2\";Vrai\r\n"));
    EXPECT_TRUE(boxes_.shown().empty());
    data().Theader.cancel();
}

TEST_F(ListMenuTest, AnExportThatCannotBeWrittenSaysWhyAndAGoodOneReplacesTheOldFile) {
    orderGrid();
    const QString old = out_.filePath("ancien.csv");
    {
        QFile f(old);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("ancien");
    }
    QString error;
    EXPECT_FALSE(grid_->listMenu()->writeCsv(out_.filePath("absent/liste.csv"), &error));
    EXPECT_EQ(error, "Impossible d'écrire le fichier « " + out_.filePath("absent/liste.csv") +
                         " » : le dossier n'existe pas ou n'accepte pas l'écriture.");
    // Written again: replaced whole.
    EXPECT_TRUE(grid_->listMenu()->writeCsv(old, &error));
    EXPECT_EQ(readWithPython(old), kOrdersCsv);
}

TEST_F(ListMenuTest, ThePrintedListHoldsTheTitleTheDayAndEveryRow) {
    orderGrid();
    const QString pdf = out_.filePath("liste.pdf");
    ASSERT_TRUE(grid_->listMenu()->document(QDate(2026, 6, 15)).writePdf(pdf));
    const QString text = pdfText(pdf);
    EXPECT_TRUE(text.contains("Commandes")) << text.toStdString();
    EXPECT_TRUE(text.contains("Imprimé le : 15/06/2026"));
    EXPECT_TRUE(text.contains("Lignes : 3"));
    EXPECT_TRUE(hasLine(text, {"Numéro", "Date", "Commentaires", "Remarques", "Livre"}));
    EXPECT_TRUE(hasLine(text, {"12,5", "1/03/2026", "a;b \"c\"", "ligne 1", "Vrai"}));
    EXPECT_TRUE(hasLine(text, {"-1234567,25", "28/12/2025", "Éléments à livrer", "Faux"}));
}

TEST_F(ListMenuTest, AListTooLongToPrintOrASelectionTooLongToCopyIsRefused) {
    // Any table view gets the entries: here a list of texts.
    QTableWidget table(kMaxCopiedRows + 1, 1);
    table.setAccessibleName("Longue liste");
    ListMenu menu(&table, boxes_);
    table.setItem(0, 0, new QTableWidgetItem("premier"));
    QApplication::clipboard()->setText("avant");
    menu.selectAll();
    menu.copySelection();
    menu.print();
    EXPECT_EQ(boxes_.messages(),
              (QStringList{"La sélection compte 100\u202F001 lignes : c'est trop pour le "
                           "presse-papiers (100\u202F000 au plus). Exportez plutôt la liste en "
                           "CSV.",
                           "La liste compte 100\u202F001 lignes : c'est trop pour l'imprimer "
                           "(5\u202F000 au plus). Exportez-la plutôt en CSV pour la travailler "
                           "dans un tableur."}));
    EXPECT_EQ(QApplication::clipboard()->text(), "avant");
    // Exported all the same, the empty rows left out.
    const QString path = out_.filePath("longue.csv");
    ASSERT_TRUE(menu.writeCsv(path));
    EXPECT_EQ(readWithPython(path), (std::vector<QStringList>{{"1"}, {"premier"}}));
}

// The figures text tables show, read back for the CSV file.
TEST(ShownNumberTest, ReadsFiguresAsPeopleWriteThemAndNothingElse) {
    const struct {
        const char* text;
        std::optional<double> number;
    } cases[] = {
        {"1\u202F139,46\u00A0€", 1139.46},
        {"-3\u00A0000", -3000},
        {"7", 7},
        {"0,5", 0.5},
        {"12/05/2026", std::nullopt},
        {"1.5", std::nullopt},
        {"", std::nullopt},
        {"Total", std::nullopt},
        {"jamais faite", std::nullopt},
        {"€", std::nullopt},
        {"inf", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shownNumber(QString::fromUtf8(c.text)), c.number) << c.text;
}

}  // namespace
