// The catalogue's handles and what the data module derives from them: its
// sixteen cursors and data sources, the lookup and calculated fields with
// their widths, and product code that names the catalogue only through the
// handles.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "database/DataFixture.h"
#include "database/catalogue/Catalogue.h"
#include "database/catalogue/Schema.h"

namespace corvanel::test {
namespace {

// Adds nothing to DataFixture; it gives the handle tests one suite name while sharing the
// fixture's data() module and openAll().
class CatalogueHandlesTest : public DataFixture {};

TEST_F(CatalogueHandlesTest, TheDataModuleBindsEachMemberToItsOwnTableAndSource) {
    Tdata& d = data();
    // Each row binds a handle to the table and data source it should reach, by reference, so the
    // checks below compare object addresses. The rows must follow schema() declaration order,
    // because row i is checked against schema()[i] and d.tables()[i].
    const struct {
        const cat::Table& handle;
        TTable& table;
        TDataSource& source;
    } members[] = {
        {cat::analyse::table, d.Tanalyse, d.Danalyse},
        {cat::article::table, d.Tarticle, d.Darticle},
        {cat::header::table, d.Theader, d.Dheader},
        {cat::bus::table, d.Tbus, d.Dbus},
        {cat::typeop::table, d.Ttypeop, d.Dtypeop},
        {cat::entretien::table, d.Tentretien, d.Dentretien},
        {cat::km::table, d.Tkm, d.Dkm},
        {cat::proprietaire::table, d.Tproprietaire, d.Dproprietaire},
        {cat::typebus::table, d.Ttypebus, d.Dtypebus},
        {cat::detailcommande::table, d.Tdetailcommande, d.Ddetailcommande},
        {cat::operation::table, d.Toperation, d.Doperation},
        {cat::busoperation::table, d.Tbusoperation, d.Dbusoperation},
        {cat::controle::table, d.Tcontrole, d.Dcontrole},
        {cat::cpville::table, d.Tcpville, d.Dcpville},
        {cat::fournisseur::table, d.Tfournisseur, d.Dfournisseur},
        {cat::tempo::table, d.Ttempo, d.Dtempo},
    };
    // A table added to schema() without a row here fails at this point. Without it, the loop would
    // pass while leaving that table unchecked.
    ASSERT_EQ(std::size(members), schema().size());
    for (size_t i = 0; i < std::size(members); ++i) {
        const auto& m = members[i];
        // Copied into a std::string so that the comparisons below compare text rather than char
        // pointers.
        const std::string cursor = m.handle.cursor;
        EXPECT_EQ(m.table.name().toStdString(), cursor);
        EXPECT_EQ(schema()[i].cursor, cursor) << "declaration order";
        EXPECT_EQ(d.tables()[i], &m.table) << cursor;
        // Compares addresses: the table must hold the very TableSchema that tableSchema() returns
        // for its handle, not an equal copy.
        EXPECT_EQ(&m.table.schema(), &tableSchema(m.handle)) << cursor;
        EXPECT_EQ(&d.table(m.handle), &m.table) << cursor;
        EXPECT_EQ(&d.dataSource(m.handle), &m.source) << cursor;
        EXPECT_EQ(m.source.name().toStdString(), m.handle.dataSource);
        // The source must point at its own table; a source wired to a neighbouring table would
        // still pass the name check above.
        EXPECT_EQ(m.source.dataSet(), &m.table) << cursor;
    }
}

TEST_F(CatalogueHandlesTest, HandlesNameWhatTheCursorsHold) {
    // A field handle finds its field object by the table's name and its own.
    const struct {
        // A field handle carries its table handle and its own name; qualified() joins the cursor
        // and the name, e.g. "Tbus" and "BUS_ID" give "TbusBUS_ID".
        cat::Field handle;
        const char* objectName;
        FieldRole role;
    } fields[] = {
        {cat::bus::BUS_ID, "TbusBUS_ID", FieldRole::Data},
        {cat::cpville::CP_ID, "TcpvilleCP_ID", FieldRole::Data},
        {cat::bus::Bus_tybu_mod, "TbusBus_tybu_mod", FieldRole::Lookup},
        {cat::km::km_bus_numpl, "Tkmkm_bus_numpl", FieldRole::Calculated},
    };
    // Three routes to a field (by handle, by qualified object name, by the table's fieldByName)
    // must all land on one TField object.
    for (const auto& c : fields) {
        TField& byHandle = data().field(c.handle);
        EXPECT_EQ(&byHandle, &data().field(QString::fromLatin1(c.objectName))) << c.objectName;
        EXPECT_EQ(&byHandle, &data().table(c.handle.table).fieldByName(c.handle));
        EXPECT_EQ(c.handle.qualified<QString>(), QString::fromLatin1(c.objectName));
        EXPECT_EQ(byHandle.role(), c.role) << c.objectName;
        // storedField() gives a schema only for stored data fields; lookup and calculated fields
        // have none and yield nullptr.
        EXPECT_EQ(storedField(c.handle) != nullptr, c.role == FieldRole::Data) << c.objectName;
    }
    // Named by a grid but held by no table: its column stays empty.
    EXPECT_EQ(data().Tanalyse.findField(cat::analyse::ana_bus_numid), nullptr);

    // Tag names compare without regard to case, and only whole.
    const struct {
        const char* name;
        bool is;
    } tags[] = {{"IKM_PK", true}, {"ikm_pk", true},   {"Ikm_Pk", true}, {"IKM_PK ", false},
                {"IKM_P", false}, {"IBUS_PK", false}, {"", false}};
    // is() matches regardless of case, but only the whole name. A trailing blank, a prefix such as
    // "IKM_P" or an empty name all fail.
    for (const auto& c : tags)
        EXPECT_EQ(cat::km::IKM_PK.is(QString::fromLatin1(c.name)), c.is) << c.name;

    // Every table's tag handle is the one the catalogue opens it on, and the
    // cursor accepts it.
    openAll();
    // One tag per table, in schema order; busoperation is the one opened on a foreign-key tag
    // rather than a _PK tag.
    const cat::Tag openedOn[] = {cat::analyse::IANA_PK,
                                 cat::article::IART_PK,
                                 cat::header::IHEA_PK,
                                 cat::bus::IBUS_PK,
                                 cat::typeop::ITYOP_PK,
                                 cat::entretien::IENT_PK,
                                 cat::km::IKM_PK,
                                 cat::proprietaire::IPRO_PK,
                                 cat::typebus::ITYBU_PK,
                                 cat::detailcommande::IDET_PK,
                                 cat::operation::IOP_PK,
                                 cat::busoperation::IBOP_FKB,
                                 cat::controle::ICONT_PK,
                                 cat::cpville::ICP_PK,
                                 cat::fournisseur::IFOUR_PK,
                                 cat::tempo::ITEMPO_PK};
    for (const cat::Tag& tag : openedOn) {
        TTable& t = data().table(tag.table);
        EXPECT_EQ(t.schema().tag.name, tag.name);
        // The index is cleared first so that the next call really sets it, rather than leaving a
        // value from opening untouched.
        t.setIndexName(QString());
        t.setIndexName(tag);
        // Reads the name back from the cursor; it need only match regardless of case.
        EXPECT_TRUE(tag.is(t.indexName())) << tag.name;
    }
}

// Every lookup and calculated field as the data module adds it: a text
// result gives the field its width (several, theirs and the blanks between
// them), other results none. Two fields keep a width of their own: FOU_C_CP
// five where CP_NUM holds four, km_bus_numpl fifteen where BUS_NUMPL holds
// ten (as wide as km_bus_numid beside it in the mileage grid).
TEST_F(CatalogueHandlesTest, LookupFieldsAreDeclaredInTheCatalogueWithTheWidthOfWhatTheyShow) {
    // widthOfItsOwn marks the fields whose size may differ from the width computed from their
    // result fields below.
    const struct {
        cat::Field field;
        FieldType type;
        int size;
        const char* label;
        cat::Field key;
        cat::Table lookupTable;
        const char* results;
        FieldRole role;
        bool widthOfItsOwn;
    } cases[] = {
        {cat::article::ART_FOUR_SOC, FieldType::String, 50, "Fournisseur", cat::article::ART_FOURID,
         cat::fournisseur::table, "FOUR_SOC", FieldRole::Lookup, false},
        {cat::bus::Bus_tybu_mod, FieldType::String, 50, "Modèle", cat::bus::BUS_TYBUID,
         cat::typebus::table, "TYBU_MOD", FieldRole::Lookup, false},
        {cat::bus::bus_pro_nom, FieldType::String, 50, "Propriétaire", cat::bus::BUS_PRO_ID,
         cat::proprietaire::table, "PRO_NOM", FieldRole::Lookup, false},
        {cat::detailcommande::DET_BUS_NUMID, FieldType::String, 15, "",
         cat::detailcommande::DET_BUS_ID, cat::bus::table, "BUS_NUMID", FieldRole::Lookup, false},
        {cat::detailcommande::DET_ART_LIB, FieldType::String, 50, "",
         cat::detailcommande::DET_ART_ID, cat::article::table, "ART_LIB", FieldRole::Lookup, false},
        {cat::detailcommande::DET_HEA_NUM, FieldType::Integer, 0, "",
         cat::detailcommande::DET_HEA_ID, cat::header::table, "HEA_NUM", FieldRole::Lookup, false},
        {cat::header::hea_pronoml, FieldType::String, 50, "Livraison", cat::header::HEA_PROIDL,
         cat::proprietaire::table, "PRO_NOM", FieldRole::Lookup, false},
        {cat::header::hea_pronomf, FieldType::String, 50, "Facturation", cat::header::HEA_PROIDF,
         cat::proprietaire::table, "PRO_NOM", FieldRole::Lookup, false},
        {cat::operation::op_ent_date, FieldType::Date, 0, "", cat::operation::OP_ENT_ID,
         cat::entretien::table, "ENT_DATE", FieldRole::Lookup, false},
        {cat::operation::op_tyop_lib, FieldType::String, 50, "", cat::operation::OP_TYOP_ID,
         cat::typeop::table, "TYOP_LIB", FieldRole::Lookup, false},
        {cat::busoperation::bop_tybumod, FieldType::String, 50, "", cat::busoperation::BOP_TYBUID,
         cat::typebus::table, "TYBU_MOD", FieldRole::Lookup, false},
        {cat::busoperation::bop_tyoplib, FieldType::String, 50, "", cat::busoperation::BOP_TYOPID,
         cat::typeop::table, "TYOP_LIB", FieldRole::Lookup, false},
        {cat::fournisseur::FOU_C_CP, FieldType::String, 5, "Code Postal",
         cat::fournisseur::FOUR_CP_ID, cat::cpville::table, "CP_NUM", FieldRole::Lookup, true},
        {cat::fournisseur::FOU_CP_VILLE, FieldType::String, 50, "Ville",
         cat::fournisseur::FOUR_CP_ID, cat::cpville::table, "CP_LOC", FieldRole::Lookup, false},
        {cat::proprietaire::pro_cp_ville, FieldType::String, 55, "", cat::proprietaire::PRO_CP_ID,
         cat::cpville::table, "CP_NUM CP_LOC", FieldRole::Lookup, false},
        {cat::km::km_bus_numpl, FieldType::String, 15, "Numéro de Plaque", cat::km::KM_BUS_ID,
         cat::bus::table, "BUS_NUMPL", FieldRole::Calculated, true},
        {cat::km::km_bus_numid, FieldType::String, 15, "Numéro d'identification",
         cat::km::KM_BUS_ID, cat::bus::table, "BUS_NUMID", FieldRole::Calculated, false},
    };
    // Gathers "cursor.name" for every row, so the loop at the end can tell whether a catalogue
    // lookup has no row here.
    std::set<std::string> listed;
    for (const auto& c : cases) {
        const std::string name = c.field.name;
        listed.insert(std::string(c.field.table.cursor) + "." + name);
        const TField& f = data().field(c.field);
        EXPECT_EQ(f.type(), c.type) << name;
        EXPECT_EQ(f.size(), c.size) << name;
        EXPECT_EQ(f.label(), QString::fromUtf8(c.label)) << name;
        EXPECT_EQ(f.role(), c.role) << name;
        const LookupDef& l = f.lookup();
        EXPECT_EQ(l.keyField, QString(c.key)) << name;
        EXPECT_EQ(l.lookupTable, &data().table(c.lookupTable)) << name;
        // The lookup key must be the looked-up table's identifier field, as named in its schema.
        EXPECT_EQ(l.lookupKeyField.toStdString(), tableSchema(c.lookupTable).identifier) << name;
        EXPECT_EQ(l.resultFields.join(u' '), QString::fromLatin1(c.results)) << name;
        // Only Lookup fields complete the looked-up table; Calculated fields such as km_bus_numpl
        // must leave this false.
        EXPECT_EQ(l.completesLookupTable, c.role == FieldRole::Lookup) << name;

        // The width of what it shows, unless it keeps one of its own.
        int shown = -1;
        for (const QString& r : l.resultFields) {
            const std::string result = r.toStdString();
            const FieldSchema* rf = storedField(cat::Field{c.lookupTable, result.c_str()});
            // ASSERT rather than EXPECT, since rf is dereferenced on the next line.
            ASSERT_NE(rf, nullptr) << name << " shows " << result;
            shown += 1 + rf->storage.length;
        }
        // Non-text results (Integer, Date) give a field no width, so size 0 is expected.
        if (c.type != FieldType::String) shown = 0;
        // The size equals the computed width exactly when the field keeps no width of its own. For
        // FOU_C_CP, 5 against CP_NUM's 4 makes both sides false.
        EXPECT_EQ(c.size == shown, !c.widthOfItsOwn) << name << " shows " << shown;
    }
    // The table above holds every lookup of the catalogue.
    for (const TableSchema& t : schema())
        for (const LookupSchema& l : t.lookups)
            EXPECT_TRUE(listed.count(t.cursor + "." + l.name)) << t.cursor << "." << l.name;
}

// ---- Names spelled as text --------------------------------------------------

// The contents of the string literals of C++ source `text`, comments left
// out (character literals are skipped whole).
std::vector<std::string> stringLiterals(const std::string& text) {
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size();) {
        // find() may return npos for a final line comment with no newline; the check at the end of
        // the loop stops the scan.
        if (text.compare(i, 2, "//") == 0) {
            i = text.find('\n', i);
        } else if (text.compare(i, 2, "/*") == 0) {
            // An unterminated block comment leaves npos here, and the scan ends.
            i = text.find("*/", i + 2);
            if (i != std::string::npos) i += 2;
        } else if (text[i] == '"' || text[i] == '\'') {
            const char quote = text[i];
            std::string literal;
            for (++i; i < text.size() && text[i] != quote; ++i) {
                // A backslash skips to the next character, which is kept as is. So \" yields a
                // quote and does not end the literal.
                if (text[i] == '\\') ++i;
                literal += text[i];
            }
            // Steps past the closing quote.
            ++i;
            // Character-literal contents are dropped. Adjacent string literals stay separate
            // entries, as in "Tbus: " "BUS_ID".
            if (quote == '"') out.push_back(literal);
        } else {
            ++i;
        }
        if (i == std::string::npos) break;
    }
    return out;
}

std::string lower(std::string s) {
    // Cast to unsigned char because std::tolower on a negative char value is undefined.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The words of a literal that name a table, a data source, a tag or a
// field of the catalogue, compared without regard to case (a filter's
// "ana_bus_id =" and a tag's "ikm_pk" name them too).
std::vector<std::string> catalogueNamesIn(const std::string& literal,
                                          const std::set<std::string>& names) {
    std::vector<std::string> hits;
    std::string word;
    // Runs one past the end with a blank as sentinel, so a word ending the literal is still
    // flushed and checked.
    for (size_t i = 0; i <= literal.size(); ++i) {
        const char c = i < literal.size() ? literal[i] : ' ';
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
            word += c;
        } else if (!word.empty()) {
            // Matches on the lowercased word but reports it as written. "Tbus2" and "xBUS_ID" are
            // whole words, so neither matches tbus or bus_id.
            if (names.count(lower(word))) hits.push_back(word);
            word.clear();
        }
    }
    return hits;
}

TEST(CatalogueNamesTest, LiteralsAreScannedForNamesOutsideComments) {
    // Names are given lowercase because only the scanned words are lowered before lookup.
    const std::set<std::string> names = {"bus_id", "tbus", "ikm_pk", "ana_bus_id"};
    const struct {
        const char* source;
        const char* found;
    } cases[] = {
        {R"(f(QStringLiteral("BUS_ID"));)", "BUS_ID"},
        {R"(t.setFilter(QStringLiteral("ana_bus_id =") + "5");)", "ana_bus_id"},
        {R"(t.setIndexName("ikm_pk");)", "ikm_pk"},
        {R"(x = "Tbus: " "BUS_ID";)", "Tbus BUS_ID"},
        {R"(// "BUS_ID" in a comment
            /* "Tbus" in another */ y = 1;)",
         ""},
        {R"(c = '"'; s = "BUS_IDX \"BUS_ID\"";)", "BUS_ID"},
        {R"(s = "Tbus2 xBUS_ID";)", ""},
    };
    for (const auto& c : cases) {
        std::string found;
        for (const std::string& literal : stringLiterals(c.source))
            for (const std::string& hit : catalogueNamesIn(literal, names))
                found += (found.empty() ? "" : " ") + hit;
        // Hits from all literals of one source are joined with blanks, so "Tbus BUS_ID" means two
        // hits from two literals.
        EXPECT_EQ(found, c.found) << c.source;
    }
}

// Product code names tables, fields and tags through the handles of
// Catalogue.h, so that a misspelt name does not compile; only the catalogue
// itself spells them.
TEST(CatalogueNamesTest, ProductCodeSpellsNoCatalogueNameAsText) {
    // Every cursor, data source, tag, stored field and lookup name of the schema, lowercased for
    // case-blind matching.
    std::set<std::string> names;
    for (const TableSchema& t : schema()) {
        for (const std::string& n : {t.cursor, t.dataSource, t.tag.name}) names.insert(lower(n));
        for (const FieldSchema& f : t.fields) names.insert(lower(f.storage.name));
        for (const LookupSchema& l : t.lookups) names.insert(lower(l.name));
    }
    // Added by hand: this field is named by a grid but held by no table, so the schema loop above
    // never meets it.
    names.insert(lower(cat::analyse::ana_bus_numid.name));

    namespace fs = std::filesystem;
    const fs::path root = CORVANEL_SOURCE_DIR;
    // These two files are skipped by exact path. The recursive iterator yields paths built on the
    // same root, so they compare equal.
    const std::set<fs::path> catalogue = {root / "database" / "catalogue" / "Catalogue.h",
                                          root / "database" / "catalogue" / "Schema.cpp"};
    std::vector<std::string> offenders;
    for (const char* layer : {"app", "controls", "database", "tools", "ui", "windows"}) {
        // A missing or renamed layer folder fails here, instead of the test passing after scanning
        // nothing.
        ASSERT_TRUE(fs::is_directory(root / layer)) << layer;
        for (const auto& entry : fs::recursive_directory_iterator(root / layer)) {
            const fs::path& p = entry.path();
            if (!entry.is_regular_file() || catalogue.count(p)) continue;
            // Only C++ sources and headers are read; every other file under a layer is skipped.
            if (p.extension() != ".cpp" && p.extension() != ".h") continue;
            std::ifstream in(p, std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            for (const std::string& literal : stringLiterals(text.str()))
                for (const std::string& hit : catalogueNamesIn(literal, names))
                    offenders.push_back(fs::relative(p, root).string() + ": \"" + literal +
                                        "\" names " + hit);
        }
    }
    std::string report;
    for (const std::string& o : offenders) report += o + "\n";
    // The report lists all offenders at once rather than stopping at the first.
    EXPECT_TRUE(offenders.empty()) << report;
}

}  // namespace
}  // namespace corvanel::test
