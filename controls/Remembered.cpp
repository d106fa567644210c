/*
 * Keeps window geometries, list column widths and per-window choices in the user's QSettings,
 * under keys beginning "fenetres/", "colonnes/" and "choix/". restoreColumnWidths returns each
 * column's default width, taken before any saved width is applied. saveColumnWidths needs that
 * result to store only the widths the user changed. Restore must therefore run once the model's
 * columns exist, and before save.
 */
#include "controls/Remembered.h"

#include <QHeaderView>
#include <QSettings>
#include <QTableView>

namespace corvanel::remembered {

namespace {

// The user's settings file, the one the fleet choice is kept in.
QSettings userSettings() {
    return QSettings(QStringLiteral("Corvanel"), QStringLiteral("Corvanel"));
}

QString windowKey(const QString& window) {
    // For a window named "W" the key is "fenetres/W/geometrie".
    return QStringLiteral("fenetres/") + window + QStringLiteral("/geometrie");
}

// "colonnes/Flistebus/DBGrid1": a list among its window's lists.
QString listKey(const QTableView& view) {
    const QWidget* window = view.window();
    QString name = view.objectName();
    // Without an object name the list is keyed by its accessible name.
    if (name.isEmpty()) name = view.accessibleName();
    return QStringLiteral("colonnes/") + (window ? window->objectName() : QString()) +
           QLatin1Char('/') + name;
}

QString titleOf(const QTableView& view, int column) {
    const QString title =
        view.model() ? view.model()->headerData(column, Qt::Horizontal).toString() : QString();
    // A settings key holds no slash.
    QString key = title.isEmpty() ? QString::number(column) : title;
    return key.replace(QLatin1Char('/'), QLatin1Char('-'));
}

}  // namespace

QByteArray windowGeometry(const QString& window) {
    return userSettings().value(windowKey(window)).toByteArray();
}

void setWindowGeometry(const QString& window, const QByteArray& geometry) {
    // An empty geometry clears the key rather than storing an empty value.
    if (geometry.isEmpty())
        userSettings().remove(windowKey(window));
    else
        userSettings().setValue(windowKey(window), geometry);
}

ColumnWidths restoreColumnWidths(QTableView& view) {
    ColumnWidths out;
    if (!view.model()) return out;
    QSettings settings(QStringLiteral("Corvanel"), QStringLiteral("Corvanel"));
    settings.beginGroup(listKey(view));
    const int n = view.model()->columnCount();
    // The last column stretching takes the room left: its width is not the
    // user's.
    const bool lastStretches = view.horizontalHeader()->stretchLastSection();
    for (int c = 0; c < n; ++c) {
        const QString title = titleOf(view, c);
        // The default width is taken before any saved width replaces it. It is the baseline
        // saveColumnWidths compares against.
        out.sized.emplace_back(title, view.columnWidth(c));
        if (lastStretches && c == n - 1) continue;
        // A missing or non-positive saved width leaves the default in place.
        const int width = settings.value(title, 0).toInt();
        if (width > 0) view.setColumnWidth(c, width);
    }
    return out;
}

void saveColumnWidths(QTableView& view, const ColumnWidths& sized) {
    if (!view.model()) return;
    QSettings settings(QStringLiteral("Corvanel"), QStringLiteral("Corvanel"));
    settings.beginGroup(listKey(view));
    const int n = view.model()->columnCount();
    const bool lastStretches = view.horizontalHeader()->stretchLastSection();
    // Columns are matched by position up to the shorter of the two counts.
    for (int c = 0; c < n && size_t(c) < sized.sized.size(); ++c) {
        const auto& [title, width] = sized.sized[size_t(c)];
        if (title != titleOf(view, c)) continue;  // the columns changed meanwhile
        // A width back at its default is removed, so a later change to that default still applies.
        // The stretching last column is never stored.
        if (view.columnWidth(c) == width || (lastStretches && c == n - 1))
            settings.remove(title);
        else
            settings.setValue(title, view.columnWidth(c));
    }
}

QVariant choice(const QString& window, const QString& name, const QVariant& fallback) {
    return userSettings().value(QStringLiteral("choix/") + window + QLatin1Char('/') + name,
                                fallback);
}

void setChoice(const QString& window, const QString& name, const QVariant& value) {
    // The key is "choix/<window>/<name>", the same one choice reads.
    userSettings().setValue(QStringLiteral("choix/") + window + QLatin1Char('/') + name, value);
}

}  // namespace corvanel::remembered
