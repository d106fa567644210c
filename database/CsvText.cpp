/*
 * Turns rows of cell texts into tab-separated or CSV text, and writes CSV lines as UTF-8 to a
 * device after a byte order mark, remembering the first failed write.
 */
#include "database/CsvText.h"

#include <QIODevice>

namespace corvanel {

QString tsvCell(const QString& text) {
    QString t = text;
    for (QChar& c : t)
        if (c == u'\t' || c == u'\n' || c == u'\r') c = u' ';
    return t;
}

QString tsvLine(const QStringList& cells) {
    QString out;
    for (qsizetype c = 0; c < cells.size(); ++c) {
        if (c) out += u'\t';
        out += tsvCell(cells[c]);
    }
    return out + u'\n';
}

QString csvCell(const QString& text, QChar separator) {
    bool quote = false;
    for (QChar c : text)
        if (c == separator || c == u'"' || c == u'\r' || c == u'\n') {
            quote = true;
            break;
        }
    if (!quote) return text;
    QString q = text;
    q.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

QString csvLine(const QStringList& cells, QChar separator) {
    QString out;
    for (qsizetype c = 0; c < cells.size(); ++c) {
        if (c) out += separator;
        out += csvCell(cells[c], separator);
    }
    return out + QStringLiteral("\r\n");
}

CsvWriter::CsvWriter(QIODevice& device, QChar separator) : device_(device), separator_(separator) {
    write(utf8ByteOrderMark());
}

bool CsvWriter::writeLine(const QStringList& cells) {
    return write(csvLine(cells, separator_).toUtf8());
}

bool CsvWriter::write(const QByteArray& bytes) {
    // Once a write falls short, ok_ stays false and every later write is skipped.
    if (ok_) ok_ = device_.write(bytes) == bytes.size();
    return ok_;
}

}  // namespace corvanel
