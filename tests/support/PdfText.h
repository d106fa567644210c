// Reading a PDF file back as text, for tests of printed documents: poppler's
// pdftotext and pdfinfo (Debian package poppler-utils).
#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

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

// The number of pages.
inline int pdfPages(const QString& path) {
    const QString info = runTool(QStringLiteral("pdfinfo"), {path});
    const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

}  // namespace corvanel::test
