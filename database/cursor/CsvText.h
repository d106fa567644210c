// Lists written as tab-separated or CSV text.
//
// Tab-separated text (what a spreadsheet takes from the clipboard): cells
// joined by tabs, lines ended by LF; a tab or a line break inside a cell
// becomes a blank.
//
// CSV text (RFC 4180, the separator chosen by the caller):
// the program's list export writes it the way French spreadsheet programs
// read it (';' between cells, UTF-8 with a byte-order mark), the data tool
// with ',' for scripts.
//
// A cell is quoted when it holds the separator, a double quote, a carriage
// return or a line feed; a quote inside a quoted cell is doubled. Every
// other cell is written as it stands, blanks included. Lines end with CR LF.
#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringList>

class QIODevice;

namespace corvanel {

// One tab-separated cell / line.
QString tsvCell(const QString& text);
QString tsvLine(const QStringList& cells);

// One CSV cell, quoted when it must be.
QString csvCell(const QString& text, QChar separator);
// One line: the cells joined by the separator, then CR LF.
QString csvLine(const QStringList& cells, QChar separator);

// The same lines added at the end of `out`, for long lists written in one
// piece.
void appendTsvLine(QString& out, const QStringList& cells);
void appendCsvLine(QString& out, const QStringList& cells, QChar separator);

// The UTF-8 byte-order mark, by which spreadsheet programs recognise UTF-8.
inline QByteArray utf8ByteOrderMark() {
    return QByteArrayLiteral("\xEF\xBB\xBF");
}

// Writes lines of cells to a device as UTF-8, the byte-order mark first.
class CsvWriter {
  public:
    // Before: `device` is open for writing and outlives the writer.
    CsvWriter(QIODevice& device, QChar separator);
    // False once a write has failed (the device is full or gone); later
    // lines are then dropped.
    bool writeLine(const QStringList& cells);
    bool ok() const { return ok_; }

  private:
    bool write(const QByteArray& bytes);

    QIODevice& device_;
    QChar separator_;
    bool ok_ = true;
};

}  // namespace corvanel
