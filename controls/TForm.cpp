#include "controls/TForm.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>
#include <QTimer>
#include <QWindow>
#include <utility>

#include "ui/Guard.h"

namespace corvanel {

QColor inactiveCaptionColour() {
    return QColor(0xD7, 0xE4, 0xF2);
}
QColor buttonFaceColour() {
    return QColor(0xF0, 0xF0, 0xF0);
}

TForm::TForm(Boxes& boxes, const FormDesign& design, QWidget* parent)
    : QDialog(parent), boxes_(boxes), design_(design) {
    setObjectName(design.name);
    setWindowTitle(design.caption);
    setAccessibleName(design.caption);
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (design.titleBarButtons)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint;
    setWindowFlags(flags);
    if (design.background.isValid()) {
        QPalette pal = palette();
        pal.setColor(QPalette::Window, design.background);
        setPalette(pal);
        setAutoFillBackground(true);
    }
    applyDesign();
    helpShortcut_ = new QShortcut(QKeySequence::HelpContents, this);
    connect(helpShortcut_, &QShortcut::activated, this,
            [this] { emit helpRequested(objectName()); });
}

namespace {

// The frame the window system last put around a window of the program: the
// next window is sized with it before it shows, so that it does not change
// size once framed. Null until a window has been framed.
QMargins lastFrame;

QSize inside(const QSize& outer, const QMargins& frame) {
    return outer.shrunkBy(frame).expandedTo(QSize(1, 1));
}

}  // namespace

void TForm::applyDesign() {
    // The designed size is the outer one; Qt sizes the inside, and places the
    // frame's top left corner.
    resize(inside(design_.size, lastFrame));
    move(design_.position);
    fitPending_ = true;
}

void TForm::fitFrame() {
    if (!fitPending_ || !windowHandle()) return;
    const QMargins frame = windowHandle()->frameMargins();
    if (frame.isNull()) return;  // not framed yet, or never (no window manager)
    fitPending_ = false;
    lastFrame = frame;
    resize(inside(design_.size, frame));
}

void TForm::moveEvent(QMoveEvent* e) {
    QDialog::moveEvent(e);
    // Framing a window moves its inside: the frame's margins are known then.
    fitFrame();
}

void TForm::applyRememberedPlace() {
    applyDesign();
    const QByteArray geometry = remembered::windowGeometry(design_.name);
    placeRemembered_ = !geometry.isEmpty() && restoreGeometry(geometry);
    if (placeRemembered_) fitPending_ = false;
}

void TForm::remember() {
    // A window at its designed place and size leaves nothing behind.
    const bool designed = frameGeometry() == QRect(design_.position, design_.size);
    remembered::setWindowGeometry(design_.name, designed ? QByteArray() : saveGeometry());
    for (auto& [view, sized] : columns_)
        if (view) remembered::saveColumnWidths(*view, sized);
}

void TForm::restoreColumns() {
    columns_.clear();
    for (QTableView* view : findChildren<QTableView*>())
        if (view->window() == this)
            columns_.emplace_back(view, remembered::restoreColumnWidths(*view));
}

int TForm::ShowModal() {
    closing_ = false;
    applyRememberedPlace();
    QTimer::singleShot(0, this, [this] { activate(); });
    const int result = exec();
    closedActions_.clear();
    return result;
}

void TForm::whenClosed(std::function<void()> action) {
    closedActions_.push_back(std::move(action));
}

void TForm::ShowMain() {
    closing_ = false;
    applyRememberedPlace();
    show();
    QTimer::singleShot(0, this, [this] { activate(); });
}

void TForm::activate() {
    if (!isVisible()) return;
    ++activations_;
    run([this] { FormActivate(); });
    restoreColumns();
    if (!modalActions_.empty() && isVisible()) {
        auto action = std::move(modalActions_.front());
        modalActions_.pop_front();
        action(*this);
    }
}

void TForm::queueModalAction(std::function<void(TForm&)> action) {
    modalActions_.push_back(std::move(action));
}

void TForm::Close() {
    done(QDialog::Rejected);
}

void TForm::done(int result) {
    // Every way of closing (buttons, title bar, Close) passes here once.
    if (closing_) return;
    closing_ = true;
    run([this] { FormClose(); });
    for (const auto& action : std::exchange(closedActions_, {})) run(action);
    remember();
    QDialog::done(result);
}

void TForm::keyPressEvent(QKeyEvent* e) {
    // QDialog would close on Escape and press a default button on Enter;
    // here both keys belong to the focused control only.
    switch (e->key()) {
        case Qt::Key_Escape:
            e->accept();
            if (design_.escapeCloses) Close();
            return;
        case Qt::Key_Enter:
        case Qt::Key_Return:
            e->accept();
            return;
        default:
            QWidget::keyPressEvent(e);
    }
}

void TForm::showEvent(QShowEvent* e) {
    for (QPushButton* b : findChildren<QPushButton*>()) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    QDialog::showEvent(e);
    fitFrame();
    // The window opens with the focus on its first control: the first of its
    // tab order that takes the focus (a label does not).
    if (QWidget* first = firstControl()) first->setFocus(Qt::OtherFocusReason);
}

QWidget* TForm::firstControl() const {
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain())
        if (isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() &&
            w->isVisibleTo(this))
            return w;
    return nullptr;
}

bool TForm::run(const std::function<void()>& handler) {
    return guard(boxes_, handler);
}

}  // namespace corvanel
