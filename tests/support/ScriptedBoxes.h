// Boxes answered by script, for tests: every box shown is recorded, and
// questions take their answers from a queue.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <deque>

#include "database/Boxes.h"

namespace corvanel::test {

class ScriptedBoxes : public Boxes {
  public:
    struct Shown {
        enum Kind { Message, Error, Confirm, GridDeletion, Doubt } kind;
        QString text;
        ConfirmStyle style = ConfirmStyle::YesDefaultEscapeNo;
        QStringList buttons = {};  // a doubt's: the default one first
    };

    // The answers of the coming questions, in order.
    void answer(BoxAnswer a) { answers_.push_back(a); }
    const std::vector<Shown>& shown() const { return shown_; }
    QStringList messages() const { return texts(Shown::Message); }
    QStringList errors() const { return texts(Shown::Error); }
    // Answers queued but not yet consumed; a test can expect zero to check that every scripted
    // question was actually asked.
    size_t unansweredLeft() const { return answers_.size(); }
    // Forgets both the record and any queued answers, so a fresh case starts from nothing.
    void clear() {
        shown_.clear();
        answers_.clear();
    }

    // Messages and errors are recorded with the default style and no buttons, and never take an
    // answer from the queue.
    void message(const QString& text) override { shown_.push_back({Shown::Message, text}); }
    void error(const QString& text) override { shown_.push_back({Shown::Error, text}); }
    BoxAnswer confirm(const QString& question, ConfirmStyle style) override {
        shown_.push_back({Shown::Confirm, question, style});
        return next();
    }
    BoxAnswer confirmGridDeletion() override {
        shown_.push_back({Shown::GridDeletion, gridDeleteQuestion()});
        return next();
    }

    BoxAnswer confirmDoubt(const QString& question, const QString& correct,
                           const QString& goOn) override {
        // The doubt's two button texts are kept as given: `correct` first, then `goOn`.
        shown_.push_back(
            {Shown::Doubt, question, ConfirmStyle::YesDefaultEscapeNo, {correct, goOn}});
        return next();
    }

  private:
    // Answers are consumed first in, first out. With none queued, the question is reported as a
    // non-fatal failure and answered Closed, so the code under test carries on as if the box had
    // been dismissed.
    BoxAnswer next() {
        if (answers_.empty()) {
            ADD_FAILURE() << "a question was asked that the test did not expect";
            return BoxAnswer::Closed;
        }
        BoxAnswer a = answers_.front();
        answers_.pop_front();
        return a;
    }
    // The texts of one kind, in the order they were shown.
    QStringList texts(Shown::Kind k) const {
        QStringList out;
        for (const auto& s : shown_)
            if (s.kind == k) out << s.text;
        return out;
    }

    std::vector<Shown> shown_;
    std::deque<BoxAnswer> answers_;
};

}  // namespace corvanel::test
