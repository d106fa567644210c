// What the program remembers for each user from one session to the next, in
// the user's settings (QSettings: on Linux ~/.config/Corvanel/Corvanel.conf, beside the
// fleet last opened): the
// place and size of every window, the widths the user gave to the columns
// of every list, and the choices a window keeps (the horizon and the sort of
// "Échéances").
//
// Keys name the window by its object name ("Flistebus"), a list by its
// window's and its own object names, a column by its title, so that a list
// whose columns change keeps the widths of those that stay. Nothing is
// remembered of a column as wide as the program makes it: a new version
// sizing its columns otherwise is not held back by old settings.
//
// Tests point QSettings at a temporary folder and empty it before each test
// (tests/support/QtTestMain.cpp).
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <vector>

class QTableView;
class QWidget;

namespace corvanel::remembered {

// A window's place and size as QWidget::saveGeometry() gives them; empty
// when none is remembered.
QByteArray windowGeometry(const QString& window);
void setWindowGeometry(const QString& window, const QByteArray& geometry);

// The columns of a list: its widths as the program sized them (the titles
// with their widths), taken when the list is shown, so that what the user
// changed since can be told.
struct ColumnWidths {
    std::vector<std::pair<QString, int>> sized;
};
// Gives `view`'s columns the widths the user gave them in an earlier
// session; returns the widths the program had given them.
ColumnWidths restoreColumnWidths(QTableView& view);
// Remembers the widths of `view`'s columns that differ from `sized`; forgets
// those the user gave back the program's width.
void saveColumnWidths(QTableView& view, const ColumnWidths& sized);

// A window's own choice under `name` ("horizonJours"); `fallback` when none.
QVariant choice(const QString& window, const QString& name, const QVariant& fallback = {});
void setChoice(const QString& window, const QString& name, const QVariant& value);

}  // namespace corvanel::remembered
