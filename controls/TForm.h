// The base of every window: designed position and size, caption, title-bar
// buttons or none, background colour, modal showing with an activation
// handler that runs once per showing, and a close handler that runs however
// the window closes.
//
// Each user's window comes back where and as large as it was left, and its
// lists with the column widths the user gave them (Remembered.h): a window
// left at its designed place and size remembers nothing.
//
// No window has a default or a cancel button: Enter and Escape act only on
// the focused control, never on the window.
#pragma once

#include <QColor>
#include <QDialog>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>
#include <deque>
#include <functional>
#include <vector>

#include "controls/Remembered.h"
#include "database/Boxes.h"

class QShortcut;
class QTableView;

namespace corvanel {

struct FormDesign {
    QString name;                  // object name: "Flistebus"
    QString caption;               // "Flistebus"
    QPoint position;               // designed screen position of the outer frame
    QSize size;                    // designed outer size: frame and title bar included
    bool titleBarButtons = false;  // false: a caption bar without any button
    QColor background;             // invalid: the style's own
    // Escape closes the window, as in any Qt program: for the windows added
    // beside the original ones (history, "Échéances", ...), whose keys are
    // not held to Escape acting on the focused control only.
    bool escapeCloses = false;
};

// The system's inactive-caption gradient colour, background of most windows.
QColor inactiveCaptionColour();
// The button-face colour.
QColor buttonFaceColour();

class TForm : public QDialog {
    Q_OBJECT
  public:
    TForm(Boxes& boxes, const FormDesign& design, QWidget* parent = nullptr);

    // Shows the window modally at its designed place and size and runs its
    // event loop until it closes. Place and size are the outer frame's, title
    // bar included, as soon as the window system tells how wide the frame is
    // (at once after the first window it framed). FormActivate runs once, right after the
    // window is drawn and before the user can act. Returns the close code.
    int ShowModal();
    // Shows the window without a modal loop (the main window); FormActivate
    // runs once when it is first drawn.
    void ShowMain();
    // Closes the window; FormClose runs first.
    void Close();
    // Remembers the window's place and size and its lists' column widths
    // (done by every closing; the main window, which is never closed, calls
    // it when the program ends).
    void remember();
    // Whether the window was last shown where the user left it, rather than
    // at its designed place.
    bool placeRemembered() const { return placeRemembered_; }

    const FormDesign& design() const { return design_; }
    Boxes& boxes() const { return boxes_; }
    // Called once by the application after the data module and every
    // window exist: windows created before the data module bind their
    // controls to its data sources here.
    virtual void dataReady() {}
    // False for a window whose controls and handlers do not exist yet: menu
    // commands leave it hidden.
    virtual bool built() const { return true; }
    // How many times FormActivate has run.
    int activations() const { return activations_; }

    // Runs `action` once, when the window next closes, right after FormClose
    // (through the guard, like a handler). Forgotten when the showing ends
    // without the window closing that way.
    void whenClosed(std::function<void()> action);

    // F1 in the window: asks for the user manual at the window's section.
    QShortcut* helpShortcut() const { return helpShortcut_; }

    // For tests and automation: actions to run inside the coming modal
    // showings, one per showing, right after FormActivate. An action usually
    // types, clicks and finally closes the window.
    void queueModalAction(std::function<void(TForm&)> action);

  signals:
    // F1 was pressed in the window: the manual's section `window` (the
    // window's object name) is asked for.
    void helpRequested(const QString& window);

  protected:
    virtual void FormActivate() {}
    virtual void FormClose() {}

    void done(int result) override;
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    // Runs a handler through the guard (error box on an exception).
    bool run(const std::function<void()>& handler);
    // Gives the window's lists the column widths the user gave them, taking
    // the program's widths as they are now; done after each activation, and
    // by a window that sizes its columns later, once sized.
    void restoreColumns();

  private:
    // The first widget of the tab order that takes the focus; nullptr when
    // none does.
    QWidget* firstControl() const;
    void activate();
    void applyDesign();
    // The designed place and size, unless the user left the window elsewhere.
    void applyRememberedPlace();
    // Once per showing, as soon as the frame's margins are known: the inside
    // sized so that the frame has the designed size.
    void fitFrame();

    Boxes& boxes_;
    FormDesign design_;
    int activations_ = 0;
    bool closing_ = false;
    bool fitPending_ = false;
    std::deque<std::function<void(TForm&)>> modalActions_;
    std::vector<std::function<void()>> closedActions_;
    bool placeRemembered_ = false;
    QShortcut* helpShortcut_;
    std::vector<std::pair<QPointer<QTableView>, remembered::ColumnWidths>> columns_;
};

}  // namespace corvanel
