// Lists written as CSV and tab-separated text: which cells are quoted and
// how, the byte-order mark and line ends of a file, a device that fails.
#include <gtest/gtest.h>

#include <QBuffer>

#include "database/cursor/CsvText.h"
#include "support/QtPrinters.h"

using namespace corvanel;

namespace {

// A cell is quoted only when it holds the separator in use, a double quote, '\n' or '\r', and each
// inner quote is doubled, so a lone '"' becomes four quotes. Tabs, blanks at either end and
// non-ASCII text stay bare. "12,5" is quoted only when ',' is the separator.
TEST(CsvText, CellsAreQuotedOnlyWhenTheyMustBe) {
    const struct {
        const char* cell;
        const char* semicolon;  // with ';' between cells
        const char* comma;      // with ','
    } cases[] = {
        {"", "", ""},
        {"Van Hool A330", "Van Hool A330", "Van Hool A330"},
        {"  blancs gardés ", "  blancs gardés ", "  blancs gardés "},
        {"12,5", "12,5", "\"12,5\""},
        {"a;b", "\"a;b\"", "a;b"},
        {"dit \"stop\"", "\"dit \"\"stop\"\"\"", "\"dit \"\"stop\"\"\""},
        {"\"", "\"\"\"\"", "\"\"\"\""},
        {"ligne 1\nligne 2", "\"ligne 1\nligne 2\"", "\"ligne 1\nligne 2\""},
        {"retour\r", "\"retour\r\"", "\"retour\r\""},
        {"tab\tdedans", "tab\tdedans", "tab\tdedans"},
        {"Contrôle ✓ €", "Contrôle ✓ €", "Contrôle ✓ €"},
    };
    for (const auto& c : cases) {
        const QString cell = QString::fromUtf8(c.cell);
        EXPECT_EQ(csvCell(cell, u';'), QString::fromUtf8(c.semicolon)) << c.cell;
        EXPECT_EQ(csvCell(cell, u','), QString::fromUtf8(c.comma)) << c.cell;
    }
}

// csvLine joins cells with the separator and ends with CRLF, so no cells and one empty cell both
// give a bare "\r\n". tsvLine never quotes: each tab, '\n' or '\r' inside a cell becomes a space,
// and its lines end with '\n' alone.
TEST(CsvText, LinesJoinCellsAndEndWithCrLf) {
    EXPECT_EQ(csvLine({"a", "b;c", "", "d"}, u';'), "a;\"b;c\";;d\r\n");
    EXPECT_EQ(csvLine({}, u';'), "\r\n");
    EXPECT_EQ(csvLine({""}, u';'), "\r\n");
    EXPECT_EQ(tsvLine({"a", "b\tc", "d\ne\rf"}), "a\tb c\td e f\n");
    EXPECT_EQ(tsvLine({"seul"}), "seul\n");
}

// The appending forms must give exactly the prefix followed by the csvLine and tsvLine results,
// the empty row included, which adds only a line end.
TEST(CsvText, LinesAddedToABufferFollowWhatItHolds) {
    // Appended one after another, lines read as the lines written apart;
    // what the buffer held stays as it was.
    const QList<QStringList> rows = {
        {"1-ABC-123", "Van Hool \"A330\"", "12 500"},
        {"tab\there", "ligne\nsuivante", ""},
        {},
        {"seul;;", "é€"},
    };
    QString csv = QStringLiteral("début;"), tsv = QStringLiteral("début\t");
    QString wantCsv = csv, wantTsv = tsv;
    for (const QStringList& r : rows) {
        appendCsvLine(csv, r, u';');
        appendTsvLine(tsv, r);
        wantCsv += csvLine(r, u';');
        wantTsv += tsvLine(r);
    }
    EXPECT_EQ(csv, wantCsv);
    EXPECT_EQ(tsv, wantTsv);
    EXPECT_EQ(csv, QStringLiteral("début;1-ABC-123;\"Van Hool \"\"A330\"\"\";12 500\r\n"
                                  "tab\there;\"ligne\nsuivante\";\r\n\r\n\"seul;;\";é€\r\n"));
    EXPECT_EQ(tsv, QStringLiteral("début\t1-ABC-123\tVan Hool \"A330\"\t12 500\n"
                                  "tab here\tligne suivante\t\n\nseul;;\té€\n"));
}

// The writer puts the UTF-8 byte-order mark EF BB BF once, before the first line. The text is
// UTF-8, so "è" becomes C3 A8.
TEST(CsvText, AFileStartsWithTheByteOrderMarkAndHoldsUtf8) {
    QBuffer buffer;
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    CsvWriter w(buffer, u';');
    EXPECT_TRUE(w.writeLine({"Modèle", "Km"}));
    EXPECT_TRUE(w.writeLine({"Mercedes Citaro", "12,5"}));
    EXPECT_TRUE(w.ok());
    EXPECT_EQ(buffer.data(),
              QByteArray("\xEF\xBB\xBFMod\xC3\xA8le;Km\r\nMercedes Citaro;12,5\r\n"));
}

// A device that accepts `room` bytes and then fails every write.
class FullDevice : public QIODevice {
  public:
    // The device opens itself write-only, so a writer can use it as soon as it is built.
    explicit FullDevice(qint64 room) : room_(room) { open(QIODevice::WriteOnly); }
    QByteArray written;

  protected:
    qint64 readData(char*, qint64) override { return -1; }
    // A write is accepted up to the remaining room, possibly in part. Once room_ reaches zero,
    // each write returns -1, which QIODevice treats as a failure.
    qint64 writeData(const char* data, qint64 len) override {
        const qint64 n = std::min(len, room_);
        if (n <= 0) return -1;
        written.append(data, n);
        room_ -= n;
        return n;
    }

  private:
    qint64 room_;
};

// The first line needs 3 mark bytes, 21 characters and CRLF, which is 26 bytes, but only 10 fit.
// The writer reports the failure, stays failed and refuses later lines, and the device keeps
// exactly the 10 bytes it took.
TEST(CsvText, AFailedWriteIsReportedAndLaterLinesAreDropped) {
    FullDevice device(10);
    CsvWriter w(device, u';');
    EXPECT_FALSE(w.writeLine({"une ligne trop longue"}));
    EXPECT_FALSE(w.ok());
    EXPECT_FALSE(w.writeLine({"x"}));
    EXPECT_EQ(device.written.size(), 10);
}

}  // namespace
