// The French user manual (doc/manuel/manuel.html), shown in a window of the
// program at the section of the window the user is in: each window's
// section carries the window's object name as its anchor ("Flistekm").
//
// The manual is looked for beside the installed program
// (<prefix>/share/doc/corvanel/manuel/manuel.html, <prefix> being the
// folder above the program's), then in the source tree of the build
// (a program run from its build folder).
#pragma once

#include <QDialog>
#include <QString>

class QTextBrowser;

namespace corvanel {

// The manual's file; "" when it is found nowhere.
QString manualPath();

class HelpWindow : public QDialog {
    Q_OBJECT
  public:
    // Before: the manual exists at `path`.
    explicit HelpWindow(const QString& path);

    // Shows the manual at the section `anchor` ("" or an unknown anchor:
    // its top), in front of `over`'s window: a window shown modally blocks
    // every other, so the manual becomes that window's own for as long as
    // it is shown.
    void showSection(const QString& anchor, QWidget* over);

    QTextBrowser* browser() const { return browser_; }

  private:
    QString path_;
    QTextBrowser* browser_;
};

}  // namespace corvanel
