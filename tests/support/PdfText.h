// Reading a PDF file back as text, for tests of printed documents: poppler's
// pdftotext and pdfinfo (Debian package poppler-utils).
#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <cmath>
#include <vector>

namespace corvanel::test {

// Runs `program` with `args` and returns what it wrote; a failure to run
// fails the test and returns "".
inline QString runTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString()
                      << " failed: " << p.readAllStandardError().toStdString();
        return QString();
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The text of pages first..last (1-based; 0 for the whole file), laid out as
// on the page (table rows stay on one line).
inline QString pdfText(const QString& path, int first = 0, int last = 0) {
    QStringList args{QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8")};
    if (first > 0) args << QStringLiteral("-f") << QString::number(first);
    if (last > 0) args << QStringLiteral("-l") << QString::number(last);
    args << path << QStringLiteral("-");
    // Blanks of every kind (the currency format's non-breaking ones too) as
    // one blank, so that tests compare words.
    return runTool(QStringLiteral("pdftotext"), args)
        .replace(QRegularExpression(QStringLiteral("[ \\x{00A0}\\x{202F}]+")), QStringLiteral(" "));
}

// Whether one line of `text` holds every token, in this order (table rows
// are read this way: a cell's text wrapped onto a second line still leaves
// its first words on the row's line).
inline bool hasLine(const QString& text, const QStringList& tokens) {
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        qsizetype at = 0;
        bool all = true;
        for (const QString& t : tokens) {
            at = line.indexOf(t, at);
            if (at < 0) {
                all = false;
                break;
            }
            at += t.size();
        }
        if (all) return true;
    }
    return false;
}

// A word as poppler places it on its page, in points from the top left.
struct PdfWord {
    QString text;
    int page = 0;  // 1-based
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};

// Every word of the file, page after page, in reading order.
inline std::vector<PdfWord> pdfWords(const QString& path) {
    const QString html =
        runTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-enc"),
                                              QStringLiteral("UTF-8"), path, QStringLiteral("-")});
    static const QRegularExpression tag(
        QStringLiteral("<page |<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" "
                       "yMax=\"([\\d.]+)\">([^<]*)</word>"));
    std::vector<PdfWord> words;
    int page = 0;
    for (auto it = tag.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(0).startsWith(QLatin1String("<page"))) {
            ++page;
            continue;
        }
        QString text = m.captured(5);
        text.replace(QLatin1String("&lt;"), QLatin1String("<"))
            .replace(QLatin1String("&gt;"), QLatin1String(">"))
            .replace(QLatin1String("&quot;"), QLatin1String("\""))
            .replace(QLatin1String("&apos;"), QLatin1String("'"))
            .replace(QLatin1String("&amp;"), QLatin1String("&"));
        words.push_back({text, page, m.captured(1).toDouble(), m.captured(2).toDouble(),
                         m.captured(3).toDouble(), m.captured(4).toDouble()});
    }
    return words;
}

// The lines of the file: its words grouped by page and top, in reading
// order (the cells of a table's row that share a top make one line).
inline std::vector<std::vector<PdfWord>> pdfLines(const QString& path) {
    std::vector<std::vector<PdfWord>> lines;
    for (const PdfWord& w : pdfWords(path)) {
        if (lines.empty() || lines.back().front().page != w.page ||
            std::abs(lines.back().front().yMin - w.yMin) > 1.0)
            lines.emplace_back();
        lines.back().push_back(w);
    }
    return lines;
}

// The number of pages.
inline int pdfPages(const QString& path) {
    const QString info = runTool(QStringLiteral("pdfinfo"), {path});
    const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

}  // namespace corvanel::test
