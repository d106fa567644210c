/*
 * Shows the program's boxes as modal Qt dialogs centred on the primary screen. message and error
 * go through plainBox, whose single OK answers both Enter and Escape. The three confirmations
 * build a QuestionBox whose flags choose the default button, what Escape does and which button
 * answers Yes. Each call blocks in exec until the box is answered or closed.
 */
#include "ui/WidgetBoxes.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

namespace corvanel {

namespace {

void centreOnScreen(QWidget& w) {
    // The size is settled first, so the centring below uses the box's final width and height.
    w.adjustSize();
    // Without a primary screen, the box stays where Qt places it.
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        QRect r = s->availableGeometry();
        w.move(r.center() - QPoint(w.width() / 2, w.height() / 2));
    }
}

void plainBox(const QString& text, QMessageBox::Icon icon) {
    QMessageBox box(icon, applicationTitle(), text, QMessageBox::NoButton);
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    // Error boxes and plain messages get different object names, so they can be told apart by
    // name.
    box.setObjectName(icon == QMessageBox::Critical ? QStringLiteral("ErrorBox")
                                                    : QStringLiteral("MessageBox"));
    box.setAccessibleName(text);
    centreOnScreen(box);
    box.exec();
}

// A two-button question. Its buttons never act on Enter unless one is the
// default; Escape chooses the escape button, if any, and is ignored otherwise.
class QuestionBox : public QDialog {
  public:
    // `first` answers Yes and `second` No, unless `firstAnswersNo`; Escape
    // chooses the second button when `escapeChoosesSecond`, the first when
    // `escapeChoosesFirst`.
    QuestionBox(const QString& question, const QString& first, const QString& second,
                bool firstIsDefault, bool escapeChoosesSecond, bool firstAnswersNo = false,
                bool escapeChoosesFirst = false)
        : escapeChoosesSecond_(escapeChoosesSecond),
          escapeChoosesFirst_(escapeChoosesFirst),
          firstAnswer_(firstAnswersNo ? BoxAnswer::No : BoxAnswer::Yes),
          secondAnswer_(firstAnswersNo ? BoxAnswer::Yes : BoxAnswer::No) {
        setWindowTitle(QStringLiteral("Confirmation"));
        setObjectName(QStringLiteral("ConfirmationBox"));
        setModal(true);
        setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        auto* icon = new QLabel(this);
        icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
        auto* label = new QLabel(question, this);
        label->setObjectName(QStringLiteral("question"));
        auto* top = new QHBoxLayout;
        top->addWidget(icon);
        top->addWidget(label, 1);
        firstButton_ = new QPushButton(first, this);
        secondButton_ = new QPushButton(second, this);
        // Push buttons in a dialog may act on Enter by default. Clearing both flags on each button
        // means Enter presses nothing unless firstIsDefault sets one back.
        for (QPushButton* b : {firstButton_, secondButton_}) {
            b->setAutoDefault(false);
            b->setDefault(false);
        }
        if (firstIsDefault) {
            firstButton_->setAutoDefault(true);
            firstButton_->setDefault(true);
        }
        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        buttons->addWidget(firstButton_);
        buttons->addWidget(secondButton_);
        buttons->addStretch();
        auto* layout = new QVBoxLayout(this);
        layout->addLayout(top);
        layout->addLayout(buttons);
        firstButton_->setObjectName(QStringLiteral("firstButton"));
        secondButton_->setObjectName(QStringLiteral("secondButton"));
        // Each button stores its answer through finish and then accepts the dialog.
        connect(firstButton_, &QPushButton::clicked, this, [this] { finish(firstAnswer_); });
        connect(secondButton_, &QPushButton::clicked, this, [this] { finish(secondAnswer_); });
        setAccessibleName(question);
    }

    BoxAnswer ask() {
        centreOnScreen(*this);
        // Focus moves to the first button only when it is the default, so Enter and the focus
        // agree.
        if (firstButton_->isDefault()) firstButton_->setFocus();
        exec();
        // answer_ keeps Closed when the box was shut from the title bar, since finish never ran.
        return answer_;
    }

  protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Escape) {
            // If both flags were set, the first answer would win, because it is stored last.
            if (escapeChoosesSecond_) finish(secondAnswer_);
            if (escapeChoosesFirst_) finish(firstAnswer_);
            return;  // never closes the box by itself
        }
        QDialog::keyPressEvent(e);
    }

  private:
    void finish(BoxAnswer a) {
        answer_ = a;
        accept();
    }

    bool escapeChoosesSecond_;
    bool escapeChoosesFirst_;
    BoxAnswer firstAnswer_;
    BoxAnswer secondAnswer_;
    QPushButton* firstButton_;
    QPushButton* secondButton_;
    BoxAnswer answer_ = BoxAnswer::Closed;  // closed through the title bar
};

}  // namespace

void WidgetBoxes::message(const QString& text) {
    plainBox(text, QMessageBox::NoIcon);
}

void WidgetBoxes::error(const QString& text) {
    plainBox(text, QMessageBox::Critical);
}

BoxAnswer WidgetBoxes::confirm(const QString& question, ConfirmStyle style) {
    // Only YesDefaultEscapeNo makes "Oui" the default and Escape answer No. Any other style has no
    // default and ignores Escape.
    bool withDefaults = style == ConfirmStyle::YesDefaultEscapeNo;
    QuestionBox box(question, QStringLiteral("&Oui"), QStringLiteral("&Non"), withDefaults,
                    withDefaults);
    return box.ask();
}

BoxAnswer WidgetBoxes::confirmGridDeletion() {
    // OK is the default and answers Yes; Escape picks "Annuler", which answers No.
    QuestionBox box(gridDeleteQuestion(), QStringLiteral("OK"), QStringLiteral("Annuler"), true,
                    true);
    return box.ask();
}

BoxAnswer WidgetBoxes::confirmDoubt(const QString& question, const QString& correct,
                                    const QString& goOn) {
    // The first button, correct, is the default and answers No, and Escape also picks it. goOn
    // answers Yes, so going on needs a deliberate click.
    QuestionBox box(question, correct, goOn, true, false, true, true);
    return box.ask();
}

}  // namespace corvanel
