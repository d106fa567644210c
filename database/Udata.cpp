/*
 * Builds the data module: one TTable and one TDataSource per described table, in schema order.
 * They sit either over the data folder through a rollback journal or over a store the caller
 * supplies. The constructor then adds each table's lookup and calculated fields and its record
 * rules from the schema. Tables with an identifier get it allocated on insert:
 * IdentifierBeforeInsert leaves the next value in NextId, and IdentifierNewRecord writes it into
 * the new record. Tables that other fields refer to get a deletion guard. busIdentifierProblem
 * checks an edited bus identifier against the other rows and against the referring tables.
 */
#include "database/Udata.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <limits>

#include "database/catalogue/Schema.h"
#include "database/dbase/Journal.h"
#include "database/store/FolderTables.h"
#include "database/store/RowConflict.h"

namespace corvanel {

// The first constructor owns the journal and the folder and stores through them. The second
// borrows the caller's store, leaving journal and folder null.
struct Tdata::Storage {
    // The data folder through its rollback journal.
    Storage(dbase::Env& env, const std::string& dataDir, Boxes& b, const Conversions& c)
        : journal(std::make_unique<dbase::JournalEnv>(env, dataDir)),
          folder(std::make_unique<FolderTables>(*journal, dataDir)),
          store(*folder),
          boxes(b),
          conversions(c) {
        makeTables();
    }
    Storage(TableStore& s, Boxes& b, const Conversions& c) : store(s), boxes(b), conversions(c) {
        makeTables();
    }
    // tables, sources and tablePointers stay parallel in schema order. Each data source takes its
    // name from the schema and is bound to the table just made.
    void makeTables() {
        for (const TableSchema& t : schema()) {
            tables.push_back(std::make_unique<TTable>(t, store, conversions));
            sources.push_back(std::make_unique<TDataSource>(QString::fromStdString(t.dataSource),
                                                            tables.back().get()));
            tablePointers.push_back(tables.back().get());
        }
    }
    ~Storage() {
        sources.clear();  // unbound before their tables go
    }

    // Linear search by name. An unknown name throws DataError, so construction fails when the
    // catalogue names a table that is not in the schema.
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

    // journal and folder are declared before store, so both exist when store is bound to *folder.
    std::unique_ptr<dbase::JournalEnv> journal;  // the folder's files go through it
    std::unique_ptr<FolderTables> folder;
    TableStore& store;
    Boxes& boxes;
    // Held by value, so a copy of the caller's conversions is kept.
    Conversions conversions;
    std::vector<std::unique_ptr<TTable>> tables;
    std::vector<std::unique_ptr<TDataSource>> sources;
    std::vector<TTable*> tablePointers;
};

Tdata::Tdata(dbase::Env& env, const std::string& dataDir, Boxes& boxes,
             const Conversions& conversions)
    : Tdata(std::make_unique<Storage>(env, dataDir, boxes, conversions)) {}

Tdata::Tdata(TableStore& store, Boxes& boxes, const Conversions& conversions)
    : Tdata(std::make_unique<Storage>(store, boxes, conversions)) {}

// Every table and data source reference is resolved by name through storage_, which this list
// initializes first. Any name missing from storage throws DataError here.
Tdata::Tdata(std::unique_ptr<Storage> storage)
    : storage_(std::move(storage)),
      Tanalyse(table(cat::analyse::table)),
      Tarticle(table(cat::article::table)),
      Theader(table(cat::header::table)),
      Tbus(table(cat::bus::table)),
      Ttypeop(table(cat::typeop::table)),
      Tentretien(table(cat::entretien::table)),
      Tkm(table(cat::km::table)),
      Tproprietaire(table(cat::proprietaire::table)),
      Ttypebus(table(cat::typebus::table)),
      Tdetailcommande(table(cat::detailcommande::table)),
      Toperation(table(cat::operation::table)),
      Tbusoperation(table(cat::busoperation::table)),
      Tcontrole(table(cat::controle::table)),
      Tcpville(table(cat::cpville::table)),
      Tfournisseur(table(cat::fournisseur::table)),
      Ttempo(table(cat::tempo::table)),
      Danalyse(dataSource(cat::analyse::table)),
      Darticle(dataSource(cat::article::table)),
      Dheader(dataSource(cat::header::table)),
      Dbus(dataSource(cat::bus::table)),
      Dtypeop(dataSource(cat::typeop::table)),
      Dentretien(dataSource(cat::entretien::table)),
      Dkm(dataSource(cat::km::table)),
      Dproprietaire(dataSource(cat::proprietaire::table)),
      Dtypebus(dataSource(cat::typebus::table)),
      Ddetailcommande(dataSource(cat::detailcommande::table)),
      Doperation(dataSource(cat::operation::table)),
      Dbusoperation(dataSource(cat::busoperation::table)),
      Dcontrole(dataSource(cat::controle::table)),
      Dcpville(dataSource(cat::cpville::table)),
      Dfournisseur(dataSource(cat::fournisseur::table)),
      Dtempo(dataSource(cat::tempo::table)) {
    // Lookup and calculated fields, from the catalogue: each finds the row
    // of the table its key field refers to whose identifier equals the key.
    for (TTable* t : tables()) {
        // The key must be a field listed in some table's referencedBy, or construction stops with
        // a DataError. For example, a Tbus lookup keyed on BUS_TYBUID resolves to Ttypebus and its
        // TYBU_ID.
        for (const LookupSchema& l : t->schema().lookups) {
            const TableSchema* target = referencedTable(t->schema().cursor, l.key);
            if (!target)
                throw DataError(QStringLiteral("%1.%2 ne fait référence à aucune table")
                                    .arg(t->name(), QString::fromStdString(l.key)));
            QStringList results;
            for (const std::string& r : l.results) results << QString::fromStdString(r);
            // Plain lookups are flagged to complete the lookup table, while calculated fields are
            // not. Both kinds read the result fields from the target row whose identifier equals
            // the key.
            t->addLookupField(
                QString::fromStdString(l.name), l.type, l.size, QString::fromStdString(l.label),
                LookupDef{QString::fromStdString(l.key),
                          findTable(QString::fromStdString(target->cursor)),
                          QString::fromStdString(target->identifier), std::move(results),
                          l.calculated ? QString() : QStringLiteral(" "),
                          /*completesLookupTable=*/!l.calculated},
                l.calculated ? FieldRole::Calculated : FieldRole::Lookup);
        }
    }

    // Record rules, from the catalogue.
    for (TTable* t : tables()) {
        // The four tables with no identifier get no allocation rules. On those, identifierField
        // would throw.
        if (!t->schema().identifier.empty()) {
            t->BeforeInsert = [this](TTable& d) { IdentifierBeforeInsert(d); };
            t->OnNewRecord = [this](TTable& d) { IdentifierNewRecord(d); };
        }
        // Only tables named in some refer() call get a guard. The others delete with no check and
        // no confirmation.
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
        // Only tables whose name begins the requested name are searched, and the first matching
        // field in schema order wins.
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

TableStore& Tdata::store() const {
    return storage_->store;
}

// ---- Identifier allocation -----------------------------------------------------

TField& Tdata::identifierField(TTable& DataSet) const {
    // A table without an identifier throws here rather than returning some other field.
    const std::string& id = DataSet.schema().identifier;
    if (id.empty())
        throw DataError(DataSet.name() + QStringLiteral(": la table n'a pas d'identifiant"));
    return DataSet.fieldByName(QString::fromStdString(id));
}

// Moves to the last record under the identifier's tag, unfiltered and detached from any master,
// and reads nextId there. It then puts the tag, the filter and the master back. The value must fit
// a signed 32-bit integer before it goes into NextId.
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
    // When allocation fails, restore still runs, but its own failure is dropped and the allocation
    // error is rethrown. When only restoring fails, its first failure is thrown, and NextId is
    // left unchanged.
    qint64 next = 0;
    try {
        DataSet.setIndexName(tagName);
        DataSet.setFiltered(false);
        DataSet.setMasterSource(nullptr);
        DataSet.last();
        next = DataSet.nextId();
    } catch (...) {
        restore();  // what failed first is what the caller hears of
        throw;
    }
    if (std::exception_ptr failure = restore()) std::rethrow_exception(failure);
    constexpr qint64 lo = std::numeric_limits<int32_t>::min();
    constexpr qint64 hi = std::numeric_limits<int32_t>::max();
    // For example, a last identifier of 2147483647 gives a next of 2147483648, which is above hi,
    // so the insert is refused with the range message naming the identifier's label.
    if (next < lo || next > hi)
        throw DataError(conversions().rangeMessage(double(next), idField.displayLabel(), double(lo),
                                                   double(hi)));
    // NextId is shared by all tables, so no other allocation may run between one insert's
    // BeforeInsert and its NewRecord.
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
    // An invalid, null or empty-text identifier can have no referrer and gives nullptr. Otherwise
    // the referring fields are searched in referencedBy order, and the first one holding the
    // identifier is returned.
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
    // The identifier is passed as text. An empty text therefore finds no referrer, and the
    // deletion goes straight on to confirmation.
    const QString id = identifierField(DataSet).asString();
    if (findReferrer(DataSet, id, Search::Locate))
        throw DataError(QString::fromLatin1(kIntegrityError));
    // The question is asked only when quietDeletions_ is 0. Any answer other than Yes refuses the
    // deletion by throwing.
    if (quietDeletions_ == 0 &&
        boxes().confirm(confirmDeleteQuestion(), ConfirmStyle::NoDefaultNoEscape) != BoxAnswer::Yes)
        throw DataError(QStringLiteral("Vous avez change d'avis"));
}

// ---- The bus identifier ----------------------------------------------------------

QString Tdata::busIdentifierProblem(const QVariant& shownId) {
    // Returns an empty text when nothing is wrong. Otherwise it returns the French message that
    // explains the problem.
    TTable& bus = Tbus;
    const DataSetState state = bus.state();
    if (state == DataSetState::Browse || state == DataSetState::Inactive) return {};
    // An insert not yet modified has nothing typed to check.
    if (state == DataSetState::Insert && !bus.modified()) return {};

    TField& idField = identifierField(bus);
    const QVariant id = idField.value();
    if (!id.isValid()) return QStringLiteral("L'identifiant du bus doit être rempli");

    const double value = id.toDouble();
    const QString text = idField.asString();
    const int current = bus.currentRow();
    // Compares as numbers against every stored row other than the current and pending ones. For
    // example, typing 12 when row 5 holds 12.0 gives the duplicate message.
    for (int row = 0, n = bus.rowCount(); row < n; ++row) {
        if (row == current || bus.isPendingRow(row)) continue;
        const QVariant other = idField.valueAt(row);
        if (other.isValid() && other.toDouble() == value)
            return QStringLiteral("L'identifiant %1 est déjà celui d'un autre bus").arg(text);
    }

    // Only when editing: if the identifier shown before the edit differs from the new value and
    // any referring table still holds the old one, the change is refused. For example, a bus shown
    // as 7 and edited to 8, with Tkm rows holding 7, is refused with 7 in the message.
    if (state == DataSetState::Edit && shownId.isValid() && shownId.toDouble() != value &&
        findReferrer(bus, QVariant(shownId.toDouble()), Search::Holds))
        return QStringLiteral(
                   "L'identifiant du bus %1 ne peut pas être changé : d'autres tables s'y "
                   "rapportent")
            .arg(conversions().formatNumber(shownId.toDouble()));
    return {};
}

}  // namespace corvanel
