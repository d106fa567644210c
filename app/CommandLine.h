// The program's command line: `corvanel [--data DIR | --database URL]`,
// `--help`, `--version`.
// Read twice: once before the application object exists, so that --help and
// --version answer without a display, and once after, when Qt has taken its
// own options (-platform, -style, ...) out of the arguments.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace corvanel {

struct CommandLine {
    enum class Action {
        Run,      // start, on dataFolder or database when given
        Help,     // print helpText() and end
        Version,  // print the version and end
        Error,    // print `error` and the usage line, end with kWrongCommandLine
    };
    Action action = Action::Run;
    std::optional<QString> dataFolder;  // --data DIR
    // --database URL: a libpq connection string or postgresql:// URI; the
    // fleet is then the server's, not a folder's.
    std::optional<QString> database;
    QString error;  // French, for Error
};

// Exit code of a wrong command line; 0 is a normal end, 1 a fleet that
// could not be opened.
inline constexpr int kWrongCommandLine = 2;

// Reads the arguments that follow the program's name. --help (-h) wins over
// --version, which wins over any mistake elsewhere on the line.
CommandLine parseCommandLine(const QStringList& arguments);

// The arguments without Qt's own options (-platform xcb, -style=fusion,
// --reverse, ...), which the application object takes: what
// parseCommandLine reads before that object exists, so that a mistake is
// answered without a display.
QStringList withoutQtOptions(const QStringList& arguments);

// The text of --help, in French: the options and how the fleet's folder is
// chosen.
QString helpText();

// The one line that follows a mistake.
QString usageLine();

}  // namespace corvanel
