// Acting inside a modal loop from a test without sleeping: the action runs
// from the event loop as soon as a modal widget is showing.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace corvanel::test {

// Runs action(modal widget) once a modal widget is active; tries again on
// each turn of the event loop, up to a few thousand turns.
inline void whenModal(std::function<void(QWidget*)> action, int turnsLeft = 5000) {
    QTimer::singleShot(0, [action = std::move(action), turnsLeft]() mutable {
        if (QWidget* w = QApplication::activeModalWidget()) {
            action(w);
        } else if (turnsLeft > 0) {
            whenModal(std::move(action), turnsLeft - 1);
        }
    });
}

}  // namespace corvanel::test
