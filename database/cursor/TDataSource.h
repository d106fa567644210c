// A data source binds data-aware controls to one table cursor.
//
// The cursor tells its data sources what changed (its state, its rows, the
// current record, one field), and the data sources pass it on to the bound
// controls as Qt signals; receivers must not throw. Before the cursor stores
// or discards a pending record ("completing the pending change") and before a
// post, it asks each data source to have every bound control write the text
// typed into it and not yet written: controls take part by registering a
// DataLink.
#pragma once

#include <QObject>
#include <QString>
#include <vector>

namespace corvanel {

class TTable;
class TField;

// A bound control that may hold typed text not yet written into its field.
class DataLink {
  public:
    virtual ~DataLink() = default;
    // Writes the control's pending text into its field, if any. Throws
    // DataError when the field refuses the text (the write, and with it the
    // post or completion under way, is then abandoned).
    virtual void updateData() = 0;
};

class TDataSource : public QObject {
    Q_OBJECT
  public:
    // Binds to `dataSet` (may be null). Before: dataSet outlives this source
    // or is unbound first (a TTable unbinds its sources when destroyed).
    TDataSource(const QString& name, TTable* dataSet, QObject* parent = nullptr);
    ~TDataSource() override;

    // "Dbus"
    const QString& name() const { return name_; }
    TTable* dataSet() const { return dataSet_; }
    void setDataSet(TTable* dataSet);

    // Whether typing into a bound control may put the table into Edit
    // (true unless changed).
    bool autoEdit() const { return autoEdit_; }
    void setAutoEdit(bool on) { autoEdit_ = on; }

    // Registers or unregisters a bound control's link. Before: `link` stays
    // valid until removed.
    void addLink(DataLink* link);
    void removeLink(DataLink* link);

    // What typing into a bound control does first: puts the table into Edit
    // (on a table without visible rows, starts a new record as edit() does).
    // Nothing in Edit or Insert. Throws what the table's edit() throws.
    void edit();

    // Called by the table: every registered link writes its pending text,
    // in the order the links were added.
    void updateRecord();

  signals:
    // The table's state (Inactive, Browse, Edit, Insert) may have changed.
    void stateChanged();
    // The visible rows, their number or their order may have changed: a grid
    // reads them again.
    void dataSetChanged();
    // The current record moved or all its values may have changed.
    void recordChanged();
    // One field of the current record was written (lookup fields recomputed
    // from a key are reported too).
    void fieldChanged(corvanel::TField* field);

  private:
    QString name_;
    TTable* dataSet_ = nullptr;
    bool autoEdit_ = true;
    std::vector<DataLink*> links_;
};

}  // namespace corvanel
