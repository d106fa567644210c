/*
 * Checks the message boxes of the user interface: the text an error box shows, how guard turns an
 * escaping exception into an error box and a false result, and how the real widget boxes answer
 * keys, clicks and closing. The widget tests register an action with whenModal before calling the
 * box method, and read what that action captured once the method has returned. ScriptedBoxes
 * records errors instead of showing them, so the guard test needs no window.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <stdexcept>

#include "support/ModalDriver.h"
#include "support/ScriptedBoxes.h"
#include "ui/Guard.h"
#include "ui/WidgetBoxes.h"

using namespace corvanel;
using corvanel::test::ScriptedBoxes;
using corvanel::test::whenModal;

namespace {

// Matches the whole button text, including the '&' mnemonic marker, and returns the first match,
// or null when no button has that text.
QPushButton* buttonCalled(QWidget* box, const QString& text) {
    for (auto* b : box->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

}  // namespace

// A full stop is expected after a letter, a digit or '?', and none after '.', ')' or ',', nor on
// an empty message; the strings hold accented letters as UTF-8, hence fromUtf8.
TEST(ErrorBoxText, FullStopOnlyAfterCharactersAboveTheDot) {
    struct Case {
        const char* message;
        const char* shown;
    } cases[] = {
        {"Erreur d'integrite", "Erreur d'integrite."},
        {"Vous avez change d'avis", "Vous avez change d'avis."},
        {"Tkm: vide 12", "Tkm: vide 12."},
        {"Quoi?", "Quoi?."},
        {"Déjà fini.", "Déjà fini."},
        {"(entre parenthèses)", "(entre parenthèses)"},
        {"virgule,", "virgule,"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorBoxText(QString::fromUtf8(c.message)), QString::fromUtf8(c.shown))
            << c.message;
}

TEST(Guard, AnEscapingExceptionReachesTheErrorBoxAndTheProgramGoesOn) {
    ScriptedBoxes boxes;
    bool after = false;
    // A std::exception's message reaches the box with the full stop added, and guard answers
    // false; the next call throws nothing, still runs and answers true.
    EXPECT_FALSE(guard(boxes, [] { throw std::runtime_error("Erreur d'integrite"); }));
    EXPECT_TRUE(guard(boxes, [&] { after = true; }));
    // A thrown int has no message of its own but is caught too; its box is only required to have a
    // non-empty text.
    EXPECT_FALSE(guard(boxes, [] { throw 42; }));
    EXPECT_TRUE(after);
    ASSERT_EQ(boxes.errors().size(), 2);
    EXPECT_EQ(boxes.errors()[0], QStringLiteral("Erreur d'integrite."));
    EXPECT_FALSE(boxes.errors()[1].isEmpty());
}

// Each case shows a real box, acts on it as a user would, and checks the answer.
TEST(WidgetBoxes, ConfirmationBoxesAnswerAsTheirFormSays) {
    // EscapeThenNo and EnterThenOui press a key and then click a button, to show that in the
    // NoDefaultNoEscape form the key alone leaves the box open.
    enum Act { Enter, Escape, EscapeThenNo, EnterThenOui, ClickNon, CloseBox };
    struct Case {
        const char* name;
        ConfirmStyle style;
        Act act;
        BoxAnswer expected;
    } cases[] = {
        {"Enter chooses the default Oui", ConfirmStyle::YesDefaultEscapeNo, Enter, BoxAnswer::Yes},
        {"Escape chooses Non", ConfirmStyle::YesDefaultEscapeNo, Escape, BoxAnswer::No},
        {"closing answers nothing", ConfirmStyle::YesDefaultEscapeNo, CloseBox, BoxAnswer::Closed},
        {"guard form: Escape does nothing", ConfirmStyle::NoDefaultNoEscape, EscapeThenNo,
         BoxAnswer::No},
        {"guard form: Enter presses nothing", ConfirmStyle::NoDefaultNoEscape, EnterThenOui,
         BoxAnswer::Yes},
        {"guard form: a click on Non", ConfirmStyle::NoDefaultNoEscape, ClickNon, BoxAnswer::No},
        {"guard form: closing answers nothing", ConfirmStyle::NoDefaultNoEscape, CloseBox,
         BoxAnswer::Closed},
    };
    WidgetBoxes boxes;
    for (const auto& c : cases) {
        QString caption, question;
        bool stillOpenAfterKey = false;
        whenModal([&](QWidget* box) {
            caption = box->windowTitle();
            // The question label is looked up by its object name; if it is absent, question stays
            // empty and the check below fails.
            if (auto* l = box->findChild<QLabel*>(QStringLiteral("question"))) question = l->text();
            switch (c.act) {
                case Enter:
                    QTest::keyClick(box, Qt::Key_Return);
                    break;
                case Escape:
                    QTest::keyClick(box, Qt::Key_Escape);
                    break;
                case EscapeThenNo:
                case EnterThenOui:
                    QTest::keyClick(box, c.act == EscapeThenNo ? Qt::Key_Escape : Qt::Key_Return);
                    // Read between the key and the click: for these two acts the box must still be
                    // visible here.
                    stillOpenAfterKey = box->isVisible();
                    QTest::mouseClick(buttonCalled(box, c.act == EscapeThenNo ? "&Non" : "&Oui"),
                                      Qt::LeftButton);
                    break;
                case ClickNon:
                    QTest::mouseClick(buttonCalled(box, "&Non"), Qt::LeftButton);
                    break;
                case CloseBox:
                    box->close();
                    break;
            }
        });
        BoxAnswer got = boxes.confirm(confirmDeleteQuestion(), c.style);
        EXPECT_EQ(got, c.expected) << c.name;
        EXPECT_EQ(caption, QStringLiteral("Confirmation")) << c.name;
        // The two blanks after 'vous' are part of the expected text.
        EXPECT_EQ(question,
                  QStringLiteral("Etes vous  sur de vouloir supprimer cet enregistrement?"))
            << c.name;
        if (c.act == EscapeThenNo || c.act == EnterThenOui) {
            EXPECT_TRUE(stillOpenAfterKey) << c.name;
        }
    }
}

TEST(WidgetBoxes, GridDeletionQuestionHasOkByDefaultAndAnnulerOnEscape) {
    WidgetBoxes boxes;
    struct Case {
        Qt::Key key;
        BoxAnswer expected;
    } cases[] = {{Qt::Key_Return, BoxAnswer::Yes}, {Qt::Key_Escape, BoxAnswer::No}};
    for (const auto& c : cases) {
        QStringList buttons;
        whenModal([&](QWidget* box) {
            for (auto* b : box->findChildren<QPushButton*>()) buttons << b->text();
            QTest::keyClick(box, c.key);
        });
        EXPECT_EQ(boxes.confirmGridDeletion(), c.expected);
        // The button texts are gathered in the order findChildren returns them.
        EXPECT_EQ(buttons, (QStringList{"OK", "Annuler"}));
    }
}

TEST(WidgetBoxes, MessageAndErrorBoxesCloseOnEnterAndEscape) {
    WidgetBoxes boxes;
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        QString caption, text;
        // Starts as Warning, which neither box is expected to have, so a handler that never ran
        // cannot pass the checks.
        QMessageBox::Icon icon = QMessageBox::Warning;
        whenModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            caption = box->windowTitle();
            text = box->text();
            icon = box->icon();
            QTest::keyClick(box, key);
        });
        // A plain message carries the program name as its caption and no icon.
        boxes.message(QStringLiteral("Suppression impossible"));
        EXPECT_EQ(caption, QStringLiteral("Corvanel"));
        EXPECT_EQ(text, QStringLiteral("Suppression impossible"));
        EXPECT_EQ(icon, QMessageBox::NoIcon);

        whenModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            icon = box->icon();
            QTest::keyClick(box, key);
        });
        boxes.error(QStringLiteral("Erreur d'integrite."));
        EXPECT_EQ(icon, QMessageBox::Critical);
    }
}
