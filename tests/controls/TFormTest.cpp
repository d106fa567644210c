/*
 * Tests TForm's modal life cycle through CountingForm, whose FormActivate and FormClose overrides
 * only count calls, with ScriptedBoxes supplying the Boxes so confirmations get scripted answers
 * and error messages are recorded. Each test queues an action with queueModalAction that runs
 * inside ShowModal while the window is up, inspects it there and closes it so ShowModal returns.
 * The checks cover one activation and one close per showing, designed geometry and focus, place
 * and column widths carried between windows of the same name, Enter and Escape, boxes during
 * activation, and exceptions thrown by activation.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QWindow>
#include <functional>
#include <stdexcept>
#include <vector>

#include "controls/TForm.h"
#include "support/ScriptedBoxes.h"

using namespace corvanel;
using corvanel::test::ScriptedBoxes;

namespace {

// A window with an edit box and a button, counting its handlers.
class CountingForm : public TForm {
  public:
    // The design gives name Fessai, caption Essai, top-left 120,130 and an outer size of 300x200;
    // the geometry and caption tests compare against these values.
    explicit CountingForm(Boxes& boxes)
        : TForm(boxes, FormDesign{"Fessai", "Essai", QPoint(120, 130), QSize(300, 200), false,
                                  inactiveCaptionColour()}) {
        // The edit box is created before the button, and the focus test expects it to hold focus
        // once the window is shown.
        edit = new QLineEdit(this);
        edit->setObjectName("Edit1");
        button = new QPushButton("&Ok", this);
        button->setObjectName("btok");
        button->move(10, 50);
        // clicks grows only on a real button press, so the key test can prove Enter pressed
        // nothing.
        connect(button, &QPushButton::clicked, this, [this] { ++clicks; });
    }
    int activated = 0;
    int closed = 0;
    int clicks = 0;
    bool failOnActivate = false;
    bool askOnActivate = false;
    QLineEdit* edit;
    QPushButton* button;

  protected:
    // Counts before anything can throw, so a failing activation still counts once; the optional
    // confirm shows a box while activation is still running.
    void FormActivate() override {
        ++activated;
        if (askOnActivate)
            boxes().confirm(confirmDeleteQuestion(), ConfirmStyle::YesDefaultEscapeNo);
        if (failOnActivate) throw std::runtime_error("Tbus: table absente");
    }
    void FormClose() override { ++closed; }
};

}  // namespace

TEST(TForm, ActivationRunsOncePerShowingAndCloseRunsHoweverItCloses) {
    ScriptedBoxes boxes;
    CountingForm form(boxes);
    // Three ways out: TForm's Close, QWidget::close as the title bar would call it, and accept;
    // each must still run FormClose exactly once.
    enum How { CloseMethod, TitleBar, Done };
    for (How how : {CloseMethod, TitleBar, Done}) {
        // The same form is reused, so one action is queued before each of the three showings.
        form.queueModalAction([how](TForm& f) {
            switch (how) {
                case CloseMethod:
                    f.Close();
                    break;
                case TitleBar:
                    f.close();
                    break;
                case Done:
                    f.accept();
                    break;
            }
        });
        form.ShowModal();
    }
    EXPECT_EQ(form.activated, 3);
    EXPECT_EQ(form.closed, 3);
    EXPECT_FALSE(form.isVisible());
}

TEST(TForm, OpensAtItsDesignedPlaceWithFocusOnTheFirstControl) {
    ScriptedBoxes boxes;
    CountingForm form(boxes);
    QPoint pos;
    QRect frame;
    QSize inside;
    QMargins margins;
    QWidget* focused = nullptr;
    QString caption;
    form.queueModalAction([&](TForm& f) {
        pos = f.pos();
        frame = f.frameGeometry();
        inside = f.size();
        margins = f.windowHandle()->frameMargins();
        focused = f.focusWidget();
        caption = f.windowTitle();
        f.Close();
    });
    form.ShowModal();
    EXPECT_EQ(pos, QPoint(120, 130));
    // The designed size is the outer one, the window system's frame included
    // (the offscreen one draws a frame too).
    ASSERT_FALSE(margins.isNull());
    // The frame matches the designed rectangle exactly, while the client area is that rectangle
    // less the frame margins.
    EXPECT_EQ(frame, QRect(QPoint(120, 130), QSize(300, 200)));
    EXPECT_EQ(inside, QSize(300, 200).shrunkBy(margins));
    EXPECT_EQ(focused, form.edit);
    EXPECT_EQ(caption, "Essai");
    // The title bar offers no close button.
    EXPECT_FALSE(form.windowFlags() & Qt::WindowCloseButtonHint);
}

TEST(TForm, ComesBackWhereItWasLeftWithTheColumnWidthsTheUserGave) {
    ScriptedBoxes boxes;
    // A window with a list whose columns the program sizes 50 pixels wide.
    struct ListForm : CountingForm {
        explicit ListForm(Boxes& b) : CountingForm(b) {
            list = new QTableWidget(2, 3, this);
            list->setObjectName("Liste1");
            list->setHorizontalHeaderLabels({"Plaque", "Modèle", "Km/jour"});
            for (int c = 0; c < 3; ++c) list->setColumnWidth(c, 50);
        }
        QTableWidget* list;
    };
    struct Seen {
        QRect frame;
        std::vector<int> widths;
    };
    // Shows a new window of the same name; `act` runs inside.
    auto show = [&](const std::function<void(ListForm&)>& act) {
        ListForm form(boxes);
        Seen seen;
        // Frame and widths are read before act runs, so they show what this new window inherited
        // from the previous one.
        form.queueModalAction([&](TForm&) {
            seen.frame = form.frameGeometry();
            for (int c = 0; c < 3; ++c) seen.widths.push_back(form.list->columnWidth(c));
            act(form);
            form.Close();
        });
        form.ShowModal();
        return seen;
    };
    const QRect designed(QPoint(120, 130), QSize(300, 200));
    Seen first = show([](ListForm& f) {
        f.move(210, 220);
        f.resize(f.size() + QSize(100, 50));
        f.list->setColumnWidth(1, 77);
        // Lets the queued move and resize events be processed before Close runs.
        QTest::qWait(1);
    });
    // The first window opens at the design, with every column at the program's 50.
    EXPECT_EQ(first.frame, designed);
    EXPECT_EQ(first.widths, (std::vector<int>{50, 50, 50}));
    Seen second = show([&](ListForm& f) {
        // Given back its designed place and the program's width, the
        // window remembers nothing.
        f.move(designed.topLeft());
        f.resize(f.size() - QSize(100, 50));
        f.list->setColumnWidth(1, 50);
        QTest::qWait(1);
    });
    // The second window reopens where the first was left, at 210,220 and 400x250 outside, with
    // column 1 at the user's 77.
    EXPECT_EQ(second.frame, QRect(QPoint(210, 220), designed.size() + QSize(100, 50)));
    EXPECT_EQ(second.widths, (std::vector<int>{50, 77, 50}));
    // The second window put back the designed values, so the third shows the design again.
    Seen third = show([](ListForm&) {});
    EXPECT_EQ(third.frame, designed);
    EXPECT_EQ(third.widths, (std::vector<int>{50, 50, 50}));
}

TEST(TForm, EnterAndEscapeActOnlyOnTheFocusedControl) {
    ScriptedBoxes boxes;
    CountingForm form(boxes);
    bool visibleAfterKeys = false;
    form.queueModalAction([&](TForm& f) {
        // Return and Escape go to the edit box, then Escape goes to the form itself; none of them
        // may close it.
        QTest::keyClick(form.edit, Qt::Key_Return);
        QTest::keyClick(form.edit, Qt::Key_Escape);
        QTest::keyClick(&f, Qt::Key_Escape);
        visibleAfterKeys = f.isVisible();
        f.Close();
    });
    form.ShowModal();
    EXPECT_TRUE(visibleAfterKeys);
    EXPECT_EQ(form.clicks, 0);  // no default button pressed by Enter
    // With neither flag set, Enter has no default button to press.
    EXPECT_FALSE(form.button->isDefault());
    EXPECT_FALSE(form.button->autoDefault());
}

TEST(TForm, BoxesShownDuringActivationDoNotActivateAgain) {
    ScriptedBoxes boxes;
    CountingForm form(boxes);
    form.askOnActivate = true;
    // Supplies the answer for the confirm box that FormActivate shows.
    boxes.answer(BoxAnswer::Yes);
    form.queueModalAction([](TForm& f) { f.Close(); });
    form.ShowModal();
    // Closing the confirm box returns focus to the form, yet activation stays at one.
    EXPECT_EQ(form.activated, 1);
}

TEST(TForm, AnExceptionInActivationReachesTheErrorBoxAndTheWindowStays) {
    ScriptedBoxes boxes;
    CountingForm form(boxes);
    form.failOnActivate = true;
    bool stillShown = false;
    // The action still runs after the throw, which shows the exception did not stop the modal
    // showing.
    form.queueModalAction([&](TForm& f) {
        stillShown = f.isVisible();
        f.Close();
    });
    form.ShowModal();
    EXPECT_TRUE(stillShown);
    ASSERT_EQ(boxes.errors().size(), 1);
    // The thrown text reaches the box with a full stop added.
    EXPECT_EQ(boxes.errors()[0], "Tbus: table absente.");
}
