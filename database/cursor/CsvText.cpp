/*
 * Builds tab-separated and CSV text one cell at a time into a single QString. The public one-cell
 * and one-line functions are thin wrappers over the appending helpers. CsvWriter encodes each CSV
 * line as UTF-8, writes it after a byte-order mark, and stops writing after the first failed
 * write.
 */
#include "database/cursor/CsvText.h"

#include <QIODevice>
#include <algorithm>

namespace corvanel {

namespace {

bool breaksTsv(QChar c) {
    return c == u'\t' || c == u'\n' || c == u'\r';
}

bool mustQuote(const QString& text, QChar separator) {
    for (QChar c : text)
        if (c == separator || c == u'"' || c == u'\r' || c == u'\n') return true;
    return false;
}

// The cell as tsvCell writes it, at the end of `out`.
void appendTsvCell(QString& out, const QString& text) {
    // The common case, a cell with no tab or line break, is appended whole without a per-character
    // loop.
    if (std::none_of(text.begin(), text.end(), breaksTsv)) {
        out += text;
        return;
    }
    // Each break character becomes its own blank, so "a\r\nb" becomes "a  b".
    for (QChar c : text) out += breaksTsv(c) ? QChar(u' ') : c;
}

// The cell as csvCell writes it, at the end of `out`.
void appendCsvCell(QString& out, const QString& text, QChar separator) {
    if (!mustQuote(text, separator)) {
        out += text;
        return;
    }
    out += u'"';
    for (QChar c : text) {
        // A quote is written twice: the text say "hi" becomes "say ""hi""" inside the surrounding
        // quotes.
        if (c == u'"') out += u'"';
        out += c;
    }
    out += u'"';
}

}  // namespace

QString tsvCell(const QString& text) {
    QString out;
    appendTsvCell(out, text);
    return out;
}

void appendTsvLine(QString& out, const QStringList& cells) {
    for (qsizetype c = 0; c < cells.size(); ++c) {
        if (c) out += u'\t';
        appendTsvCell(out, cells[c]);
    }
    out += u'\n';
}

QString tsvLine(const QStringList& cells) {
    QString out;
    appendTsvLine(out, cells);
    return out;
}

QString csvCell(const QString& text, QChar separator) {
    QString out;
    appendCsvCell(out, text, separator);
    return out;
}

void appendCsvLine(QString& out, const QStringList& cells, QChar separator) {
    for (qsizetype c = 0; c < cells.size(); ++c) {
        if (c) out += separator;
        appendCsvCell(out, cells[c], separator);
    }
    out += QStringLiteral("\r\n");
}

QString csvLine(const QStringList& cells, QChar separator) {
    QString out;
    appendCsvLine(out, cells, separator);
    return out;
}

CsvWriter::CsvWriter(QIODevice& device, QChar separator) : device_(device), separator_(separator) {
    // The byte-order mark goes through write(), so a device that fails from the start leaves ok_
    // false before any line is written.
    write(utf8ByteOrderMark());
}

bool CsvWriter::writeLine(const QStringList& cells) {
    return write(csvLine(cells, separator_).toUtf8());
}

bool CsvWriter::write(const QByteArray& bytes) {
    // A short write counts as a failure. Once ok_ is false, no more bytes reach the device.
    if (ok_) ok_ = device_.write(bytes) == bytes.size();
    return ok_;
}

}  // namespace corvanel
