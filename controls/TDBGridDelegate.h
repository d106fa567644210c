// How the data grid paints and edits its cells. The delegate holds no data
// rule: the grid decides when an editor opens, what it shows and when its
// text is written; the delegate makes the editors (a line edit, or the
// drop-down list of a lookup column), sends their keys to the grid first, and
// paints check-box columns and the window's own cell drawing.
#pragma once

#include <QLineEdit>
#include <QStyledItemDelegate>

namespace corvanel {

class TDBGrid;

// The in-place editor of a text cell.
class GridLineEdit : public QLineEdit {
    Q_OBJECT
  public:
    GridLineEdit(TDBGrid* grid, QWidget* parent);

  protected:
    void keyPressEvent(QKeyEvent* e) override;

  private:
    TDBGrid* grid_;
};

class TDBGridDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    explicit TDBGridDelegate(TDBGrid* grid);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    // The grid fills the editor itself and writes its text itself.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    // Nothing in a cell reacts to the mouse by itself (check boxes included).
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

  protected:
    // Keys typed into an editor go to the grid first; focus changes are the
    // grid's business (no commit, no close).
    bool eventFilter(QObject* object, QEvent* event) override;

  private:
    TDBGrid* grid_;
    mutable bool drawErrorQueued_ = false;
};

}  // namespace corvanel
