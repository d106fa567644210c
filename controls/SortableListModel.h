// A read-only list for a table view: rows of texts computed elsewhere (what
// is due, say), each cell with the value it sorts by, each row with its
// background colour. A click on a column title sorts by that column
// (ascending first, then turning round), as people expect: numbers and dates by value, texts in the
// alphabetical order of the locale (accents and case aside), empty cells last either way; rows that
// compare equal keep their order. Column -1 gives back the order the rows were given in.
//
// A cell whose sort key is a finite number gives it in kNumberRole
// (ListMenu.h), for the list's CSV file.
//
// The view asks for the rows it paints only, so a list of any length shows
// at once.
#pragma once

#include <QAbstractTableModel>
#include <QCollator>
#include <QColor>
#include <QStringList>
#include <QVariant>
#include <vector>

namespace corvanel {

class SortableListModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    struct Cell {
        QString text;
        // What the cell sorts by: a number (double, integer) or a QDate; an
        // invalid key sorts by the text.
        QVariant key;
    };
    struct Row {
        std::vector<Cell> cells;
        QColor background;  // invalid: the view's own
    };

    // `titles` and the alignment of each column (left when none is given);
    // `locale` orders the texts.
    SortableListModel(QStringList titles, std::vector<Qt::Alignment> alignments,
                      const QLocale& locale, QObject* parent = nullptr);

    // Replaces the rows, keeping the column the list is sorted by.
    void setRows(std::vector<Row> rows);
    // The position in the last setRows of the row shown at `row`; -1 when
    // there is none.
    int sourceRow(int row) const;
    // The column the list is sorted by (-1: as given) and its direction.
    int sortColumn() const { return sortColumn_; }
    Qt::SortOrder sortOrder() const { return sortOrder_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

  private:
    void applyOrder();
    // Whether row a comes before row b in column c, ascending; empty last.
    bool before(int a, int b, int c) const;

    QStringList titles_;
    std::vector<Qt::Alignment> alignments_;
    QCollator collator_;
    std::vector<Row> rows_;
    std::vector<int> order_;  // shown row -> rows_ index
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
};

}  // namespace corvanel
