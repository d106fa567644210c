// The catalogue's names: every table, stored field, index tag, lookup and
// calculated field of the sixteen tables has one C++ constant here, and code
// names them through these constants, never through text. A misspelt handle
// does not compile; a misspelt text would only show at run time, as an
// empty grid column or a "Champ non trouvé".
//
// Adding a field, say a colour to the buses:
//   1. Here, in namespace bus, after the table's other stored fields:
//        inline constexpr Field BUS_COLOR{table, "BUS_COLOR"};
//      (at most ten characters, the limit of a dBase field name).
//   2. In Schema.cpp, in Tbus's field list at the place the field takes in
//      the table file, its storage and label:
//        str(bus::BUS_COLOR, 20, "Couleur"),
//      A field holding another table's identifier is declared with id() and
//      added to that table's references (references() in Schema.cpp): the
//      deletion guard then searches it. A lookup or calculated field gets a
//      handle here too and a line in lookups() there, which takes its type
//      and width from the field it shows.
//   3. The data tool's `create` writes new table files from the catalogue.
//      A folder made before holds the file without the field, and opening
//      it fails ("Tbus: Champ 'BUS_COLOR' non trouvé"): such a file must be
//      rewritten with the new field, its records kept, before the program
//      uses it (the data tool has no command for that yet).
//   4. Use the handle wherever the field is meant: bus.fieldByName(
//      cat::bus::BUS_COLOR), a grid's columns, a control's data field.
//
// The handles:
//
//   cat::bus::table          the table: .cursor "Tbus", .dataSource "Dbus"
//   cat::bus::BUS_NUMPL      a stored field of Tbus
//   cat::bus::Bus_tybu_mod   a lookup field of Tbus
//   cat::bus::IBUS_PK        an index tag of Tbus
//
// A field handle converts to QString wherever one is expected, so the
// cursor's and the controls' calls take it as they take a name:
//
//   bus.fieldByName(cat::bus::BUS_ID).asString();
//   grid->setColumns({cat::km::KM_KM, cat::km::KM_DATE, cat::km::km_bus_numpl});
//   edit->setDataField(cat::bus::BUS_NUMPL);
//   data.field(cat::bus::BUS_ID);        // the field object "TbusBUS_ID"
//   data.table(cat::bus::table);         // the cursor Tbus
//
// A tag handle does not convert to text, so that it cannot be passed where a
// field is meant: TTable::setIndexName takes it (km.setIndexName(
// cat::km::IKM_PK)), and Tag::is compares a tag name as the cursor does,
// without regard to case. For the standard-library side (the catalogue's
// own tables, the data tool's writers) every handle has .name (a const
// char*) and view().
#pragma once

#include <string_view>

namespace corvanel::cat {

// A table of the catalogue.
struct Table {
    const char* cursor;      // "Tbus"
    const char* dataSource;  // "Dbus"

    constexpr std::string_view view() const { return cursor; }
    // The cursor's name as any string type with fromLatin1 (QString).
    template <class S>
    requires requires(const char* s) { S::fromLatin1(s); }
    S text() const { return S::fromLatin1(cursor); }
};

// A stored, lookup or calculated field of one table.
struct Field {
    Table table;
    const char* name;  // "BUS_NUMPL", as the table file (or the lookup) spells it

    constexpr std::string_view view() const { return name; }
    // Converts to QString (any string type with fromLatin1) where one is
    // expected: the cursor's and the controls' name parameters take a handle.
    // Written as a template so that this header needs no Qt.
    template <class S>
    requires requires(const char* s) { S::fromLatin1(s); }
    operator S() const { return S::fromLatin1(name); }
    // The field object's name in the data module: the cursor's name followed
    // by the field's ("TbusBUS_ID").
    template <class S>
    requires requires(const char* s) { S::fromLatin1(s); }
    S qualified() const { return S::fromLatin1(table.cursor) + S::fromLatin1(name); }
};

// An index tag of one table's production index.
struct Tag {
    Table table;
    const char* name;  // "IBUS_PK"

    constexpr std::string_view view() const { return name; }
    template <class S>
    requires requires(const char* s) { S::fromLatin1(s); }
    S text() const { return S::fromLatin1(name); }
    // Whether `tagName` (a QString) names this tag: tag names compare
    // without regard to case ("ibus_pk" is IBUS_PK).
    template <class S>
    requires requires(const S& s, const char* n) { s.toUpper() == S::fromLatin1(n); }
    bool is(const S& tagName) const { return tagName.toUpper() == S::fromLatin1(name).toUpper(); }
};

constexpr bool operator==(const Table& a, const Table& b) {
    return std::string_view(a.cursor) == b.cursor;
}
constexpr bool operator==(const Field& a, const Field& b) {
    return a.table == b.table && std::string_view(a.name) == b.name;
}
constexpr bool operator==(const Tag& a, const Tag& b) {
    return a.table == b.table && std::string_view(a.name) == b.name;
}

// ---- The sixteen tables, in declaration order ----------------------------------

namespace analyse {
inline constexpr Table table{"Tanalyse", "Danalyse"};
inline constexpr Field ANA_ID{table, "ANA_ID"};
inline constexpr Field ANA_DATEEN{table, "ANA_DATEEN"};
inline constexpr Field ANA_DATERE{table, "ANA_DATERE"};
inline constexpr Field ANA_RESULT{table, "ANA_RESULT"};
inline constexpr Field ANA_BUS_ID{table, "ANA_BUS_ID"};
inline constexpr Tag IANA_PK{table, "IANA_PK"};
// Named by the analyses grid as its last column but held by no table: the
// column stays empty, titled with this name.
inline constexpr Field ana_bus_numid{table, "ana_bus_numid"};
}  // namespace analyse

namespace article {
inline constexpr Table table{"Tarticle", "Darticle"};
inline constexpr Field ART_ID{table, "ART_ID"};
inline constexpr Field ART_NUMFOU{table, "ART_NUMFOU"};
inline constexpr Field ART_REF{table, "ART_REF"};
inline constexpr Field ART_DES{table, "ART_DES"};
inline constexpr Field ART_PXUNI{table, "ART_PXUNI"};
inline constexpr Field ART_FOURID{table, "ART_FOURID"};
inline constexpr Field ART_LIB{table, "ART_LIB"};
inline constexpr Tag IART_PK{table, "IART_PK"};
inline constexpr Field ART_FOUR_SOC{table, "ART_FOUR_SOC"};  // lookup
}  // namespace article

namespace header {
inline constexpr Table table{"Theader", "Dheader"};
inline constexpr Field HEA_ID{table, "HEA_ID"};
inline constexpr Field HEA_NUM{table, "HEA_NUM"};
inline constexpr Field HEA_DATE{table, "HEA_DATE"};
inline constexpr Field HEA_REM{table, "HEA_REM"};
inline constexpr Field HEA_COM{table, "HEA_COM"};
inline constexpr Field HEA_LIV{table, "HEA_LIV"};
inline constexpr Field HEA_PROIDL{table, "HEA_PROIDL"};
inline constexpr Field HEA_PROIDF{table, "HEA_PROIDF"};
inline constexpr Tag IHEA_PK{table, "IHEA_PK"};
inline constexpr Field hea_pronoml{table, "hea_pronoml"};  // lookup
inline constexpr Field hea_pronomf{table, "hea_pronomf"};  // lookup
}  // namespace header

namespace bus {
inline constexpr Table table{"Tbus", "Dbus"};
inline constexpr Field BUS_ID{table, "BUS_ID"};
inline constexpr Field BUS_NUMPL{table, "BUS_NUMPL"};
inline constexpr Field BUS_DTMES{table, "BUS_DTMES"};
inline constexpr Field BUS_NUMCHA{table, "BUS_NUMCHA"};
inline constexpr Field BUS_NUMID{table, "BUS_NUMID"};
inline constexpr Field BUS_TYBUID{table, "BUS_TYBUID"};
inline constexpr Field BUS_PRO_ID{table, "BUS_PRO_ID"};
inline constexpr Tag IBUS_PK{table, "IBUS_PK"};
inline constexpr Field Bus_tybu_mod{table, "Bus_tybu_mod"};  // lookup
inline constexpr Field bus_pro_nom{table, "bus_pro_nom"};    // lookup
}  // namespace bus

namespace typeop {
inline constexpr Table table{"Ttypeop", "Dtypeop"};
inline constexpr Field TYOP_ID{table, "TYOP_ID"};
inline constexpr Field TYOP_LIB{table, "TYOP_LIB"};
inline constexpr Field TYOP_KIL{table, "TYOP_KIL"};
inline constexpr Tag ITYOP_PK{table, "ITYOP_PK"};
}  // namespace typeop

namespace entretien {
inline constexpr Table table{"Tentretien", "Dentretien"};
inline constexpr Field ENT_ID{table, "ENT_ID"};
inline constexpr Field ENT_COM{table, "ENT_COM"};
inline constexpr Field ENT_KMREEL{table, "ENT_KMREEL"};
inline constexpr Field ENT_DATE{table, "ENT_DATE"};
inline constexpr Field ENT_BUS_ID{table, "ENT_BUS_ID"};
inline constexpr Tag IENT_PK{table, "IENT_PK"};
}  // namespace entretien

namespace km {
inline constexpr Table table{"Tkm", "Dkm"};
inline constexpr Field KM_KM{table, "KM_KM"};
inline constexpr Field KM_DATE{table, "KM_DATE"};
inline constexpr Field KM_BUS_ID{table, "KM_BUS_ID"};
inline constexpr Tag IKM_PK{table, "IKM_PK"};
inline constexpr Field km_bus_numpl{table, "km_bus_numpl"};  // calculated
inline constexpr Field km_bus_numid{table, "km_bus_numid"};  // calculated
}  // namespace km

namespace proprietaire {
inline constexpr Table table{"Tproprietaire", "Dproprietaire"};
inline constexpr Field PRO_ID{table, "PRO_ID"};
inline constexpr Field PRO_NOM{table, "PRO_NOM"};
inline constexpr Field PRO_RUE{table, "PRO_RUE"};
inline constexpr Field PRO_NUM{table, "PRO_NUM"};
inline constexpr Field PRO_CP_ID{table, "PRO_CP_ID"};
inline constexpr Tag IPRO_PK{table, "IPRO_PK"};
inline constexpr Field pro_cp_ville{table, "pro_cp_ville"};  // lookup
}  // namespace proprietaire

namespace typebus {
inline constexpr Table table{"Ttypebus", "Dtypebus"};
inline constexpr Field TYBU_ID{table, "TYBU_ID"};
inline constexpr Field TYBU_MOD{table, "TYBU_MOD"};
inline constexpr Tag ITYBU_PK{table, "ITYBU_PK"};
}  // namespace typebus

namespace detailcommande {
inline constexpr Table table{"Tdetailcommande", "Ddetailcommande"};
inline constexpr Field DET_ID{table, "DET_ID"};
inline constexpr Field DET_QTT{table, "DET_QTT"};
inline constexpr Field DET_LIV{table, "DET_LIV"};
inline constexpr Field DET_BUS_ID{table, "DET_BUS_ID"};
inline constexpr Field DET_HEA_ID{table, "DET_HEA_ID"};
inline constexpr Field DET_ART_ID{table, "DET_ART_ID"};
inline constexpr Tag IDET_PK{table, "IDET_PK"};
inline constexpr Field DET_BUS_NUMID{table, "DET_BUS_NUMID"};  // lookup
inline constexpr Field DET_ART_LIB{table, "DET_ART_LIB"};      // lookup
inline constexpr Field DET_HEA_NUM{table, "DET_HEA_NUM"};      // lookup
}  // namespace detailcommande

namespace operation {
inline constexpr Table table{"Toperation", "Doperation"};
inline constexpr Field OP_ENT_ID{table, "OP_ENT_ID"};
inline constexpr Field OP_TYOP_ID{table, "OP_TYOP_ID"};
inline constexpr Field OP_COM{table, "OP_COM"};
inline constexpr Tag IOP_PK{table, "IOP_PK"};
inline constexpr Field op_ent_date{table, "op_ent_date"};  // lookup
inline constexpr Field op_tyop_lib{table, "op_tyop_lib"};  // lookup
}  // namespace operation

namespace busoperation {
inline constexpr Table table{"Tbusoperation", "Dbusoperation"};
inline constexpr Field BOP_TYBUID{table, "BOP_TYBUID"};
inline constexpr Field BOP_TYOPID{table, "BOP_TYOPID"};
inline constexpr Tag IBOP_FKB{table, "IBOP_FKB"};
inline constexpr Field bop_tybumod{table, "bop_tybumod"};  // lookup
inline constexpr Field bop_tyoplib{table, "bop_tyoplib"};  // lookup
}  // namespace busoperation

namespace controle {
inline constexpr Table table{"Tcontrole", "Dcontrole"};
inline constexpr Field CONT_ID{table, "CONT_ID"};
inline constexpr Field CONT_DTRE{table, "CONT_DTRE"};
inline constexpr Field CONT_DTLI{table, "CONT_DTLI"};
inline constexpr Field CONT_RESU{table, "CONT_RESU"};
inline constexpr Field CONT_BUSID{table, "CONT_BUSID"};
inline constexpr Tag ICONT_PK{table, "ICONT_PK"};
}  // namespace controle

namespace cpville {
inline constexpr Table table{"Tcpville", "Dcpville"};
inline constexpr Field CP_ID{table, "CP_ID"};
inline constexpr Field CP_NUM{table, "CP_NUM"};
inline constexpr Field CP_LOC{table, "CP_LOC"};
inline constexpr Tag ICP_PK{table, "ICP_PK"};
}  // namespace cpville

namespace fournisseur {
inline constexpr Table table{"Tfournisseur", "Dfournisseur"};
inline constexpr Field FOUR_ID{table, "FOUR_ID"};
inline constexpr Field FOUR_SOC{table, "FOUR_SOC"};
inline constexpr Field FOUR_RUE{table, "FOUR_RUE"};
inline constexpr Field FOUR_NUM{table, "FOUR_NUM"};
inline constexpr Field FOUR_PRE{table, "FOUR_PRE"};
inline constexpr Field FOUR_CP_ID{table, "FOUR_CP_ID"};
inline constexpr Tag IFOUR_PK{table, "IFOUR_PK"};
inline constexpr Field FOU_C_CP{table, "FOU_C_CP"};          // lookup
inline constexpr Field FOU_CP_VILLE{table, "FOU_CP_VILLE"};  // lookup
}  // namespace fournisseur

namespace tempo {
inline constexpr Table table{"Ttempo", "Dtempo"};
inline constexpr Field TEMPO_ID{table, "TEMPO_ID"};
inline constexpr Field TEMPO_LIB{table, "TEMPO_LIB"};
inline constexpr Field TEMPO_COC{table, "TEMPO_COC"};
inline constexpr Tag ITEMPO_PK{table, "ITEMPO_PK"};
}  // namespace tempo

}  // namespace corvanel::cat
