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

#include "database/Conversions.h"
#include "database/DataError.h"
#include "database/TDataSource.h"
#include "database/TField.h"
#include "database/TTable.h"
#include "database/dbase/File.h"
#include "ui/Boxes.h"

namespace corvanel {

class Tdata {
    struct Storage;
    std::unique_ptr<Storage> storage_;  // first: the members below refer into it

  public:
    // Before: env and boxes outlive the data module. dataDir is the directory
    // that holds the table files ("data" below the working directory in the
    // program). After: sixteen closed cursors in declaration order, their data
    // sources, field objects, lookup fields and event handlers.
    Tdata(dbase::Env& env, const std::string& dataDir, Boxes& boxes,
          const Conversions& conversions);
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
    // Makes every table read-only (see TTable::setReadOnly).
    void setReadOnly(bool on) {
        for (TTable* t : tables()) t->setReadOnly(on);
    }
    // The table / data source of that name ("Tbus", "Dbus"); nullptr if none.
    TTable* findTable(const QString& name) const;
    TDataSource* findDataSource(const QString& name) const;
    // The field object of that name: the table's name followed by the field
    // name ("TbusBUS_ID", "TbusBus_tybu_mod"); nullptr / DataError if none.
    TField* findField(const QString& name) const;
    TField& field(const QString& name) const;

    const Conversions& conversions() const;
    Boxes& boxes() const;

    // ---- Identifier allocation ---------------------------------------------

    // The identifier computed by the last before-insert handler; written into
    // the new record by the new-record handler of the same table.
    int NextId = 0;

    // Sets NextId to one more than the largest identifier of the whole table:
    // remembers DataSet's tag name, filter flag and master source; selects
    // tagName; turns the filter off; clears the master source; moves to the
    // last row and reads idField there as an integer (0 without rows); then
    // restores the tag name, the filter flag (which moves to the first
    // visible row) and the master source. Throws the range message when the
    // result does not fit a signed 32-bit integer (the table unchanged).
    void AllocateNextId(TTable& DataSet, TField& idField, const QString& tagName);

    // Before-insert handlers: AllocateNextId with the table's identifier field
    // and primary-key tag. New-record handlers: NextId into the identifier.
    void TanalyseBeforeInsert(TTable& DataSet);
    void TanalyseNewRecord(TTable& DataSet);
    void TarticleBeforeInsert(TTable& DataSet);
    void TarticleNewRecord(TTable& DataSet);
    void TheaderBeforeInsert(TTable& DataSet);
    void TheaderNewRecord(TTable& DataSet);
    void TbusBeforeInsert(TTable& DataSet);
    void TbusNewRecord(TTable& DataSet);
    void TtypeopBeforeInsert(TTable& DataSet);
    void TtypeopNewRecord(TTable& DataSet);
    void TentretienBeforeInsert(TTable& DataSet);
    void TentretienNewRecord(TTable& DataSet);
    void TproprietaireBeforeInsert(TTable& DataSet);
    void TproprietaireNewRecord(TTable& DataSet);
    void TtypebusBeforeInsert(TTable& DataSet);
    void TtypebusNewRecord(TTable& DataSet);
    void TdetailcommandeBeforeInsert(TTable& DataSet);
    void TdetailcommandeNewRecord(TTable& DataSet);
    void TcontroleBeforeInsert(TTable& DataSet);
    void TcontroleNewRecord(TTable& DataSet);
    void TcpvilleBeforeInsert(TTable& DataSet);
    void TcpvilleNewRecord(TTable& DataSet);
    void TfournisseurBeforeInsert(TTable& DataSet);
    void TfournisseurNewRecord(TTable& DataSet);

    // ---- Deletion guards ---------------------------------------------------
    // Each reads the identifier of the row being deleted as text and locates
    // it, table after table in a fixed order, in the fields that refer to it
    // (each search completes that table's pending change and, on success,
    // leaves it on the row found). The first search that finds a row raises
    // "Erreur d'integrite". Otherwise the confirmation box asks (no default
    // button, no Escape); anything but Yes raises "Vous avez change d'avis".

    // Tanalyse.ANA_BUS_ID, Tentretien.ENT_BUS_ID, Tkm.KM_BUS_ID,
    // Tcontrole.CONT_BUSID, Tdetailcommande.DET_BUS_ID
    void TbusBeforeDelete(TTable& DataSet);
    // Toperation.OP_ENT_ID
    void TentretienBeforeDelete(TTable& DataSet);
    // Tbusoperation.BOP_TYOPID, Toperation.OP_TYOP_ID
    void TtypeopBeforeDelete(TTable& DataSet);
    // Tdetailcommande.DET_HEA_ID
    void TheaderBeforeDelete(TTable& DataSet);
    // Tbus.BUS_PRO_ID, Theader.HEA_PROIDL, Theader.HEA_PROIDF
    void TproprietaireBeforeDelete(TTable& DataSet);
    // Tproprietaire.PRO_CP_ID, Tfournisseur.FOUR_CP_ID
    void TcpvilleBeforeDelete(TTable& DataSet);
    // Tarticle.ART_FOURID
    void TfournisseurBeforeDelete(TTable& DataSet);
    // Tdetailcommande.DET_ART_ID
    void TarticleBeforeDelete(TTable& DataSet);
    // Tbusoperation.BOP_TYBUID, Tbus.BUS_TYBUID
    void TtypebusBeforeDelete(TTable& DataSet);

  private:
    struct Reference {
        TTable* table;
        const char* field;
    };
    void guard(TTable& table, const QString& idField, std::initializer_list<Reference> refs);
};

}  // namespace corvanel
