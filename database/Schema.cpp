/*
 * Builds, on first use, the fixed description of the sixteen tables and answers lookups in it.
 * build() lists each table with its files, opening tag, identifier and fields. Small helpers fix
 * the dBase storage format of each kind of field. It then attaches to each table that is referred
 * to the list of fields that hold its identifiers. schema() keeps the result for the whole run,
 * and the finders search it linearly by exact cursor name.
 */
#include "database/Schema.h"

namespace corvanel {

namespace {

// Storage formats. Identifiers and references are whole numbers that fit a
// signed 32-bit integer; the postal-code identifier a signed 16-bit one.
FieldSchema id(const char* name, const char* label) {
    // Eleven characters with no decimals hold a sign and ten digits, which is enough for
    // -2147483648. The application reads these values as Float.
    return {{name, 'N', 11, 0}, FieldKind::Float, label};
}
FieldSchema num(const char* name, const char* label) {
    // Nineteen characters in all, counting sign and point, with four of them after the decimal
    // point.
    return {{name, 'N', 19, 4}, FieldKind::Float, label};
}
FieldSchema smallint(const char* name, const char* label) {
    // Six characters hold a sign and five digits, which is enough for -32768.
    return {{name, 'N', 6, 0}, FieldKind::SmallInt, label};
}
FieldSchema str(const char* name, int width, const char* label) {
    // The width is cast to uint8_t, so it must lie between 0 and 255. The widths used here go up
    // to 100.
    return {{name, 'C', static_cast<uint8_t>(width), 0}, FieldKind::String, label};
}
FieldSchema date(const char* name, const char* label) {
    // Eight characters, in the dBase YYYYMMDD form.
    return {{name, 'D', 8, 0}, FieldKind::Date, label};
}
FieldSchema boolean(const char* name, const char* label) {
    // The dBase logical type uses a single character.
    return {{name, 'L', 1, 0}, FieldKind::Boolean, label};
}
FieldSchema memo(const char* name, const char* label) {
    // The ten characters hold the block number of the text in the table's .DBT memo file.
    return {{name, 'M', 10, 0}, FieldKind::Memo, label};
}

// A tag ordering its table by the identifier, ascending.
TagSchema pk(const char* name, const char* field) {
    // Every table opened this way reads in ascending identifier order. Identifier allocation uses
    // this same tag.
    return {name, field, false};
}

std::vector<TableSchema> build() {
    std::vector<TableSchema> t;
    // Each entry gives, in order, the cursor, the data source, the table file, the index file, the
    // opening tag, the identifier field and the stored fields.
    t.push_back({"Tanalyse",
                 "Danalyse",
                 "t_analyse.DBF",
                 "t_analyse.MDX",
                 pk("IANA_PK", "ANA_ID"),
                 "ANA_ID",
                 {id("ANA_ID", "Identifiant"), date("ANA_DATEEN", "Date d'envoi"),
                  date("ANA_DATERE", "ANDate de resultat"), str("ANA_RESULT", 10, "Resultat"),
                  id("ANA_BUS_ID", "Identifiant Bus")}});
    t.push_back({"Tarticle",
                 "Darticle",
                 "t_article.DBF",
                 "t_article.MDX",
                 pk("IART_PK", "ART_ID"),
                 "ART_ID",
                 {id("ART_ID", "Identifiant"), str("ART_NUMFOU", 50, "Numéro de fournisseurs"),
                  str("ART_REF", 50, "Reference"), str("ART_DES", 50, "Description"),
                  num("ART_PXUNI", "Prix unitaire"), id("ART_FOURID", "Identifiant Fournisseur"),
                  str("ART_LIB", 50, "Libelle")}});
    t.push_back({"Theader",
                 "Dheader",
                 "t_header.DBF",
                 "t_header.MDX",
                 pk("IHEA_PK", "HEA_ID"),
                 "HEA_ID",
                 {id("HEA_ID", "Identifiant"), num("HEA_NUM", "Numéro"), date("HEA_DATE", "Date"),
                  memo("HEA_REM", "Remarques"), str("HEA_COM", 30, "Commentaires"),
                  boolean("HEA_LIV", "Livre"), id("HEA_PROIDL", "Livraison"),
                  id("HEA_PROIDF", "Facturation")}});
    t.push_back(
        {"Tbus",
         "Dbus",
         "t_bus.DBF",
         "t_bus.MDX",
         pk("IBUS_PK", "BUS_ID"),
         "BUS_ID",
         {id("BUS_ID", "Identifiant Bus"), str("BUS_NUMPL", 10, "Numéro de Plaque"),
          date("BUS_DTMES", "Date de Mise en Service"), str("BUS_NUMCHA", 15, "Numéro de Chassis"),
          str("BUS_NUMID", 15, "Numéro d'identification"),
          id("BUS_TYBUID", "Type de bus Identifiant"),
          id("BUS_PRO_ID", "Identifiant Proprietaire")}});
    t.push_back({"Ttypeop",
                 "Dtypeop",
                 "t_type_operation.DBF",
                 "t_type_operation.MDX",
                 pk("ITYOP_PK", "TYOP_ID"),
                 "TYOP_ID",
                 {id("TYOP_ID", "Identifiant Type d'operation"),
                  str("TYOP_LIB", 50, "Libelle type d'operation"), num("TYOP_KIL", "Kilometre")}});
    t.push_back({"Tentretien",
                 "Dentretien",
                 "t_entretien.DBF",
                 "t_entretien.MDX",
                 pk("IENT_PK", "ENT_ID"),
                 "ENT_ID",
                 {id("ENT_ID", "Identifiant entretien"), memo("ENT_COM", "Commentaire"),
                  num("ENT_KMREEL", "Kilometrage Reel"), date("ENT_DATE", "Date d'entretien"),
                  id("ENT_BUS_ID", "Identifiant Bus")}});
    // Newest day first, then by bus: the key turns the date into a number
    // that decreases as the date increases.
    t.push_back(
        {"Tkm",
         "Dkm",
         "t_km.DBF",
         "t_km.MDX",
         {"IKM_PK", "STR(99999999-VAL(DTOS(KM_DATE)),8)+STR(KM_BUS_ID,11)", false},
         "",
         {num("KM_KM", "Kilometre"), date("KM_DATE", "Date"), id("KM_BUS_ID", "Identifiant Bus")}});
    t.push_back({"Tproprietaire",
                 "Dproprietaire",
                 "t_proprietaire.DBF",
                 "t_proprietaire.MDX",
                 pk("IPRO_PK", "PRO_ID"),
                 "PRO_ID",
                 {id("PRO_ID", "Identifiant Proprietaire"), str("PRO_NOM", 50, "Nom"),
                  str("PRO_RUE", 50, "Rue"), str("PRO_NUM", 10, "Numero"),
                  id("PRO_CP_ID", "Identifiant Code Postal")}});
    t.push_back(
        {"Ttypebus",
         "Dtypebus",
         "t_type_bus.DBF",
         "t_type_bus.MDX",
         pk("ITYBU_PK", "TYBU_ID"),
         "TYBU_ID",
         {id("TYBU_ID", "Identifiant Type de bus"), str("TYBU_MOD", 50, "Modele Type de bus")}});
    // The index file is empty here, yet mdxFileName() still derives "t_detail_commande.MDX" from
    // the file name.
    t.push_back(
        {"Tdetailcommande",
         "Ddetailcommande",
         "t_detail_commande.DBF",
         "",
         pk("IDET_PK", "DET_ID"),
         "DET_ID",
         {id("DET_ID", "Identifiant"), num("DET_QTT", "Quantité"), boolean("DET_LIV", "Livre"),
          id("DET_BUS_ID", "Identifiant Bus"), id("DET_HEA_ID", "Identifiant Header"),
          id("DET_ART_ID", "Identifiant Article")}});
    // There is no identifier, so no identifier is allocated on insert. The tag orders operations
    // by their maintenance identifier.
    t.push_back(
        {"Toperation",
         "Doperation",
         "t_operation.dbf",
         "t_operation.MDX",
         {"IOP_PK", "OP_ENT_ID", false},
         "",
         {id("OP_ENT_ID", "Entretien Identifiant"), id("OP_TYOP_ID", "Type operation identifiant"),
          str("OP_COM", 100, "Commentaire")}});
    // Each operand is an 11-wide number, so the key orders rows by bus type first and then by
    // operation type within a type.
    t.push_back({"Tbusoperation",
                 "Dbusoperation",
                 "t_bus_operation.dbf",
                 "t_bus_operation.MDX",
                 {"IBOP_FKB", "STR(BOP_TYBUID,11)+STR(BOP_TYOPID,11)", false},
                 "",
                 {id("BOP_TYBUID", "Type Bus identifiant"),
                  id("BOP_TYOPID", "Type d'operation identifiant")}});
    t.push_back({"Tcontrole",
                 "Dcontrole",
                 "t_controle.DBF",
                 "t_controle.MDX",
                 pk("ICONT_PK", "CONT_ID"),
                 "CONT_ID",
                 {id("CONT_ID", "Identifiant Controle"), date("CONT_DTRE", "Date reele"),
                  date("CONT_DTLI", "date "), str("CONT_RESU", 10, "Resultat"),
                  id("CONT_BUSID", "Bus identifiant")}});
    // The one identifier stored as SmallInt, so postal-code identifiers stay within -32768 to
    // 32767.
    t.push_back({"Tcpville",
                 "Dcpville",
                 "T_cpville.DBF",
                 "T_cpville.MDX",
                 pk("ICP_PK", "CP_ID"),
                 "CP_ID",
                 {smallint("CP_ID", "Identifiant"), str("CP_NUM", 4, "Code Postal"),
                  str("CP_LOC", 50, "Localite")}});
    t.push_back(
        {"Tfournisseur",
         "Dfournisseur",
         "t_fournisseur.dbf",
         "t_fournisseur.MDX",
         pk("IFOUR_PK", "FOUR_ID"),
         "FOUR_ID",
         {id("FOUR_ID", "Identifiant Fournisseur"), str("FOUR_SOC", 50, "Societe"),
          str("FOUR_RUE", 50, "Rue"), str("FOUR_NUM", 6, "Numéro"),
          str("FOUR_PRE", 50, "Representant"), id("FOUR_CP_ID", "Identifiant Code Postal")}});
    // The tag is on TEMPO_ID, but the identifier is "", so this table gets no automatic identifier
    // on insert.
    t.push_back({"Ttempo",
                 "Dtempo",
                 "t_tempo.DBF",
                 "",
                 {"ITEMPO_PK", "TEMPO_ID", false},
                 "",
                 {id("TEMPO_ID", "Identifiant"), str("TEMPO_LIB", 50, "Libelle"),
                  boolean("TEMPO_COC", "Coche")}});

    // Cross-references: for each table referred to, the fields holding its
    // identifiers, in the order its deletion guard searches them. (TEMPO_ID
    // holds a copy of an operation type's identifier, rebuilt with the
    // checklist: not a reference.)
    auto refer = [&t](const char* cursor, std::vector<ReferenceSchema> by) {
        // Cursor names compare exactly. A name absent from t changes nothing, and a second call
        // for the same cursor replaces the first list.
        for (TableSchema& table : t)
            if (table.cursor == cursor) table.referencedBy = std::move(by);
    };
    // findReferrer stops at the first field that holds the identifier, so this order decides which
    // tables are searched before a refusal.
    refer("Tbus", {{"Tanalyse", "ANA_BUS_ID"},
                   {"Tentretien", "ENT_BUS_ID"},
                   {"Tkm", "KM_BUS_ID"},
                   {"Tcontrole", "CONT_BUSID"},
                   {"Tdetailcommande", "DET_BUS_ID"}});
    refer("Tentretien", {{"Toperation", "OP_ENT_ID"}});
    refer("Ttypeop", {{"Tbusoperation", "BOP_TYOPID"}, {"Toperation", "OP_TYOP_ID"}});
    refer("Theader", {{"Tdetailcommande", "DET_HEA_ID"}});
    // Theader appears twice, once for the delivery owner and once for the invoicing owner, and
    // each field is searched on its own.
    refer("Tproprietaire",
          {{"Tbus", "BUS_PRO_ID"}, {"Theader", "HEA_PROIDL"}, {"Theader", "HEA_PROIDF"}});
    refer("Tcpville", {{"Tproprietaire", "PRO_CP_ID"}, {"Tfournisseur", "FOUR_CP_ID"}});
    refer("Tfournisseur", {{"Tarticle", "ART_FOURID"}});
    refer("Tarticle", {{"Tdetailcommande", "DET_ART_ID"}});
    refer("Ttypebus", {{"Tbusoperation", "BOP_TYBUID"}, {"Tbus", "BUS_TYBUID"}});
    return t;
}

// Cuts at the last dot: "t_bus.DBF" gives "t_bus". A name without a dot is kept whole, because
// find_last_of then returns npos.
std::string stem(const std::string& file) {
    return file.substr(0, file.find_last_of('.'));
}

}  // namespace

bool TableSchema::hasMemo() const {
    for (const auto& f : fields)
        if (f.kind == FieldKind::Memo) return true;
    return false;
}

// The extension is always uppercase, whatever the case of the table file: "t_operation.dbf" gives
// "t_operation.DBT".
std::string TableSchema::memoFileName() const {
    return stem(fileName) + ".DBT";
}
std::string TableSchema::mdxFileName() const {
    return stem(fileName) + ".MDX";
}

// The local static is built once, on the first call, and is never freed. Pointers and references
// into it therefore stay valid for the whole run.
const std::vector<TableSchema>& schema() {
    static const std::vector<TableSchema> tables = build();
    return tables;
}

const TableSchema* findTable(const std::string& cursor) {
    for (const auto& t : schema())
        if (t.cursor == cursor) return &t;
    return nullptr;
}

// The handle's cursor must name one of the described tables, because findTable's result is
// dereferenced directly.
const TableSchema& tableSchema(const cat::Table& table) {
    return *findTable(table.cursor);
}

// Reverse lookup through every referencedBy list, taking the first match in declaration order. A
// field listed nowhere, such as TEMPO_ID, gives nullptr.
const TableSchema* referencedTable(const std::string& cursor, const std::string& field) {
    for (const auto& t : schema())
        for (const ReferenceSchema& r : t.referencedBy)
            if (r.cursor == cursor && r.field == field) return &t;
    return nullptr;
}

}  // namespace corvanel
