// The data date picker over a small real data set, and printed documents
// rendered to PDF and read back as text.
#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <algorithm>
#include <set>

#include "ControlsFixture.h"
#include "controls/PrintedDocument.h"
#include "controls/TDBDateTimePicker.h"
#include "support/PdfText.h"

using namespace corvanel;
using namespace corvanel::test;

namespace {

// Fixture for the date picker tests. Every table of the shared data is opened, so a picker bound
// to the header table reads live rows. Each test adds only the header rows it needs.
class DatePickerTest : public ControlsFixture {
  protected:
    DatePickerTest() {
        // The tables must be open first: a picker on a closed table shows a blank date and ignores
        // a pick, as the last picker test checks after closing the table.
        for (TTable* t : data().tables()) t->open();
    }

    // Builds a picker on HEA_DATE through Dheader, hosts it and returns it, so every test starts
    // from the same bound and shown widget. boxes_ is what the tests later query for message
    // boxes, and each test ends by expecting it to be empty.
    TDBDateTimePicker* makePicker() {
        auto* picker = new TDBDateTimePicker(boxes_);
        picker->setObjectName("DateTimePicker1");
        // The display format is taken from the data's own conversions, so the picker's text and
        // the field's asString agree character for character; the first test compares the two.
        picker->setDisplayFormat(data().conversions().dateFormat());
        picker->setDataSource(&data().Dheader);
        picker->setDataField("HEA_DATE");
        host(picker);
        return picker;
    }
    // Reads the field as text in the data's date format, with the day not padded and the month
    // padded. This is why expectations such as "16/06/2026" have no leading zero on the day.
    QString headerDate() { return data().Theader.fieldByName("HEA_DATE").asString(); }
};

// The picker follows the table, not the reverse. It follows cursor moves, a value set by other
// code while in Edit, a cancel that restores the stored value, and a close. A row with no date
// gives a null QDate and blank text.
TEST_F(DatePickerTest, ShowsTheCurrentRecordsDateAndFollowsIt) {
    addRow(data().Theader, {{"HEA_NUM", "1"}, {"HEA_DATE", "1/03/2026"}});
    addRow(data().Theader, {{"HEA_NUM", "2"}});
    addRow(data().Theader, {{"HEA_NUM", "3"}, {"HEA_DATE", "2/04/2026"}});
    data().Theader.first();
    TDBDateTimePicker* picker = makePicker();
    EXPECT_EQ(picker->shownDate(), QDate(2026, 3, 1));
    EXPECT_EQ(picker->text(), "1/03/2026");
    EXPECT_EQ(picker->accessibleName(), "Date");
    // The second row was added without HEA_DATE, so moving onto it must clear the picker rather
    // than keep the previous row's date.
    data().Theader.next();  // no date: blank
    EXPECT_EQ(picker->shownDate(), QDate());
    EXPECT_EQ(picker->text().trimmed(), "");
    data().Theader.next();
    EXPECT_EQ(picker->shownDate(), QDate(2026, 4, 2));
    // A date written by other code shows at once.
    data().Theader.edit();
    // The table is only in Edit and nothing has been posted, yet the picker must already show the
    // new value. It therefore reacts to field changes, not only to stored rows.
    data().Theader.fieldByName("HEA_DATE").setAsDate(QDate(2026, 5, 7));
    EXPECT_EQ(picker->shownDate(), QDate(2026, 5, 7));
    // Cancel throws away the unposted date, and the picker must fall back to the third row's
    // stored date.
    data().Theader.cancel();
    EXPECT_EQ(picker->shownDate(), QDate(2026, 4, 2));
    // Once the table is closed there is no current record, so the picker shows the null date.
    data().Theader.close();
    EXPECT_EQ(picker->shownDate(), QDate());
    EXPECT_TRUE(boxes_.shown().empty());
}

// A pick made by the user is written straight into the field. The first change moves the table
// from Browse to Edit, and post then stores the value; stored() gives dates in ISO form, as the
// expected row shows.
TEST_F(DatePickerTest, PickingADatePutsTheTableIntoEditAndWritesIt) {
    addRow(data().Theader, {{"HEA_NUM", "1"}, {"HEA_DATE", "15/06/2026"}});
    TDBDateTimePicker* picker = makePicker();
    ASSERT_EQ(data().Theader.state(), DataSetState::Browse);
    // The up arrow on the day: the next day, written at once.
    QTest::keyClick(picker, Qt::Key_Up);
    // A single arrow key is enough to start editing. No separate edit call is made before the key.
    EXPECT_EQ(data().Theader.state(), DataSetState::Edit);
    EXPECT_EQ(headerDate(), "16/06/2026");
    // A day chosen in the calendar.
    picker->calendarWidget()->setSelectedDate(QDate(2026, 7, 1));
    // setSelectedDate only changes the calendar's selection; QCalendarWidget emits clicked only
    // for a user click. Emitting clicked by hand stands in for that click, which is what the
    // picker acts on.
    emit picker->calendarWidget()->clicked(QDate(2026, 7, 1));
    EXPECT_EQ(headerDate(), "1/07/2026");
    data().Theader.post();
    // stored() returns the chosen columns joined by "|", with the date in year-month-day form,
    // after the post has reached the table.
    EXPECT_EQ(stored(data().Theader, {"HEA_NUM", "HEA_DATE"}),
              std::vector<std::string>{"1|2026-07-01"});
    EXPECT_TRUE(boxes_.shown().empty());
}

// With no date shown, an arrow key has no day to step from, so the picker starts from today. Up
// therefore gives today rather than tomorrow, and the following Down gives one day before today.
TEST_F(DatePickerTest, AnArrowOnABlankBoxPicksToday) {
    addRow(data().Theader, {{"HEA_NUM", "1"}});
    TDBDateTimePicker* picker = makePicker();
    ASSERT_EQ(picker->shownDate(), QDate());
    QTest::keyClick(picker, Qt::Key_Up);
    EXPECT_EQ(data().Theader.fieldByName("HEA_DATE").asDate(), QDate::currentDate());
    EXPECT_EQ(picker->shownDate(), QDate::currentDate());
    QTest::keyClick(picker, Qt::Key_Down);
    // Down steps back one day from the date the Up just wrote; it does not start from today again.
    EXPECT_EQ(data().Theader.fieldByName("HEA_DATE").asDate(), QDate::currentDate().addDays(-1));
}

// On an open table with no rows, setDate starts a new record (Insert) instead of being dropped,
// and post stores it with identifier 1. After close, the same call changes nothing and raises no
// message box.
TEST_F(DatePickerTest, OnAnEmptyTableAPickStartsANewRecordAndAClosedTableRefuses) {
    TDBDateTimePicker* picker = makePicker();
    EXPECT_EQ(picker->shownDate(), QDate());
    picker->setDate(QDate(2026, 2, 3));
    EXPECT_EQ(data().Theader.state(), DataSetState::Insert);
    data().Theader.post();
    // HEA_ID comes out as 1 because the record started by the pick is the table's first.
    EXPECT_EQ(stored(data().Theader, {"HEA_ID", "HEA_DATE"}),
              std::vector<std::string>{"1|2026-02-03"});
    data().Theader.close();
    // The table is closed, so this pick must leave the picker blank and must not reach boxes_, as
    // the next two checks show.
    picker->setDate(QDate(2026, 2, 9));
    EXPECT_EQ(picker->shownDate(), QDate());
    EXPECT_TRUE(boxes_.shown().empty());
}

// ---- Printed documents ---------------------------------------------------------------

class PrintedDocumentTest : public ::testing::Test {
  protected:
    // Builds a path inside the per-test QTemporaryDir. That directory is removed together with its
    // files when the fixture is destroyed, so the tests can reuse file names without clashing.
    QString pdf(const QString& name) { return tmp_.filePath(name); }
    QTemporaryDir tmp_;
};

// Every kind of block becomes searchable text in the PDF. A field reads back as "label : value", a
// table row as its cells separated by spaces, and the whole document fits on one page.
TEST_F(PrintedDocumentTest, TitleFieldsTableAndClosingLinesComeBackAsText) {
    PrintedDocument doc("Bon de commande n° 7");
    doc.addField("Date", "15/06/2026");
    doc.addHeading("Livraison");
    // QChar::LineSeparator breaks the paragraph inside one block. Both halves are therefore
    // expected as separate pieces of text.
    doc.addParagraph(QString("TEC Charleroi") + QChar::LineSeparator + "Rue de l'Été 4");
    doc.setTable({{"Quantité", PrintedDocument::Align::Right}, {"Article"}},
                 {{"2", "Filtre à huile"}, {"10", "Courroie crantée"}});
    doc.addField("Total", "12,50 €");
    ASSERT_TRUE(doc.writePdf(pdf("a.pdf")));
    const QString text = pdfText(pdf("a.pdf"));
    // The expectations hold accented characters, so they are read with QString::fromUtf8. On a
    // miss, the whole extracted text is printed to show what came back instead.
    for (const char* expected : {"Bon de commande n° 7", "Date : 15/06/2026", "Livraison",
                                 "TEC Charleroi", "Rue de l'Été 4", "Quantité Article",
                                 "2 Filtre à huile", "10 Courroie crantée", "Total : 12,50 €"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n"
                                                                << text.toStdString();
    // The field added after setTable must be printed below the table, so the table's title comes
    // before "Total" in the text.
    EXPECT_LT(text.indexOf("Quantité"), text.indexOf("Total"));
    EXPECT_EQ(pdfPages(pdf("a.pdf")), 1);
}

// 150 rows cannot fit on one A4 page, so the table must run onto further pages. Every page repeats
// the column titles and ends with its own number, and the closing field follows the last row on
// the last page.
TEST_F(PrintedDocumentTest, ALongTableRunsOntoMorePagesWithItsTitlesRepeated) {
    PrintedDocument doc("Liste");
    std::vector<QStringList> rows;
    for (int i = 1; i <= 150; ++i) rows.push_back({QString("ligne %1").arg(i), "x"});
    doc.setTable({{"Libellé"}, {"Remarque"}}, rows);
    doc.addField("Total", "150");
    ASSERT_TRUE(doc.writePdf(pdf("long.pdf")));
    const int pages = pdfPages(pdf("long.pdf"));
    ASSERT_GE(pages, 2);
    for (int p = 1; p <= pages; ++p) {
        // pdfText with the same first and last page reads that page alone, so each check looks at
        // one page at a time.
        const QString page = pdfText(pdf("long.pdf"), p, p);
        EXPECT_TRUE(page.contains("Libellé Remarque")) << "page " << p;
        // The page's number closes it, at its foot.
        QStringList lines;
        // Lines are trimmed, form-feed characters that may mark a page break are removed, and
        // empty lines are dropped. After that, the page's last line must be its number.
        for (const QString& l : page.split('\n'))
            if (const QString t = QString(l).remove(QChar('\f')).trimmed(); !t.isEmpty())
                lines << t;
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines.back(), QString::number(p)) << "page " << p;
    }
    const QString last = pdfText(pdf("long.pdf"), pages, pages);
    EXPECT_TRUE(last.contains("ligne 150"));
    EXPECT_TRUE(last.contains("Total : 150"));
    // The first page must not hold the last row, which shows the table really was split rather
    // than squeezed onto one page.
    EXPECT_FALSE(pdfText(pdf("long.pdf"), 1, 1).contains("ligne 150"));
}

// addSheet starts a new page under its own title, and each sheet's table holds only the rows given
// after it. Bus p has p rows, so page 3 holds "opération 3.1", "3.2" and "3.3" and no row of
// another sheet.
TEST_F(PrintedDocumentTest, EachSheetStartsAPageUnderItsTitleWithItsOwnTable) {
    PrintedDocument doc("Fiche atelier");
    for (int bus = 1; bus <= 3; ++bus) {
        // The first sheet comes from the document's constructor. Sheets are therefore added only
        // from the second bus on, which gives exactly three pages.
        if (bus > 1) doc.addSheet("Fiche atelier");
        doc.addField("Bus", QString("1-AAA-00%1").arg(bus));
        std::vector<QStringList> rows;
        for (int i = 1; i <= bus; ++i) rows.push_back({QString("opération %1.%2").arg(bus).arg(i)});
        doc.setTable({{"Échéance"}}, rows);
        doc.addParagraph("Signature : ________");
    }
    ASSERT_TRUE(doc.writePdf(pdf("sheets.pdf")));
    ASSERT_EQ(pdfPages(pdf("sheets.pdf")), 3);
    for (int p = 1; p <= 3; ++p) {
        SCOPED_TRACE(p);
        const QString page = pdfText(pdf("sheets.pdf"), p, p);
        EXPECT_TRUE(page.contains("Fiche atelier"));
        EXPECT_TRUE(page.contains(QString("Bus : 1-AAA-00%1").arg(p)));
        EXPECT_TRUE(page.contains("Échéance"));
        // The trailing space counts only the row texts "opération N.M" and nothing else on the
        // page.
        EXPECT_EQ(page.count("opération "), p) << "its own table only";
        EXPECT_TRUE(page.contains(QString("opération %1.%1").arg(p)));
        EXPECT_LT(page.indexOf("opération"), page.indexOf("Signature"));
    }
}

// Each case: a table of eight columns on A4, as a printed order has. The
// one-line columns (codes, figures, amounts with their sign) must come back
// whole on one line; the two-line column's text on two lines at most; the
// column titles never broken inside a word; nothing lost when the texts are
// wider than the page.
TEST_F(PrintedDocumentTest, ColumnsSizedFromTheirTextsKeepWhatMustStayWhole) {
    using A = PrintedDocument::Align;
    // The last initialiser value is the column's line limit, which the checks below read as
    // maxLines. One-line columns must stay whole, the supplier column may take two lines, and
    // columns without the value have no limit set here.
    const std::vector<PrintedDocument::Column> columns = {{"Quantité", A::Right, 0, 1},
                                                          {"Article"},
                                                          {"Référence"},
                                                          {"Fournisseur", A::Left, 0, 2},
                                                          {"Prix unitaire", A::Right, 0, 1},
                                                          {"Montant", A::Right, 0, 1},
                                                          {"Bus", A::Left, 0, 1},
                                                          {"Livré", A::Center, 0, 1}};
    // The supplier name is too long for its column, so it must wrap. It may take two lines at
    // most, which the last check counts.
    const QString supplier = "Établissements Vandenberghe Carrosserie et Fils SA";
    struct Case {
        const char* name;
        std::vector<QStringList> rows;
        bool fits;  // false where the page cannot hold the columns whole
    };
    const std::vector<Case> cases = {
        {"short texts",
         {{"10", "Filtre", "FH-1", "Pièces Auto", "12,50 €", "25,00 €", "VIN-A", "Non"}},
         true},
        {"longest names, large amounts",
         {{"123", "Plaquettes de frein avant", "PLQ-AV-18M", supplier, "2 345,67 €", "93 826,80 €",
           "VIN-A", "Non"},
          {"7", "Courroie", "CR-2", "Diesel Service", "40,00 €", "1 240,00 €", "VIN-B", "Oui"}},
         true},
        {"wider than the page",
         {{"1234567890123", "Plaquettes de frein avant, autobus articulé 18 m",
           "PLQ-AV-18M-ARRIÈRE-GAUCHE-2026", supplier, "123 456 789,01 €", "9 876 543 210,98 €",
           "WDB-9066-3215-0042", "12345"}},
         false},
    };
    // Each case builds a fresh document and writes it to the same file name. Every write replaces
    // the previous case's PDF.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrintedDocument doc("Essai");
        doc.setTable(columns, c.rows);
        const QString path = pdf("colonnes.pdf");
        ASSERT_TRUE(doc.writePdf(path));
        // pdfLines gives the page's text as lines of words. The words of each line are joined with
        // single spaces for substring checks and also collected into one flat word list for the
        // title and character checks.
        const auto lines = pdfLines(path);
        std::vector<QString> joined;
        QStringList words;
        for (const auto& l : lines) {
            QStringList on;
            for (const PdfWord& w : l) on << w.text;
            joined.push_back(on.join(' '));
            words << on;
        }
        // A cell counts as whole if its text appears within one printed line. Because words are
        // rejoined with single spaces, a cell holding spaces, such as an amount with thousands
        // separators, still matches when it sits on one line.
        auto onOneLine = [&](const QString& text) {
            return std::any_of(joined.begin(), joined.end(),
                               [&](const QString& l) { return l.contains(text); });
        };
        for (const PrintedDocument::Column& col : columns) {
            // When the texts are wider than the page, titles may be broken, so the title check is
            // skipped for that case; break leaves the loop at once.
            if (!c.fits) break;
            // Each word of a title must come back as a whole word. A title broken inside a word
            // would yield only fragments and fail here.
            for (const QString& word : col.title.split(' '))
                EXPECT_TRUE(words.contains(word)) << word.toStdString();
        }
        for (const QStringList& row : c.rows)
            for (size_t col = 0; col < columns.size(); ++col) {
                const QString& text = row[qsizetype(col)];
                if (text.isEmpty()) continue;
                // Only columns limited to one line are checked for whole cells, and only when the
                // page can hold them. Other columns may wrap freely.
                if (columns[col].maxLines == 1 && c.fits) {
                    EXPECT_TRUE(onOneLine(text)) << text.toStdString();
                }
            }
        // Nothing is lost, whatever breaks: the page holds every character of
        // the title, the column titles, the cells and the page number.
        QString expected = "Essai1";
        for (const PrintedDocument::Column& col : columns) expected += col.title;
        for (const QStringList& row : c.rows) expected += row.join("");
        // Spaces are removed and the characters sorted, so the comparison only asks whether the
        // same characters are present. Where text breaks, or in what order lines come, does not
        // matter. The expected string starts with the title "Essai" and the page number 1.
        auto sorted = [](QString t) {
            t.remove(' ');
            std::sort(t.begin(), t.end());
            return t;
        };
        EXPECT_EQ(sorted(words.join("")), sorted(expected));
        // The line count of the two-line column only makes sense when the columns fit; the wide
        // case stops after the character check.
        if (!c.fits) continue;
        // Collects the indexes of lines holding any word of the supplier name. At most two
        // distinct lines means the column's two-line limit was kept.
        std::set<size_t> supplierLines;
        for (size_t n = 0; n < lines.size(); ++n)
            for (const PdfWord& w : lines[n])
                if (w.text == "Vandenberghe" || w.text == "Carrosserie" || w.text == "Fils" ||
                    w.text == "SA" || w.text == "Établissements")
                    supplierLines.insert(n);
        EXPECT_LE(supplierLines.size(), 2u);
    }
}

// With no rows, the document prints the empty-table text in place of the table, and the column
// title "Commande" is not printed. The trailing space in the check keeps the document's title
// "Commandes…" from matching. writePdf returns false for a directory that does not exist.
TEST_F(PrintedDocumentTest, AnEmptyTableShowsItsTextAndAnUnwritablePathFails) {
    PrintedDocument doc("Commandes non livrées");
    doc.setTable({{"Commande"}}, {});
    doc.setEmptyTableText("Toutes les commandes sont livrées.");
    ASSERT_TRUE(doc.writePdf(pdf("empty.pdf")));
    const QString text = pdfText(pdf("empty.pdf"));
    EXPECT_TRUE(text.contains("Toutes les commandes sont livrées."));
    EXPECT_FALSE(text.contains("Commande "));
    // The subdirectories do not exist, so the write must fail and report it by returning false.
    EXPECT_FALSE(doc.writePdf(tmp_.filePath("missing/dir/x.pdf")));
}

}  // namespace
