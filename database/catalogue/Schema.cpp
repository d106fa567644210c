#include "database/catalogue/Schema.h"

#include <stdexcept>

namespace corvanel {

FieldType fieldTypeOf(FieldKind kind) {
    switch (kind) {
        case FieldKind::Float:
            return FieldType::Float;
        case FieldKind::SmallInt:
            return FieldType::SmallInt;
        case FieldKind::String:
            return FieldType::String;
        case FieldKind::Memo:
            return FieldType::Memo;
        case FieldKind::Date:
            return FieldType::Date;
        case FieldKind::Boolean:
            return FieldType::Boolean;
    }
    return FieldType::String;
}

namespace {

// Storage formats. Identifiers and references are whole numbers that fit a
// signed 32-bit integer; the postal-code identifier a signed 16-bit one.
FieldSchema id(const cat::Field& f, const char* label) {
    return {{f.name, 'N', 11, 0}, FieldKind::Float, label};
}
FieldSchema num(const cat::Field& f, const char* label) {
    return {{f.name, 'N', 19, 4}, FieldKind::Float, label};
}
FieldSchema smallint(const cat::Field& f, const char* label) {
    return {{f.name, 'N', 6, 0}, FieldKind::SmallInt, label};
}
FieldSchema str(const cat::Field& f, int width, const char* label) {
    return {{f.name, 'C', static_cast<uint8_t>(width), 0}, FieldKind::String, label};
}
FieldSchema date(const cat::Field& f, const char* label) {
    return {{f.name, 'D', 8, 0}, FieldKind::Date, label};
}
FieldSchema boolean(const cat::Field& f, const char* label) {
    return {{f.name, 'L', 1, 0}, FieldKind::Boolean, label};
}
FieldSchema memo(const cat::Field& f, const char* label) {
    return {{f.name, 'M', 10, 0}, FieldKind::Memo, label};
}

TableSchema table(const cat::Table& t, const char* fileName, const char* indexFile, TagSchema tag,
                  const char* identifier, std::vector<FieldSchema> fields) {
    TableSchema s;
    s.cursor = t.cursor;
    s.dataSource = t.dataSource;
    s.fileName = fileName;
    s.indexFile = indexFile;
    s.tag = std::move(tag);
    s.identifier = identifier;
    s.fields = std::move(fields);
    return s;
}
// A table with an identifier, opened on the tag that orders it by the
// identifier, ascending.
TableSchema identified(const cat::Table& t, const char* fileName, const char* indexFile,
                       const cat::Tag& tag, const cat::Field& identifier,
                       std::vector<FieldSchema> fields) {
    return table(t, fileName, indexFile, {tag.name, identifier.name}, identifier.name,
                 std::move(fields));
}
// A table without an identifier, opened on a tag of the given key.
TableSchema keyed(const cat::Table& t, const char* fileName, const char* indexFile,
                  const cat::Tag& tag, const char* expression, std::vector<FieldSchema> fields) {
    return table(t, fileName, indexFile, {tag.name, expression}, "", std::move(fields));
}

std::vector<TableSchema> tables() {
    using namespace cat;
    std::vector<TableSchema> t;
    t.push_back(identified(
        analyse::table, "t_analyse.DBF", "t_analyse.MDX", analyse::IANA_PK, analyse::ANA_ID,
        {id(analyse::ANA_ID, "Identifiant"), date(analyse::ANA_DATEEN, "Date d'envoi"),
         date(analyse::ANA_DATERE, "ANDate de resultat"), str(analyse::ANA_RESULT, 10, "Resultat"),
         id(analyse::ANA_BUS_ID, "Identifiant Bus")}));
    t.push_back(identified(
        article::table, "t_article.DBF", "t_article.MDX", article::IART_PK, article::ART_ID,
        {id(article::ART_ID, "Identifiant"), str(article::ART_NUMFOU, 50, "Numéro de fournisseurs"),
         str(article::ART_REF, 50, "Reference"), str(article::ART_DES, 50, "Description"),
         num(article::ART_PXUNI, "Prix unitaire"),
         id(article::ART_FOURID, "Identifiant Fournisseur"),
         str(article::ART_LIB, 50, "Libelle")}));
    t.push_back(
        identified(header::table, "t_header.DBF", "t_header.MDX", header::IHEA_PK, header::HEA_ID,
                   {id(header::HEA_ID, "Identifiant"), num(header::HEA_NUM, "Numéro"),
                    date(header::HEA_DATE, "Date"), memo(header::HEA_REM, "Remarques"),
                    str(header::HEA_COM, 30, "Commentaires"), boolean(header::HEA_LIV, "Livre"),
                    id(header::HEA_PROIDL, "Livraison"), id(header::HEA_PROIDF, "Facturation")}));
    t.push_back(
        identified(bus::table, "t_bus.DBF", "t_bus.MDX", bus::IBUS_PK, bus::BUS_ID,
                   {id(bus::BUS_ID, "Identifiant Bus"), str(bus::BUS_NUMPL, 10, "Numéro de Plaque"),
                    date(bus::BUS_DTMES, "Date de Mise en Service"),
                    str(bus::BUS_NUMCHA, 15, "Numéro de Chassis"),
                    str(bus::BUS_NUMID, 15, "Numéro d'identification"),
                    id(bus::BUS_TYBUID, "Type de bus Identifiant"),
                    id(bus::BUS_PRO_ID, "Identifiant Proprietaire")}));
    t.push_back(identified(typeop::table, "t_type_operation.DBF", "t_type_operation.MDX",
                           typeop::ITYOP_PK, typeop::TYOP_ID,
                           {id(typeop::TYOP_ID, "Identifiant Type d'operation"),
                            str(typeop::TYOP_LIB, 50, "Libelle type d'operation"),
                            num(typeop::TYOP_KIL, "Kilometre")}));
    t.push_back(identified(
        entretien::table, "t_entretien.DBF", "t_entretien.MDX", entretien::IENT_PK,
        entretien::ENT_ID,
        {id(entretien::ENT_ID, "Identifiant entretien"), memo(entretien::ENT_COM, "Commentaire"),
         num(entretien::ENT_KMREEL, "Kilometrage Reel"),
         date(entretien::ENT_DATE, "Date d'entretien"),
         id(entretien::ENT_BUS_ID, "Identifiant Bus")}));
    // Newest day first, then by bus: the key turns the date into a number
    // that decreases as the date increases.
    t.push_back(keyed(km::table, "t_km.DBF", "t_km.MDX", km::IKM_PK,
                      "STR(99999999-VAL(DTOS(KM_DATE)),8)+STR(KM_BUS_ID,11)",
                      {num(km::KM_KM, "Kilometre"), date(km::KM_DATE, "Date"),
                       id(km::KM_BUS_ID, "Identifiant Bus")}));
    t.push_back(
        identified(proprietaire::table, "t_proprietaire.DBF", "t_proprietaire.MDX",
                   proprietaire::IPRO_PK, proprietaire::PRO_ID,
                   {id(proprietaire::PRO_ID, "Identifiant Proprietaire"),
                    str(proprietaire::PRO_NOM, 50, "Nom"), str(proprietaire::PRO_RUE, 50, "Rue"),
                    str(proprietaire::PRO_NUM, 10, "Numero"),
                    id(proprietaire::PRO_CP_ID, "Identifiant Code Postal")}));
    t.push_back(identified(typebus::table, "t_type_bus.DBF", "t_type_bus.MDX", typebus::ITYBU_PK,
                           typebus::TYBU_ID,
                           {id(typebus::TYBU_ID, "Identifiant Type de bus"),
                            str(typebus::TYBU_MOD, 50, "Modele Type de bus")}));
    t.push_back(identified(
        detailcommande::table, "t_detail_commande.DBF", "", detailcommande::IDET_PK,
        detailcommande::DET_ID,
        {id(detailcommande::DET_ID, "Identifiant"), num(detailcommande::DET_QTT, "Quantité"),
         boolean(detailcommande::DET_LIV, "Livre"),
         id(detailcommande::DET_BUS_ID, "Identifiant Bus"),
         id(detailcommande::DET_HEA_ID, "Identifiant Header"),
         id(detailcommande::DET_ART_ID, "Identifiant Article")}));
    t.push_back(keyed(operation::table, "t_operation.dbf", "t_operation.MDX", operation::IOP_PK,
                      operation::OP_ENT_ID.name,
                      {id(operation::OP_ENT_ID, "Entretien Identifiant"),
                       id(operation::OP_TYOP_ID, "Type operation identifiant"),
                       str(operation::OP_COM, 100, "Commentaire")}));
    t.push_back(keyed(busoperation::table, "t_bus_operation.dbf", "t_bus_operation.MDX",
                      busoperation::IBOP_FKB, "STR(BOP_TYBUID,11)+STR(BOP_TYOPID,11)",
                      {id(busoperation::BOP_TYBUID, "Type Bus identifiant"),
                       id(busoperation::BOP_TYOPID, "Type d'operation identifiant")}));
    t.push_back(identified(
        controle::table, "t_controle.DBF", "t_controle.MDX", controle::ICONT_PK, controle::CONT_ID,
        {id(controle::CONT_ID, "Identifiant Controle"), date(controle::CONT_DTRE, "Date reele"),
         date(controle::CONT_DTLI, "date "), str(controle::CONT_RESU, 10, "Resultat"),
         id(controle::CONT_BUSID, "Bus identifiant")}));
    t.push_back(identified(
        cpville::table, "T_cpville.DBF", "T_cpville.MDX", cpville::ICP_PK, cpville::CP_ID,
        {smallint(cpville::CP_ID, "Identifiant"), str(cpville::CP_NUM, 4, "Code Postal"),
         str(cpville::CP_LOC, 50, "Localite")}));
    t.push_back(identified(
        fournisseur::table, "t_fournisseur.dbf", "t_fournisseur.MDX", fournisseur::IFOUR_PK,
        fournisseur::FOUR_ID,
        {id(fournisseur::FOUR_ID, "Identifiant Fournisseur"),
         str(fournisseur::FOUR_SOC, 50, "Societe"), str(fournisseur::FOUR_RUE, 50, "Rue"),
         str(fournisseur::FOUR_NUM, 6, "Numéro"), str(fournisseur::FOUR_PRE, 50, "Representant"),
         id(fournisseur::FOUR_CP_ID, "Identifiant Code Postal")}));
    t.push_back(keyed(tempo::table, "t_tempo.DBF", "", tempo::ITEMPO_PK, tempo::TEMPO_ID.name,
                      {id(tempo::TEMPO_ID, "Identifiant"), str(tempo::TEMPO_LIB, 50, "Libelle"),
                       boolean(tempo::TEMPO_COC, "Coche")}));
    return t;
}

TableSchema& tableOf(std::vector<TableSchema>& tables, const cat::Table& handle) {
    for (TableSchema& table : tables)
        if (table.cursor == handle.cursor) return table;
    throw std::logic_error(std::string("catalogue: no table ") + handle.cursor);
}

const FieldSchema& fieldOf(std::vector<TableSchema>& tables, const cat::Field& handle) {
    for (const FieldSchema& f : tableOf(tables, handle.table).fields)
        if (f.storage.name == handle.name) return f;
    throw std::logic_error(std::string("catalogue: no field ") + handle.name);
}

// Cross-references: for each table referred to, the fields holding its
// identifiers, in the order its deletion guard searches them. (TEMPO_ID
// holds a copy of an operation type's identifier, rebuilt with the
// checklist: not a reference.)
void references(std::vector<TableSchema>& t) {
    using namespace cat;
    auto refer = [&t](const cat::Table& table, std::initializer_list<cat::Field> by) {
        for (const cat::Field& f : by)
            tableOf(t, table).referencedBy.push_back({f.table.cursor, f.name});
    };
    refer(bus::table, {analyse::ANA_BUS_ID, entretien::ENT_BUS_ID, km::KM_BUS_ID,
                       controle::CONT_BUSID, detailcommande::DET_BUS_ID});
    refer(entretien::table, {operation::OP_ENT_ID});
    refer(typeop::table, {busoperation::BOP_TYOPID, operation::OP_TYOP_ID});
    refer(header::table, {detailcommande::DET_HEA_ID});
    refer(proprietaire::table, {bus::BUS_PRO_ID, header::HEA_PROIDL, header::HEA_PROIDF});
    refer(cpville::table, {proprietaire::PRO_CP_ID, fournisseur::FOUR_CP_ID});
    refer(fournisseur::table, {article::ART_FOURID});
    refer(article::table, {detailcommande::DET_ART_ID});
    refer(typebus::table, {busoperation::BOP_TYBUID, bus::BUS_TYBUID});
}

// Lookup and calculated fields, each on a referring field of its table. A
// text result gives the field its type and width; the width of several is
// theirs and the blanks between them.
void lookups(std::vector<TableSchema>& t) {
    using namespace cat;
    struct Shown {
        FieldType type;
        int size;
    };
    auto shown = [&t](std::initializer_list<cat::Field> results) {
        Shown s{FieldType::String, -1};
        for (const cat::Field& r : results) {
            const FieldSchema& f = fieldOf(t, r);
            if (f.kind != FieldKind::String) return Shown{fieldTypeOf(f.kind), 0};
            s.size += 1 + f.storage.length;
        }
        return s;
    };
    auto add = [&t](const cat::Field& f, Shown s, const char* label, const cat::Field& key,
                    std::initializer_list<cat::Field> results, bool calculated = false) {
        LookupSchema l{f.name, s.type, s.size, label, key.name, {}, calculated};
        for (const cat::Field& r : results) l.results.push_back(r.name);
        tableOf(t, f.table).lookups.push_back(std::move(l));
    };
    auto lookup = [&](const cat::Field& f, const char* label, const cat::Field& key,
                      std::initializer_list<cat::Field> results) {
        add(f, shown(results), label, key, results);
    };

    lookup(article::ART_FOUR_SOC, "Fournisseur", article::ART_FOURID, {fournisseur::FOUR_SOC});
    lookup(bus::Bus_tybu_mod, "Modèle", bus::BUS_TYBUID, {typebus::TYBU_MOD});
    lookup(bus::bus_pro_nom, "Propriétaire", bus::BUS_PRO_ID, {proprietaire::PRO_NOM});
    lookup(detailcommande::DET_BUS_NUMID, "", detailcommande::DET_BUS_ID, {bus::BUS_NUMID});
    lookup(detailcommande::DET_ART_LIB, "", detailcommande::DET_ART_ID, {article::ART_LIB});
    // An order's number, a whole one, shown as such.
    add(detailcommande::DET_HEA_NUM, {FieldType::Integer, 0}, "", detailcommande::DET_HEA_ID,
        {header::HEA_NUM});
    // The delivery and invoicing owners of an order, by name.
    lookup(header::hea_pronoml, "Livraison", header::HEA_PROIDL, {proprietaire::PRO_NOM});
    lookup(header::hea_pronomf, "Facturation", header::HEA_PROIDF, {proprietaire::PRO_NOM});
    lookup(operation::op_ent_date, "", operation::OP_ENT_ID, {entretien::ENT_DATE});
    lookup(operation::op_tyop_lib, "", operation::OP_TYOP_ID, {typeop::TYOP_LIB});
    lookup(busoperation::bop_tybumod, "", busoperation::BOP_TYBUID, {typebus::TYBU_MOD});
    lookup(busoperation::bop_tyoplib, "", busoperation::BOP_TYOPID, {typeop::TYOP_LIB});
    // Declared five characters wide, one more than the CP_NUM it shows, as
    // the supplier's postal code has always been declared: kept rather than
    // derived, since nothing is cut or padded to it (the supplier card
    // lists it in a combo box and no grid shows it).
    add(fournisseur::FOU_C_CP, {FieldType::String, 5}, "Code Postal", fournisseur::FOUR_CP_ID,
        {cpville::CP_NUM});
    lookup(fournisseur::FOU_CP_VILLE, "Ville", fournisseur::FOUR_CP_ID, {cpville::CP_LOC});
    // The owner's postal code and locality, separated by a blank; chosen in
    // a list of the postal codes with their locality, it writes PRO_CP_ID.
    lookup(proprietaire::pro_cp_ville, "", proprietaire::PRO_CP_ID,
           {cpville::CP_NUM, cpville::CP_LOC});
    // The bus of an odometer reading, so that the mileage grid says which
    // bus each row is; shown, never chosen there (calculated), and never
    // completing a change pending in Tbus (the bus deletion guard moves Tkm
    // while a bus may be in Edit). The plate's column is as wide as the
    // identification number's beside it (15, where BUS_NUMPL holds 10): the
    // grid sizes its columns from these widths, and narrowing it would
    // change the grid the users know.
    add(km::km_bus_numpl, {FieldType::String, 15}, "Numéro de Plaque", km::KM_BUS_ID,
        {bus::BUS_NUMPL}, true);
    add(km::km_bus_numid, shown({bus::BUS_NUMID}), "Numéro d'identification", km::KM_BUS_ID,
        {bus::BUS_NUMID}, true);
}

std::vector<TableSchema> build() {
    std::vector<TableSchema> t = tables();
    references(t);
    lookups(t);
    return t;
}

std::string stem(const std::string& file) {
    return file.substr(0, file.find_last_of('.'));
}

}  // namespace

bool TableSchema::hasMemo() const {
    for (const auto& f : fields)
        if (f.kind == FieldKind::Memo) return true;
    return false;
}

std::string TableSchema::memoFileName() const {
    return stem(fileName) + ".DBT";
}
std::string TableSchema::mdxFileName() const {
    return stem(fileName) + ".MDX";
}

const std::vector<TableSchema>& schema() {
    static const std::vector<TableSchema> tables = build();
    return tables;
}

const TableSchema* findTable(const std::string& cursor) {
    for (const auto& t : schema())
        if (t.cursor == cursor) return &t;
    return nullptr;
}

const TableSchema& tableSchema(const cat::Table& table) {
    return *findTable(table.cursor);
}

const FieldSchema* storedField(const cat::Field& field) {
    const TableSchema* t = findTable(field.table.cursor);
    if (t)
        for (const FieldSchema& f : t->fields)
            if (f.storage.name == field.name) return &f;
    return nullptr;
}

const TableSchema* referencedTable(const std::string& cursor, const std::string& field) {
    for (const auto& t : schema())
        for (const ReferenceSchema& r : t.referencedBy)
            if (r.cursor == cursor && r.field == field) return &t;
    return nullptr;
}

}  // namespace corvanel
