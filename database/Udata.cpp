#include "database/Udata.h"

#include <cstdint>
#include <limits>

#include "database/Schema.h"

namespace corvanel {

struct Tdata::Storage {
    Storage(dbase::Env& env, const std::string& dataDir, Boxes& b, const Conversions& c)
        : boxes(b), conversions(c) {
        for (const TableSchema& t : schema()) {
            tables.push_back(std::make_unique<TTable>(t, env, dataDir, conversions));
            sources.push_back(std::make_unique<TDataSource>(QString::fromStdString(t.dataSource),
                                                            tables.back().get()));
            tablePointers.push_back(tables.back().get());
        }
    }
    ~Storage() {
        sources.clear();  // unbound before their tables go
    }

    TTable& table(const char* name) {
        for (auto& t : tables)
            if (t->name() == QLatin1String(name)) return *t;
        throw DataError(QStringLiteral("Table %1 inconnue").arg(QLatin1String(name)));
    }
    TDataSource& source(const char* name) {
        for (auto& s : sources)
            if (s->name() == QLatin1String(name)) return *s;
        throw DataError(QStringLiteral("Source de données %1 inconnue").arg(QLatin1String(name)));
    }

    Boxes& boxes;
    Conversions conversions;
    std::vector<std::unique_ptr<TTable>> tables;
    std::vector<std::unique_ptr<TDataSource>> sources;
    std::vector<TTable*> tablePointers;
};

Tdata::Tdata(dbase::Env& env, const std::string& dataDir, Boxes& boxes,
             const Conversions& conversions)
    : storage_(std::make_unique<Storage>(env, dataDir, boxes, conversions)),
      Tanalyse(storage_->table("Tanalyse")),
      Tarticle(storage_->table("Tarticle")),
      Theader(storage_->table("Theader")),
      Tbus(storage_->table("Tbus")),
      Ttypeop(storage_->table("Ttypeop")),
      Tentretien(storage_->table("Tentretien")),
      Tkm(storage_->table("Tkm")),
      Tproprietaire(storage_->table("Tproprietaire")),
      Ttypebus(storage_->table("Ttypebus")),
      Tdetailcommande(storage_->table("Tdetailcommande")),
      Toperation(storage_->table("Toperation")),
      Tbusoperation(storage_->table("Tbusoperation")),
      Tcontrole(storage_->table("Tcontrole")),
      Tcpville(storage_->table("Tcpville")),
      Tfournisseur(storage_->table("Tfournisseur")),
      Ttempo(storage_->table("Ttempo")),
      Danalyse(storage_->source("Danalyse")),
      Darticle(storage_->source("Darticle")),
      Dheader(storage_->source("Dheader")),
      Dbus(storage_->source("Dbus")),
      Dtypeop(storage_->source("Dtypeop")),
      Dentretien(storage_->source("Dentretien")),
      Dkm(storage_->source("Dkm")),
      Dproprietaire(storage_->source("Dproprietaire")),
      Dtypebus(storage_->source("Dtypebus")),
      Ddetailcommande(storage_->source("Ddetailcommande")),
      Doperation(storage_->source("Doperation")),
      Dbusoperation(storage_->source("Dbusoperation")),
      Dcontrole(storage_->source("Dcontrole")),
      Dcpville(storage_->source("Dcpville")),
      Dfournisseur(storage_->source("Dfournisseur")),
      Dtempo(storage_->source("Dtempo")) {
    // Lookup fields: the row of the lookup table whose key equals the key
    // field, and there the result field.
    auto lookup = [](TTable& table, const char* name, FieldType type, int size, const char* label,
                     const char* key, TTable& lookupTable, const char* lookupKey,
                     const char* result) {
        table.addLookupField(
            QString::fromUtf8(name), type, size, QString::fromUtf8(label),
            LookupDef{QString::fromUtf8(key), &lookupTable, QString::fromUtf8(lookupKey),
                      QStringList{QString::fromUtf8(result)}, QString()});
    };
    lookup(Tarticle, "ART_FOUR_SOC", FieldType::String, 50, "Fournisseur", "ART_FOURID",
           Tfournisseur, "FOUR_ID", "FOUR_SOC");
    lookup(Tbus, "Bus_tybu_mod", FieldType::String, 50, "Modèle", "BUS_TYBUID", Ttypebus, "TYBU_ID",
           "TYBU_MOD");
    lookup(Tbus, "bus_pro_nom", FieldType::String, 50, "Propriétaire", "BUS_PRO_ID", Tproprietaire,
           "PRO_ID", "PRO_NOM");
    lookup(Tdetailcommande, "DET_BUS_NUMID", FieldType::String, 15, "", "DET_BUS_ID", Tbus,
           "BUS_ID", "BUS_NUMID");
    lookup(Tdetailcommande, "DET_ART_LIB", FieldType::String, 50, "", "DET_ART_ID", Tarticle,
           "ART_ID", "ART_LIB");
    lookup(Tdetailcommande, "DET_HEA_NUM", FieldType::Integer, 0, "", "DET_HEA_ID", Theader,
           "HEA_ID", "HEA_NUM");
    lookup(Toperation, "op_ent_date", FieldType::Date, 0, "", "OP_ENT_ID", Tentretien, "ENT_ID",
           "ENT_DATE");
    lookup(Toperation, "op_tyop_lib", FieldType::String, 50, "", "OP_TYOP_ID", Ttypeop, "TYOP_ID",
           "TYOP_LIB");
    lookup(Tbusoperation, "bop_tybumod", FieldType::String, 50, "", "BOP_TYBUID", Ttypebus,
           "TYBU_ID", "TYBU_MOD");
    lookup(Tbusoperation, "bop_tyoplib", FieldType::String, 50, "", "BOP_TYOPID", Ttypeop,
           "TYOP_ID", "TYOP_LIB");
    lookup(Tfournisseur, "FOU_C_CP", FieldType::String, 5, "Code Postal", "FOUR_CP_ID", Tcpville,
           "CP_ID", "CP_NUM");
    lookup(Tfournisseur, "FOU_CP_VILLE", FieldType::String, 50, "Ville", "FOUR_CP_ID", Tcpville,
           "CP_ID", "CP_LOC");
    // The owner's postal code and locality, separated by a blank; chosen in
    // a list of the postal codes with their locality, it writes PRO_CP_ID.
    Tproprietaire.addLookupField(
        QStringLiteral("pro_cp_ville"), FieldType::String, 55, QString(),
        LookupDef{QStringLiteral("PRO_CP_ID"), &Tcpville, QStringLiteral("CP_ID"),
                  QStringList{QStringLiteral("CP_NUM"), QStringLiteral("CP_LOC")},
                  QStringLiteral(" ")});

    // Event handlers.
    auto bind = [this](void (Tdata::*m)(TTable&)) {
        return [this, m](TTable& t) { (this->*m)(t); };
    };
    Tanalyse.BeforeInsert = bind(&Tdata::TanalyseBeforeInsert);
    Tanalyse.OnNewRecord = bind(&Tdata::TanalyseNewRecord);
    Tarticle.BeforeInsert = bind(&Tdata::TarticleBeforeInsert);
    Tarticle.OnNewRecord = bind(&Tdata::TarticleNewRecord);
    Tarticle.BeforeDelete = bind(&Tdata::TarticleBeforeDelete);
    Theader.BeforeInsert = bind(&Tdata::TheaderBeforeInsert);
    Theader.OnNewRecord = bind(&Tdata::TheaderNewRecord);
    Theader.BeforeDelete = bind(&Tdata::TheaderBeforeDelete);
    Tbus.BeforeInsert = bind(&Tdata::TbusBeforeInsert);
    Tbus.OnNewRecord = bind(&Tdata::TbusNewRecord);
    Tbus.BeforeDelete = bind(&Tdata::TbusBeforeDelete);
    Ttypeop.BeforeInsert = bind(&Tdata::TtypeopBeforeInsert);
    Ttypeop.OnNewRecord = bind(&Tdata::TtypeopNewRecord);
    Ttypeop.BeforeDelete = bind(&Tdata::TtypeopBeforeDelete);
    Tentretien.BeforeInsert = bind(&Tdata::TentretienBeforeInsert);
    Tentretien.OnNewRecord = bind(&Tdata::TentretienNewRecord);
    Tentretien.BeforeDelete = bind(&Tdata::TentretienBeforeDelete);
    Tproprietaire.BeforeInsert = bind(&Tdata::TproprietaireBeforeInsert);
    Tproprietaire.OnNewRecord = bind(&Tdata::TproprietaireNewRecord);
    Tproprietaire.BeforeDelete = bind(&Tdata::TproprietaireBeforeDelete);
    Ttypebus.BeforeInsert = bind(&Tdata::TtypebusBeforeInsert);
    Ttypebus.OnNewRecord = bind(&Tdata::TtypebusNewRecord);
    Ttypebus.BeforeDelete = bind(&Tdata::TtypebusBeforeDelete);
    Tdetailcommande.BeforeInsert = bind(&Tdata::TdetailcommandeBeforeInsert);
    Tdetailcommande.OnNewRecord = bind(&Tdata::TdetailcommandeNewRecord);
    Tcontrole.BeforeInsert = bind(&Tdata::TcontroleBeforeInsert);
    Tcontrole.OnNewRecord = bind(&Tdata::TcontroleNewRecord);
    Tcpville.BeforeInsert = bind(&Tdata::TcpvilleBeforeInsert);
    Tcpville.OnNewRecord = bind(&Tdata::TcpvilleNewRecord);
    Tcpville.BeforeDelete = bind(&Tdata::TcpvilleBeforeDelete);
    Tfournisseur.BeforeInsert = bind(&Tdata::TfournisseurBeforeInsert);
    Tfournisseur.OnNewRecord = bind(&Tdata::TfournisseurNewRecord);
    Tfournisseur.BeforeDelete = bind(&Tdata::TfournisseurBeforeDelete);
}

Tdata::~Tdata() = default;

const std::vector<TTable*>& Tdata::tables() const {
    return storage_->tablePointers;
}

TTable* Tdata::findTable(const QString& name) const {
    for (auto& t : storage_->tables)
        if (t->name() == name) return t.get();
    return nullptr;
}

TDataSource* Tdata::findDataSource(const QString& name) const {
    for (auto& s : storage_->sources)
        if (s->name() == name) return s.get();
    return nullptr;
}

TField* Tdata::findField(const QString& name) const {
    for (auto& t : storage_->tables) {
        if (!name.startsWith(t->name())) continue;
        for (TField* f : t->fields())
            if (f->name() == name) return f;
    }
    return nullptr;
}

TField& Tdata::field(const QString& name) const {
    TField* f = findField(name);
    if (!f) throw DataError(QStringLiteral("Champ '%1' non trouvé").arg(name));
    return *f;
}

const Conversions& Tdata::conversions() const {
    return storage_->conversions;
}

Boxes& Tdata::boxes() const {
    return storage_->boxes;
}

// ---- Identifier allocation -----------------------------------------------------

void Tdata::AllocateNextId(TTable& DataSet, TField& idField, const QString& tagName) {
    const QString savedTag = DataSet.indexName();
    const bool savedFiltered = DataSet.filtered();
    TDataSource* savedMaster = DataSet.masterSource();
    DataSet.setIndexName(tagName);
    DataSet.setFiltered(false);
    DataSet.setMasterSource(nullptr);
    DataSet.last();
    const qint64 next = idField.asInteger() + 1;
    DataSet.setIndexName(savedTag);
    DataSet.setFiltered(savedFiltered);
    DataSet.setMasterSource(savedMaster);
    constexpr qint64 lo = std::numeric_limits<int32_t>::min();
    constexpr qint64 hi = std::numeric_limits<int32_t>::max();
    if (next < lo || next > hi)
        throw DataError(conversions().rangeMessage(double(next), idField.displayLabel(), double(lo),
                                                   double(hi)));
    NextId = int(next);
}

void Tdata::TanalyseBeforeInsert(TTable&) {
    AllocateNextId(Tanalyse, field("TanalyseANA_ID"), QStringLiteral("IANA_PK"));
}
void Tdata::TanalyseNewRecord(TTable&) {
    field("TanalyseANA_ID").setAsInteger(NextId);
}

void Tdata::TarticleBeforeInsert(TTable&) {
    AllocateNextId(Tarticle, field("TarticleART_ID"), QStringLiteral("IART_PK"));
}
void Tdata::TarticleNewRecord(TTable&) {
    field("TarticleART_ID").setAsInteger(NextId);
}

void Tdata::TheaderBeforeInsert(TTable&) {
    AllocateNextId(Theader, field("TheaderHEA_ID"), QStringLiteral("IHEA_PK"));
}
void Tdata::TheaderNewRecord(TTable&) {
    field("TheaderHEA_ID").setAsInteger(NextId);
}

void Tdata::TbusBeforeInsert(TTable&) {
    AllocateNextId(Tbus, field("TbusBUS_ID"), QStringLiteral("IBUS_PK"));
}
void Tdata::TbusNewRecord(TTable&) {
    field("TbusBUS_ID").setAsInteger(NextId);
}

void Tdata::TtypeopBeforeInsert(TTable&) {
    AllocateNextId(Ttypeop, field("TtypeopTYOP_ID"), QStringLiteral("ITYOP_PK"));
}
void Tdata::TtypeopNewRecord(TTable&) {
    field("TtypeopTYOP_ID").setAsInteger(NextId);
}

void Tdata::TentretienBeforeInsert(TTable&) {
    AllocateNextId(Tentretien, field("TentretienENT_ID"), QStringLiteral("IENT_PK"));
}
void Tdata::TentretienNewRecord(TTable&) {
    field("TentretienENT_ID").setAsInteger(NextId);
}

void Tdata::TproprietaireBeforeInsert(TTable&) {
    AllocateNextId(Tproprietaire, field("TproprietairePRO_ID"), QStringLiteral("IPRO_PK"));
}
void Tdata::TproprietaireNewRecord(TTable&) {
    field("TproprietairePRO_ID").setAsInteger(NextId);
}

void Tdata::TtypebusBeforeInsert(TTable&) {
    AllocateNextId(Ttypebus, field("TtypebusTYBU_ID"), QStringLiteral("ITYBU_PK"));
}
void Tdata::TtypebusNewRecord(TTable&) {
    field("TtypebusTYBU_ID").setAsInteger(NextId);
}

void Tdata::TdetailcommandeBeforeInsert(TTable&) {
    AllocateNextId(Tdetailcommande, field("TdetailcommandeDET_ID"), QStringLiteral("IDET_PK"));
}
void Tdata::TdetailcommandeNewRecord(TTable&) {
    field("TdetailcommandeDET_ID").setAsInteger(NextId);
}

void Tdata::TcontroleBeforeInsert(TTable&) {
    AllocateNextId(Tcontrole, field("TcontroleCONT_ID"), QStringLiteral("ICONT_PK"));
}
void Tdata::TcontroleNewRecord(TTable&) {
    field("TcontroleCONT_ID").setAsInteger(NextId);
}

void Tdata::TcpvilleBeforeInsert(TTable&) {
    AllocateNextId(Tcpville, field("TcpvilleCP_ID"), QStringLiteral("ICP_PK"));
}
void Tdata::TcpvilleNewRecord(TTable&) {
    field("TcpvilleCP_ID").setAsInteger(NextId);
}

void Tdata::TfournisseurBeforeInsert(TTable&) {
    AllocateNextId(Tfournisseur, field("TfournisseurFOUR_ID"), QStringLiteral("IFOUR_PK"));
}
void Tdata::TfournisseurNewRecord(TTable&) {
    field("TfournisseurFOUR_ID").setAsInteger(NextId);
}

// ---- Deletion guards -------------------------------------------------------------

void Tdata::guard(TTable& table, const QString& idField, std::initializer_list<Reference> refs) {
    const QString id = table.fieldByName(idField).asString();
    for (const Reference& ref : refs)
        if (ref.table->locate(QString::fromLatin1(ref.field), id))
            throw DataError(QStringLiteral("Erreur d'integrite"));
    if (boxes().confirm(confirmDeleteQuestion(), ConfirmStyle::NoDefaultNoEscape) != BoxAnswer::Yes)
        throw DataError(QStringLiteral("Vous avez change d'avis"));
}

void Tdata::TbusBeforeDelete(TTable&) {
    guard(Tbus, QStringLiteral("BUS_ID"),
          {{&Tanalyse, "ANA_BUS_ID"},
           {&Tentretien, "ENT_BUS_ID"},
           {&Tkm, "KM_BUS_ID"},
           {&Tcontrole, "CONT_BUSID"},
           {&Tdetailcommande, "DET_BUS_ID"}});
}

void Tdata::TentretienBeforeDelete(TTable&) {
    guard(Tentretien, QStringLiteral("ENT_ID"), {{&Toperation, "OP_ENT_ID"}});
}

void Tdata::TtypeopBeforeDelete(TTable&) {
    guard(Ttypeop, QStringLiteral("TYOP_ID"),
          {{&Tbusoperation, "BOP_TYOPID"}, {&Toperation, "OP_TYOP_ID"}});
}

void Tdata::TheaderBeforeDelete(TTable&) {
    guard(Theader, QStringLiteral("HEA_ID"), {{&Tdetailcommande, "DET_HEA_ID"}});
}

void Tdata::TproprietaireBeforeDelete(TTable&) {
    guard(Tproprietaire, QStringLiteral("PRO_ID"),
          {{&Tbus, "BUS_PRO_ID"}, {&Theader, "HEA_PROIDL"}, {&Theader, "HEA_PROIDF"}});
}

void Tdata::TcpvilleBeforeDelete(TTable&) {
    guard(Tcpville, QStringLiteral("CP_ID"),
          {{&Tproprietaire, "PRO_CP_ID"}, {&Tfournisseur, "FOUR_CP_ID"}});
}

void Tdata::TfournisseurBeforeDelete(TTable&) {
    guard(Tfournisseur, QStringLiteral("FOUR_ID"), {{&Tarticle, "ART_FOURID"}});
}

void Tdata::TarticleBeforeDelete(TTable&) {
    guard(Tarticle, QStringLiteral("ART_ID"), {{&Tdetailcommande, "DET_ART_ID"}});
}

void Tdata::TtypebusBeforeDelete(TTable&) {
    guard(Ttypebus, QStringLiteral("TYBU_ID"),
          {{&Tbusoperation, "BOP_TYBUID"}, {&Tbus, "BUS_TYBUID"}});
}

}  // namespace corvanel
