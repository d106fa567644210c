#include "database/Udata.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <tuple>

#include "database/Schema.h"
#include "database/dbase/Journal.h"

namespace corvanel {

struct Tdata::Storage {
    Storage(dbase::Env& env, const std::string& dataDir, Boxes& b, const Conversions& c)
        : journal(env, dataDir), boxes(b), conversions(c) {
        for (const TableSchema& t : schema()) {
            tables.push_back(std::make_unique<TTable>(t, journal, dataDir, conversions));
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

    dbase::JournalEnv journal;  // every table's files go through it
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
    // Lookup fields: the row of the table the key field refers to whose
    // identifier equals the key, and there the result field.
    auto lookup = [this](TTable& table, const char* name, FieldType type, int size,
                         const char* label, const char* key, QStringList results) {
        const TableSchema* target = referencedTable(table.name().toStdString(), std::string(key));
        if (!target)
            throw DataError(QStringLiteral("%1.%2 ne fait référence à aucune table")
                                .arg(table.name(), QLatin1String(key)));
        table.addLookupField(
            QString::fromUtf8(name), type, size, QString::fromUtf8(label),
            LookupDef{QString::fromUtf8(key), findTable(QString::fromStdString(target->cursor)),
                      QString::fromStdString(target->identifier), std::move(results),
                      QStringLiteral(" ")});
    };
    lookup(Tarticle, "ART_FOUR_SOC", FieldType::String, 50, "Fournisseur", "ART_FOURID",
           {"FOUR_SOC"});
    lookup(Tbus, "Bus_tybu_mod", FieldType::String, 50, "Modèle", "BUS_TYBUID", {"TYBU_MOD"});
    lookup(Tbus, "bus_pro_nom", FieldType::String, 50, "Propriétaire", "BUS_PRO_ID", {"PRO_NOM"});
    lookup(Tdetailcommande, "DET_BUS_NUMID", FieldType::String, 15, "", "DET_BUS_ID",
           {"BUS_NUMID"});
    lookup(Tdetailcommande, "DET_ART_LIB", FieldType::String, 50, "", "DET_ART_ID", {"ART_LIB"});
    lookup(Tdetailcommande, "DET_HEA_NUM", FieldType::Integer, 0, "", "DET_HEA_ID", {"HEA_NUM"});
    // The delivery and invoicing owners of an order, by name.
    lookup(Theader, "hea_pronoml", FieldType::String, 50, "Livraison", "HEA_PROIDL", {"PRO_NOM"});
    lookup(Theader, "hea_pronomf", FieldType::String, 50, "Facturation", "HEA_PROIDF", {"PRO_NOM"});
    lookup(Toperation, "op_ent_date", FieldType::Date, 0, "", "OP_ENT_ID", {"ENT_DATE"});
    lookup(Toperation, "op_tyop_lib", FieldType::String, 50, "", "OP_TYOP_ID", {"TYOP_LIB"});
    lookup(Tbusoperation, "bop_tybumod", FieldType::String, 50, "", "BOP_TYBUID", {"TYBU_MOD"});
    lookup(Tbusoperation, "bop_tyoplib", FieldType::String, 50, "", "BOP_TYOPID", {"TYOP_LIB"});
    lookup(Tfournisseur, "FOU_C_CP", FieldType::String, 5, "Code Postal", "FOUR_CP_ID", {"CP_NUM"});
    lookup(Tfournisseur, "FOU_CP_VILLE", FieldType::String, 50, "Ville", "FOUR_CP_ID", {"CP_LOC"});
    // The owner's postal code and locality, separated by a blank; chosen in
    // a list of the postal codes with their locality, it writes PRO_CP_ID.
    lookup(Tproprietaire, "pro_cp_ville", FieldType::String, 55, "", "PRO_CP_ID",
           {"CP_NUM", "CP_LOC"});
    // The bus of an odometer reading, so that the mileage grid says which
    // bus each row is; shown, never chosen there (calculated, read-only),
    // and never completing a change pending in Tbus (the bus deletion
    // guard moves Tkm while a bus may be in Edit).
    for (const auto& [name, label, result] :
         {std::tuple{"km_bus_numpl", "Numéro de Plaque", "BUS_NUMPL"},
          std::tuple{"km_bus_numid", "Numéro d'identification", "BUS_NUMID"}})
        Tkm.addLookupField(QString::fromUtf8(name), FieldType::String, 15, QString::fromUtf8(label),
                           LookupDef{QStringLiteral("KM_BUS_ID"), &Tbus, QStringLiteral("BUS_ID"),
                                     QStringList{QString::fromUtf8(result)}, QString(),
                                     /*completesLookupTable=*/false},
                           FieldRole::Calculated);

    // Record rules, from the catalogue.
    for (TTable* t : tables()) {
        if (!t->schema().identifier.empty()) {
            t->BeforeInsert = [this](TTable& d) { IdentifierBeforeInsert(d); };
            t->OnNewRecord = [this](TTable& d) { IdentifierNewRecord(d); };
        }
        if (!t->schema().referencedBy.empty())
            t->BeforeDelete = [this](TTable& d) { GuardBeforeDelete(d); };
    }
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

TTable& Tdata::table(const cat::Table& table) const {
    return storage_->table(table.cursor);
}

TDataSource& Tdata::dataSource(const cat::Table& table) const {
    return storage_->source(table.dataSource);
}

TField& Tdata::field(const cat::Field& field) const {
    return table(field.table).fieldByName(field);
}

const Conversions& Tdata::conversions() const {
    return storage_->conversions;
}

Boxes& Tdata::boxes() const {
    return storage_->boxes;
}

dbase::Env& Tdata::env() const {
    return storage_->journal;
}

// ---- Identifier allocation -----------------------------------------------------

TField& Tdata::identifierField(TTable& DataSet) const {
    const std::string& id = DataSet.schema().identifier;
    if (id.empty())
        throw DataError(DataSet.name() + QStringLiteral(": la table n'a pas d'identifiant"));
    return DataSet.fieldByName(QString::fromStdString(id));
}

void Tdata::AllocateNextId(TTable& DataSet, TField& idField, const QString& tagName) {
    const QString savedTag = DataSet.indexName();
    const bool savedFiltered = DataSet.filtered();
    TDataSource* savedMaster = DataSet.masterSource();
    // Each step is put back even when another one fails; the first failure
    // is kept for the caller.
    auto restore = [&]() -> std::exception_ptr {
        std::exception_ptr failure;
        const std::function<void()> steps[] = {[&] { DataSet.setIndexName(savedTag); },
                                               [&] { DataSet.setFiltered(savedFiltered); },
                                               [&] { DataSet.setMasterSource(savedMaster); }};
        for (const auto& step : steps) {
            try {
                step();
            } catch (...) {
                if (!failure) failure = std::current_exception();
            }
        }
        return failure;
    };
    qint64 next = 0;
    try {
        DataSet.setIndexName(tagName);
        DataSet.setFiltered(false);
        DataSet.setMasterSource(nullptr);
        DataSet.last();
        next = idField.asInteger() + 1;
    } catch (...) {
        restore();  // what failed first is what the caller hears of
        throw;
    }
    if (std::exception_ptr failure = restore()) std::rethrow_exception(failure);
    constexpr qint64 lo = std::numeric_limits<int32_t>::min();
    constexpr qint64 hi = std::numeric_limits<int32_t>::max();
    if (next < lo || next > hi)
        throw DataError(conversions().rangeMessage(double(next), idField.displayLabel(), double(lo),
                                                   double(hi)));
    NextId = int(next);
}

void Tdata::IdentifierBeforeInsert(TTable& DataSet) {
    AllocateNextId(DataSet, identifierField(DataSet),
                   QString::fromStdString(DataSet.schema().tag.name));
}

void Tdata::IdentifierNewRecord(TTable& DataSet) {
    identifierField(DataSet).setAsInteger(NextId);
}

// ---- References ------------------------------------------------------------------

const ReferenceSchema* Tdata::findReferrer(TTable& DataSet, const QVariant& id, Search search) {
    if (!id.isValid() || id.isNull() || id.toString().isEmpty()) return nullptr;
    for (const ReferenceSchema& ref : DataSet.schema().referencedBy) {
        TTable* table = findTable(QString::fromStdString(ref.cursor));
        const QString field = QString::fromStdString(ref.field);
        if (search == Search::Locate ? table->locate(field, id) : table->holds(field, id))
            return &ref;
    }
    return nullptr;
}

// ---- Deletion guards -------------------------------------------------------------

void Tdata::GuardBeforeDelete(TTable& DataSet) {
    const QString id = identifierField(DataSet).asString();
    if (findReferrer(DataSet, id, Search::Locate))
        throw DataError(QStringLiteral("Erreur d'integrite"));
    if (quietDeletions_ == 0 &&
        boxes().confirm(confirmDeleteQuestion(), ConfirmStyle::NoDefaultNoEscape) != BoxAnswer::Yes)
        throw DataError(QStringLiteral("Vous avez change d'avis"));
}

// ---- The bus identifier ----------------------------------------------------------

QString Tdata::busIdentifierProblem(const QVariant& shownId) {
    TTable& bus = Tbus;
    const DataSetState state = bus.state();
    if (state == DataSetState::Browse || state == DataSetState::Inactive) return {};
    if (state == DataSetState::Insert && !bus.modified()) return {};

    TField& idField = identifierField(bus);
    const QVariant id = idField.value();
    if (!id.isValid()) return QStringLiteral("L'identifiant du bus doit être rempli");

    const double value = id.toDouble();
    const QString text = idField.asString();
    const int current = bus.currentRow();
    for (int row = 0, n = bus.rowCount(); row < n; ++row) {
        if (row == current || bus.isPendingRow(row)) continue;
        const QVariant other = idField.valueAt(row);
        if (other.isValid() && other.toDouble() == value)
            return QStringLiteral("L'identifiant %1 est déjà celui d'un autre bus").arg(text);
    }

    if (state == DataSetState::Edit && shownId.isValid() && shownId.toDouble() != value &&
        findReferrer(bus, QVariant(shownId.toDouble()), Search::Holds))
        return QStringLiteral(
                   "L'identifiant du bus %1 ne peut pas être changé : d'autres tables s'y "
                   "rapportent")
            .arg(conversions().formatNumber(shownId.toDouble()));
    return {};
}

}  // namespace corvanel
