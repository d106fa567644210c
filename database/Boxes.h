// The three modal boxes of the program behind one small interface, so that
// the data module can ask its questions without knowing about widgets, and so
// that tests can answer them by script.
//
// The interface lives with the data module, which asks the deletion guards'
// question through it; the widget implementation is in ui/ (WidgetBoxes).
// The data module and the windows receive a Boxes& and never create a box
// themselves.
#pragma once

#include <QString>

namespace corvanel {

// What the user did with a question box.
enum class BoxAnswer {
    Yes,    // "&Oui", or "OK" for the grid's deletion question
    No,     // "&Non", or "Annuler" for the grid's deletion question
    Closed  // the box was closed through its title bar without an answer
};

// The two forms of the confirmation box.
enum class ConfirmStyle {
    // "&Oui" is the default button (Enter); Escape chooses "&Non".
    YesDefaultEscapeNo,
    // No default button and no button chosen by Escape: only a click (or the
    // title bar's close button) ends the box.
    NoDefaultNoEscape
};

// The question of every confirmation box of the program (two blanks after
// "vous").
inline QString confirmDeleteQuestion() {
    return QStringLiteral("Etes vous  sur de vouloir supprimer cet enregistrement?");
}

// The question a data grid asks before Ctrl+Delete.
inline QString gridDeleteQuestion() {
    return QStringLiteral("Supprimer l'enregistrement ?");
}

// The application title, caption of the message box and the error box.
inline QString applicationTitle() {
    return QStringLiteral("Corvanel");
}

class Boxes {
  public:
    virtual ~Boxes() = default;

    // The message box: no icon, centred on the screen, captioned with the
    // application title, the text and an "OK" button; Enter and Escape close
    // it. Returns when the box is closed.
    virtual void message(const QString& text) = 0;

    // The error box: the error icon, captioned with the application title,
    // an OK button. `text` is shown as given: the caller (the one guard that
    // turns an escaping exception into this box) has already applied the
    // final full-stop rule. Returns when the box is closed.
    virtual void error(const QString& text) = 0;

    // The confirmation box: captioned "Confirmation", question icon, the
    // question and the buttons "&Oui" and "&Non" in the given style.
    // Returns Yes, No, or Closed when the box was closed without an answer.
    virtual BoxAnswer confirm(const QString& question, ConfirmStyle style) = 0;

    // The data grid's deletion question: captioned "Confirmation", question
    // icon, gridDeleteQuestion(), buttons "OK" (the default) and "Annuler"
    // (also chosen by Escape). Returns Yes for "OK", No for "Annuler",
    // Closed when the box was closed through its title bar (which the grid
    // treats as "Annuler").
    virtual BoxAnswer confirmGridDeletion() = 0;

    // A question about a doubtful value: captioned "Confirmation", question
    // icon, `question`, the buttons `correct` (the default, also chosen by
    // Escape) and `goOn`. Returns Yes for `goOn`, No for `correct`, Closed
    // when the box was closed through its title bar (taken as `correct`).
    virtual BoxAnswer confirmDoubt(const QString& question, const QString& correct,
                                   const QString& goOn) = 0;
};

// Boxes for work without a user (command-line tools, benchmarks): nothing is
// shown, every question is answered Closed.
class SilentBoxes : public Boxes {
  public:
    void message(const QString&) override {}
    void error(const QString&) override {}
    BoxAnswer confirm(const QString&, ConfirmStyle) override { return BoxAnswer::Closed; }
    BoxAnswer confirmGridDeletion() override { return BoxAnswer::Closed; }
    BoxAnswer confirmDoubt(const QString&, const QString&, const QString&) override {
        return BoxAnswer::Closed;
    }
};

}  // namespace corvanel
