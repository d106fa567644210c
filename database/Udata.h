// The data module: the sixteen table cursors of the fleet database with their
// field objects, lookup and calculated fields and data sources, and the record
// rules that hang on the tables' events: identifier allocation (before-insert
// and new-record handlers) and deletion guards (before-delete handlers).
//
// One Tdata is created by the application and lives until it ends; tests
// create a fresh one over a temporary data directory with scripted boxes. All
// tables are closed when it is created.
#pragma once

#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "database/Boxes.h"
#include "database/cursor/Conversions.h"
#include "database/cursor/DataError.h"
#include "database/cursor/TDataSource.h"
#include "database/cursor/TField.h"
#include "database/cursor/TTable.h"
#include "database/dbase/File.h"

namespace corvanel {

class Tdata {
    struct Storage;
    std::unique_ptr<Storage> storage_;  // first: the members below refer into it

  public:
    // Before: env and boxes outlive the data module. dataDir is the directory
    // that holds the table files ("data" below the working directory in the
    // program). After: sixteen closed cursors in declaration order, their data
    // sources, field objects, lookup fields and event handlers.
    // The tables are the folder's files (FolderTables), read and written
    // through the folder's rollback journal (dbase::JournalEnv over env),
    // which plays back a change left interrupted.
    Tdata(dbase::Env& env, const std::string& dataDir, Boxes& boxes,
          const Conversions& conversions);
    // The same over the tables of `store`. Before: store outlives the data
    // module.
    Tdata(TableStore& store, Boxes& boxes, const Conversions& conversions);
    ~Tdata();
    Tdata(const Tdata&) = delete;
    Tdata& operator=(const Tdata&) = delete;

    // ---- Tables, in declaration order --------------------------------------
    TTable& Tanalyse;
    TTable& Tarticle;
    TTable& Theader;
    TTable& Tbus;
    TTable& Ttypeop;
    TTable& Tentretien;
    TTable& Tkm;
    TTable& Tproprietaire;
    TTable& Ttypebus;
    TTable& Tdetailcommande;
    TTable& Toperation;
    TTable& Tbusoperation;
    TTable& Tcontrole;
    TTable& Tcpville;
    TTable& Tfournisseur;
    TTable& Ttempo;

    // ---- Data sources --------------------------------------------------------
    TDataSource& Danalyse;
    TDataSource& Darticle;
    TDataSource& Dheader;
    TDataSource& Dbus;
    TDataSource& Dtypeop;
    TDataSource& Dentretien;
    TDataSource& Dkm;
    TDataSource& Dproprietaire;
    TDataSource& Dtypebus;
    TDataSource& Ddetailcommande;
    TDataSource& Doperation;
    TDataSource& Dbusoperation;
    TDataSource& Dcontrole;
    TDataSource& Dcpville;
    TDataSource& Dfournisseur;
    TDataSource& Dtempo;

    // The sixteen tables in declaration order.
    const std::vector<TTable*>& tables() const;
    // Makes every table read-only (see TTable::setReadOnly), refusing every
    // change with `why` when it is given; `advice` says what to do about it
    // (the main window's notice), "" for the full disk's.
    void setReadOnly(bool on, const QString& why = {}, const QString& advice = {}) {
        for (TTable* t : tables()) t->setReadOnly(on, why);
        readOnlyReason_ = on ? why : QString();
        readOnlyAdvice_ = on ? advice : QString();
    }
    // Why nothing can be stored ("" when changes are allowed).
    const QString& readOnlyReason() const { return readOnlyReason_; }
    const QString& readOnlyAdvice() const { return readOnlyAdvice_; }
    // The table / data source of that name ("Tbus", "Dbus"); nullptr if none.
    TTable* findTable(const QString& name) const;
    TDataSource* findDataSource(const QString& name) const;
    // The field object of that name: the table's name followed by the field
    // name ("TbusBUS_ID", "TbusBus_tybu_mod"); nullptr / DataError if none.
    TField* findField(const QString& name) const;
    TField& field(const QString& name) const;
    // The same through the catalogue's handles: the cursor and the data
    // source of a table, the field object of a field.
    TTable& table(const cat::Table& table) const;
    TDataSource& dataSource(const cat::Table& table) const;
    TField& field(const cat::Field& field) const;

    const Conversions& conversions() const;
    Boxes& boxes() const;
    // The store the tables are read from and written to. Several writes
    // become one stored change with StoredChange.
    TableStore& store() const;

    // ---- Identifier allocation ---------------------------------------------

    // The identifier computed by the last before-insert handler; written into
    // the new record by the new-record handler of the same table.
    int NextId = 0;

    // Sets NextId to the identifier the store hands a new row (TTable::nextId:
    // one more than the largest of the whole table in the folder, the
    // identifier's sequence on the server): remembers DataSet's tag name,
    // filter flag and master source; selects tagName; turns the filter off;
    // clears the master source; moves to the last row and asks; then
    // restores the tag name, the filter flag (which moves to the first
    // visible row) and the master source. The three are restored also when a
    // step fails (a damaged row, a refused completion); that failure then
    // reaches the caller. Throws the range message when the result does not
    // fit a signed 32-bit integer (the table restored, NextId unchanged).
    void AllocateNextId(TTable& DataSet, TField& idField, const QString& tagName);

    // The record rules are bound to the tables' events from the catalogue
    // (schema()): every table with an identifier gets the before-insert and
    // new-record handlers (TbusBeforeInsert, TbusNewRecord, ...), every table
    // that other tables refer to the before-delete handler (TbusBeforeDelete,
    // ...). One routine of each kind serves every table.

    // Before-insert: AllocateNextId with DataSet's identifier field and the
    // tag the catalogue opens it on.
    void IdentifierBeforeInsert(TTable& DataSet);
    // New-record: NextId into DataSet's identifier field, as an integer.
    void IdentifierNewRecord(TTable& DataSet);

    // ---- Deletion guards ---------------------------------------------------
    // Before-delete: reads the identifier of the row being deleted as text
    // and locates it, in the catalogue's order, in each field that refers to
    // DataSet (each search completes that table's pending change and, on
    // success, leaves it on the row found). The first search that finds a row
    // raises "Erreur d'integrite". Otherwise the confirmation box asks (no
    // default button, no Escape); anything but Yes raises "Vous avez change
    // d'avis". A row whose identifier is empty is referred to by no row: it
    // is not searched for, only the question is asked.
    void GuardBeforeDelete(TTable& DataSet);

    // ---- The bus identifier ------------------------------------------------
    // Every other table refers to a bus by its BUS_ID, so a bus is never
    // stored without one, never with the identifier of another bus, and a bus
    // that other rows refer to never changes its identifier (its history
    // would be left pointing at nothing).
    //
    // Whether the pending change of Tbus may be stored as it is.
    // Before: the bound controls' typed text has been written into the fields
    // (Dbus.updateRecord()); `shownId` is the BUS_ID the bus had when the
    // window showed it (an invalid QVariant when there was none).
    // After: returns an empty string when Tbus is in Browse, holds an
    // untouched new record (which completing discards), or holds a bus whose
    // identifier is filled, held by no other bus and, for a stored bus whose
    // identifier changed, referred to by no row of the open referring tables
    // (the fields the deletion guard of Tbus searches, every row whatever
    // the filter, pending ones included); otherwise the French message saying
    // why not. Nothing moves and nothing is completed: reading a referring
    // row would complete Tbus's own pending change (an order line shows its
    // bus), storing the very change being checked.
    QString busIdentifierProblem(const QVariant& shownId);

    // While one lives, a deletion guard still refuses a row that other rows
    // refer to, but asks no question: for removing a row the program started
    // itself and the user never typed in.
    class QuietDeletions {
      public:
        explicit QuietDeletions(Tdata& data) : data_(data) { ++data_.quietDeletions_; }
        ~QuietDeletions() { --data_.quietDeletions_; }
        QuietDeletions(const QuietDeletions&) = delete;
        QuietDeletions& operator=(const QuietDeletions&) = delete;

      private:
        Tdata& data_;
    };

  private:
    explicit Tdata(std::unique_ptr<Storage> storage);

    int quietDeletions_ = 0;
    QString readOnlyReason_;
    QString readOnlyAdvice_;
    // How findReferrer searches each referring table.
    enum class Search {
        // locate(): among the rows the filter lets through, completing the
        // table's pending change first and standing on the row found.
        Locate,
        // holds(): every stored row and the pending record; nothing moves,
        // nothing is completed, closed tables are skipped.
        Holds,
    };
    // The first field referring to DataSet (in the catalogue's order) that
    // holds `id`; nullptr when none. An empty id is held by none.
    const ReferenceSchema* findReferrer(TTable& DataSet, const QVariant& id, Search search);
    // DataSet's identifier field; DataError when the catalogue gives none.
    TField& identifierField(TTable& DataSet) const;
};

}  // namespace corvanel
