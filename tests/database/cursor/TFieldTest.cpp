// Field objects: names and labels, reading and writing each type as text and
// as values, empty values, the refusals of typed text, memos and the
// character set.
#include <gtest/gtest.h>

#include "database/DataFixture.h"
#include "database/catalogue/Schema.h"

namespace corvanel::test {
namespace {

// Nothing is opened in SetUp, so the first test looks up tables, data sources and field objects on
// closed tables.
class TFieldTest : public DataFixture {};

// For each table in the schema: the table is found by its cursor name, its data source is bound to
// it, and each stored field is named as the cursor name followed by the storage name, carries the
// schema label and has the Data role.
TEST_F(TFieldTest, EveryFieldObjectIsNamedAfterItsTableAndField) {
    for (const TableSchema& t : schema()) {
        TTable* table = data().findTable(QString::fromStdString(t.cursor));
        ASSERT_NE(table, nullptr) << t.cursor;
        EXPECT_EQ(data().findDataSource(QString::fromStdString(t.dataSource))->dataSet(), table);
        for (const FieldSchema& fs : t.fields) {
            const QString name = QString::fromStdString(t.cursor + fs.storage.name);
            TField* field = data().findField(name);
            ASSERT_NE(field, nullptr) << name.toStdString();
            EXPECT_EQ(&field->dataSet(), table);
            EXPECT_EQ(field->label(), QString::fromStdString(fs.label));
            EXPECT_EQ(field->role(), FieldRole::Data);
        }
    }
    // Tables in declaration order.
    ASSERT_EQ(data().tables().size(), 16u);
    // The first table, the fourth and the last are checked against the order in which the tables
    // are declared.
    EXPECT_EQ(data().tables().front(), &data().Tanalyse);
    EXPECT_EQ(data().tables()[3], &data().Tbus);
    EXPECT_EQ(data().tables().back(), &data().Ttempo);

    // These field objects do not appear in the storage schema; each is a lookup with its own type
    // and shown label. Where no label is given, the expected label is the field name without the
    // cursor prefix.
    const struct {
        const char* name;
        const char* displayLabel;
        FieldType type;
        FieldRole role;
    } computed[] = {
        {"TarticleART_FOUR_SOC", "Fournisseur", FieldType::String, FieldRole::Lookup},
        {"TbusBus_tybu_mod", "Modèle", FieldType::String, FieldRole::Lookup},
        {"Tbusbus_pro_nom", "Propriétaire", FieldType::String, FieldRole::Lookup},
        {"TdetailcommandeDET_BUS_NUMID", "DET_BUS_NUMID", FieldType::String, FieldRole::Lookup},
        {"TdetailcommandeDET_ART_LIB", "DET_ART_LIB", FieldType::String, FieldRole::Lookup},
        {"TdetailcommandeDET_HEA_NUM", "DET_HEA_NUM", FieldType::Integer, FieldRole::Lookup},
        {"Toperationop_ent_date", "op_ent_date", FieldType::Date, FieldRole::Lookup},
        {"Toperationop_tyop_lib", "op_tyop_lib", FieldType::String, FieldRole::Lookup},
        {"Tbusoperationbop_tybumod", "bop_tybumod", FieldType::String, FieldRole::Lookup},
        {"Tbusoperationbop_tyoplib", "bop_tyoplib", FieldType::String, FieldRole::Lookup},
        {"TfournisseurFOU_C_CP", "Code Postal", FieldType::String, FieldRole::Lookup},
        {"TfournisseurFOU_CP_VILLE", "Ville", FieldType::String, FieldRole::Lookup},
        {"Tproprietairepro_cp_ville", "pro_cp_ville", FieldType::String, FieldRole::Lookup},
    };
    for (const auto& c : computed) {
        TField* field = data().findField(QString::fromLatin1(c.name));
        ASSERT_NE(field, nullptr) << c.name;
        EXPECT_EQ(field->displayLabel(), QString::fromUtf8(c.displayLabel)) << c.name;
        EXPECT_EQ(field->type(), c.type) << c.name;
        EXPECT_EQ(field->role(), c.role) << c.name;
    }
    // A lookup field also has a size, 55 for this one.
    EXPECT_EQ(f("Tproprietairepro_cp_ville").size(), 55);
    // A name that matches no field object throws an error that quotes the name.
    EXPECT_EQ(errorOf([&] { data().field(QStringLiteral("TbusNOPE")); }),
              QStringLiteral("Champ 'TbusNOPE' non trouvé"));
}

// Each case gives the typed text, the text shown after the write, and the value held. Comma is the
// decimal mark ("12,5"). Spaces around a number are dropped (" -3 " shows "-3"). "1E3" is read as
// 1000. Leading zeros go ("0042" shows "42", held as 42.0). A two-digit year means 2026.
// "3/2/1926" shows "3/02/1926". "v" and "FAU" read as true and false and show "Vrai" and "Faux".
// Empty text makes the value null.
TEST_F(TFieldTest, TextRoundTripsThroughEveryType) {
    openAll();
    const struct {
        const char* field;
        const char* typed;
        const char* shown;
        QVariant value;
    } cases[] = {
        {"TkmKM_KM", "12,5", "12,5", 12.5},
        {"TkmKM_KM", " -3 ", "-3", -3.0},
        {"TkmKM_KM", "1E3", "1000", 1000.0},
        {"TkmKM_KM", "", "", QVariant()},
        {"TbusBUS_ID", "0042", "42", 42.0},
        {"TbusBUS_DTMES", "16/12/26", "16/12/2026", QDate(2026, 12, 16)},
        {"TbusBUS_DTMES", "3/2/1926", "3/02/1926", QDate(1926, 2, 3)},
        {"TbusBUS_DTMES", "", "", QVariant()},
        {"TbusBUS_NUMPL", "Liège-€1", "Liège-€1", QStringLiteral("Liège-€1")},
        {"TbusBUS_NUMPL", "", "", QVariant()},
        {"TheaderHEA_LIV", "v", "Vrai", true},
        {"TheaderHEA_LIV", "FAU", "Faux", false},
        {"TheaderHEA_LIV", "", "", QVariant()},
        {"TcpvilleCP_ID", "-32768", "-32768", qint64(-32768)},
        {"TcpvilleCP_ID", "32767", "32767", qint64(32767)},
        {"TentretienENT_COM", "Vidange\nfreins à revoir", "Vidange\nfreins à revoir",
         QStringLiteral("Vidange\nfreins à revoir")},
    };
    for (const auto& c : cases) {
        TField& field = f(c.field);
        // The first case for a field starts a new record on its empty table; each later case edits
        // that same stored record, so each table ends with one row holding its field's last case.
        field.dataSet().edit();
        field.setAsString(QString::fromUtf8(c.typed));
        EXPECT_EQ(field.asString(), QString::fromUtf8(c.shown)) << c.field << " " << c.typed;
        EXPECT_EQ(field.value(), c.value) << c.field << " " << c.typed;
        EXPECT_EQ(field.isNull(), !c.value.isValid()) << c.field << " " << c.typed;
        field.dataSet().post();
        // After post() the stored record still shows the same text.
        EXPECT_EQ(field.asString(), QString::fromUtf8(c.shown)) << "stored: " << c.field;
    }
    // After reopen() each field reads the last case it was given: the memo, 32767, an empty date
    // and 42.
    reopen();
    EXPECT_EQ(f("TentretienENT_COM").asString(), QStringLiteral("Vidange\nfreins à revoir"));
    EXPECT_EQ(f("TcpvilleCP_ID").asInteger(), 32767);
    EXPECT_EQ(f("TbusBUS_DTMES").asDate(), QDate());
    EXPECT_EQ(f("TbusBUS_ID").asInteger(), 42);
}

// On an appended record, empty numbers read 0 and empty booleans read false. Empty text and dates
// read as empty or invalid. The identifier already reads "1" because a new record is given the
// next number.
TEST_F(TFieldTest, EmptyValuesReadAsZeroFalseOrNothing) {
    openAll();
    data().Theader.append();
    EXPECT_EQ(f("TheaderHEA_NUM").asInteger(), 0);
    EXPECT_EQ(f("TheaderHEA_NUM").asFloat(), 0);
    EXPECT_EQ(f("TheaderHEA_NUM").asString(), QString());
    EXPECT_FALSE(f("TheaderHEA_LIV").asBoolean());
    EXPECT_EQ(f("TheaderHEA_LIV").asString(), QString());
    EXPECT_EQ(f("TheaderHEA_DATE").asString(), QString());
    EXPECT_FALSE(f("TheaderHEA_DATE").asDate().isValid());
    EXPECT_FALSE(f("TheaderHEA_DATE").asDateTime().isValid());
    EXPECT_EQ(f("TheaderHEA_REM").asString(), QString());
    EXPECT_EQ(f("TheaderHEA_ID").asString(), QStringLiteral("1"));
}

TEST_F(TFieldTest, TypedValues) {
    openAll();
    data().Theader.append();
    // A float shows with a comma, and 2026.25 read as an integer gives 2026.
    f("TheaderHEA_NUM").setAsFloat(2026.25);
    EXPECT_EQ(f("TheaderHEA_NUM").asString(), QStringLiteral("2026,25"));
    EXPECT_EQ(f("TheaderHEA_NUM").asInteger(), 2026);
    f("TheaderHEA_NUM").setAsInteger(7);
    EXPECT_EQ(f("TheaderHEA_NUM").asFloat(), 7.0);
    f("TheaderHEA_LIV").setAsBoolean(true);
    EXPECT_TRUE(f("TheaderHEA_LIV").asBoolean());
    // The date field keeps only the day, so the 15:30 time is lost and asDateTime() reads
    // midnight.
    f("TheaderHEA_DATE").setAsDateTime(QDateTime(QDate(2026, 12, 16), QTime(15, 30)));
    EXPECT_EQ(f("TheaderHEA_DATE").asDate(), QDate(2026, 12, 16));
    EXPECT_EQ(f("TheaderHEA_DATE").asDateTime(), QDateTime(QDate(2026, 12, 16), QTime(0, 0)));
    // HEA_COM takes an integer and reads it back both as the text "12" and as the integer 12.
    f("TheaderHEA_COM").setAsInteger(12);
    EXPECT_EQ(f("TheaderHEA_COM").asString(), QStringLiteral("12"));
    EXPECT_EQ(f("TheaderHEA_COM").asInteger(), 12);
    f("TheaderHEA_DATE").clear();
    EXPECT_TRUE(f("TheaderHEA_DATE").isNull());
    // Using a value of the wrong kind throws. The message starts with the table name and quotes
    // the field's label, "Date" or "Numéro", not its name.
    const QString wrong = errorOf([&] { f("TheaderHEA_DATE").setAsInteger(3); });
    EXPECT_EQ(wrong, QStringLiteral("Theader: Impossible d'utiliser le champ 'Date' comme entier"));
    EXPECT_EQ(errorOf([&] { (void)f("TheaderHEA_NUM").asDate(); }),
              QStringLiteral("Theader: Impossible d'utiliser le champ 'Numéro' comme date"));
}

// Each case starts a new record on an empty table, tries the typed text, and checks the exact
// message. It also checks that the field's text and the table's modified flag are unchanged. "1.5"
// is refused because the decimal mark is a comma. Out-of-range numbers are quoted without
// apostrophes and give the allowed range. "1E12" is read as 1000000000000 and then refused by the
// range of BUS_ID. "ABCDEFGHIJK" has 11 characters against a maximum of 10.
TEST_F(TFieldTest, RefusedTextChangesNothing) {
    openAll();
    const struct {
        const char* field;
        const char* typed;
        const char* message;
    } cases[] = {
        {"TkmKM_KM", "abc",
         "'abc' n'est pas une valeur flottante correcte pour le champ 'Kilometre'"},
        {"TkmKM_KM", "1.5",
         "'1.5' n'est pas une valeur flottante correcte pour le champ 'Kilometre'"},
        {"TbusBUS_DTMES", "31/02/2026", "'31/02/2026' n'est pas une date correcte"},
        {"TbusBUS_DTMES", "demain", "'demain' n'est pas une date correcte"},
        {"TheaderHEA_LIV", "peut-être",
         "'peut-être' n'est pas une valeur booléenne correcte pour le champ 'Livre'"},
        {"TcpvilleCP_ID", "32768",
         "32768 n'est pas une valeur correcte pour le champ 'Identifiant'. Les valeurs doivent "
         "être comprises entre -32768 et 32767"},
        {"TcpvilleCP_ID", "-40000",
         "-40000 n'est pas une valeur correcte pour le champ 'Identifiant'. Les valeurs doivent "
         "être comprises entre -32768 et 32767"},
        {"TcpvilleCP_ID", "1,5",
         "'1,5' n'est pas une valeur entière correcte pour le champ 'Identifiant'"},
        {"TbusBUS_ID", "2,5",
         "'2,5' n'est pas une valeur entière correcte pour le champ 'Identifiant Bus'"},
        {"TbusBUS_ID", "1E12",
         "1000000000000 n'est pas une valeur correcte pour le champ 'Identifiant Bus'. Les valeurs "
         "doivent "
         "être comprises entre -9999999999 et 99999999999"},
        {"TbusBUS_NUMPL", "ABCDEFGHIJK",
         "'ABCDEFGHIJK' est trop long pour le champ 'Numéro de Plaque' (longueur maximale : 10)"},
        {"TbusBUS_NUMPL", "Łódź",
         "'Łódź' ne peut pas être enregistré dans le champ 'Numéro de Plaque' : le caractère 'Ł' "
         "n'existe pas dans le jeu de caractères de la table"},
        {"TentretienENT_COM", "bus 日本",
         "'bus 日本' ne peut pas être enregistré dans le champ 'Commentaire' : le caractère '日' "
         "n'existe pas dans le jeu de caractères de la table"},
        {"TcontroleCONT_DTLI", "x", "'x' n'est pas une date correcte"},
    };
    for (const auto& c : cases) {
        TField& field = f(c.field);
        TTable& t = field.dataSet();
        t.edit();  // an empty table: a new record
        const QString before = field.asString();
        const bool modifiedBefore = t.modified();
        EXPECT_EQ(errorOf([&] { field.setAsString(QString::fromUtf8(c.typed)); }),
                  QString::fromUtf8(c.message))
            << c.field;
        EXPECT_EQ(field.asString(), before) << c.field;
        EXPECT_EQ(t.modified(), modifiedBefore) << c.field;
        // cancel() drops the new record, so the next case again starts from an empty table.
        t.cancel();
    }
}

TEST_F(TFieldTest, WritingNeedsEditOrInsert) {
    openAll();
    addRow(data().Tbus, {{"BUS_NUMPL", QStringLiteral("X")}});
    const QString msg =
        QStringLiteral("Tbus: L'ensemble de données n'est pas en mode Edition ou Insertion");
    // After addRow the table is in Browse. Each kind of write, by text, by typed value or by
    // clear(), is refused with the same message, prefixed by the table name.
    EXPECT_EQ(errorOf([&] { f("TbusBUS_NUMPL").setAsString(QStringLiteral("Y")); }), msg);
    EXPECT_EQ(errorOf([&] { f("TbusBUS_DTMES").setAsDate(QDate(2026, 1, 1)); }), msg);
    EXPECT_EQ(errorOf([&] { f("TbusBUS_ID").clear(); }), msg);
    // A refusal of the text comes before the state.
    EXPECT_EQ(errorOf([&] { f("TbusBUS_DTMES").setAsString(QStringLiteral("x")); }),
              QStringLiteral("'x' n'est pas une date correcte"));
    // None of the refused writes changed the stored plate.
    EXPECT_EQ(f("TbusBUS_NUMPL").asString(), QStringLiteral("X"));
}

// numberAt() and dateAt() read a row by its position without moving the cursor. An empty value, or
// a row outside 0..rowCount()-1, reads as nothing.
TEST_F(TFieldTest, TypedReadsAtARowSeeWhatTheRowShows) {
    openAll();
    TTable& t = data().Theader;
    const TField& num = f("TheaderHEA_NUM");
    const TField& day = f("TheaderHEA_DATE");
    // Stored: a whole number and a day, a fraction, nothing.
    t.append();
    f("TheaderHEA_NUM").setAsInteger(2026);
    f("TheaderHEA_DATE").setAsDate(QDate(2026, 12, 16));
    t.post();
    t.append();
    f("TheaderHEA_NUM").setAsFloat(-7.25);
    t.post();
    t.append();
    t.post();
    ASSERT_EQ(t.rowCount(), 3);
    // The rows are, in order: 2026 with 16/12/2026; -7.25 with no date; a record with nothing set.
    const std::optional<double> none;
    EXPECT_EQ(num.numberAt(0), 2026.0);
    EXPECT_EQ(num.numberAt(1), -7.25);
    EXPECT_EQ(num.numberAt(2), none);
    EXPECT_EQ(day.dateAt(0), QDate(2026, 12, 16));
    EXPECT_FALSE(day.dateAt(1).isValid());
    // Rows that are not there read nothing.
    EXPECT_EQ(num.numberAt(-1), none);
    EXPECT_EQ(num.numberAt(3), none);
    // The record being edited reads as typed; the others as stored.
    t.first();
    t.edit();
    f("TheaderHEA_NUM").setAsInteger(5);
    f("TheaderHEA_DATE").setAsDate(QDate(2027, 1, 2));
    // Row 0 is being edited, so it reads the typed 5 and 02/01/2027, while row 1 still reads its
    // stored -7.25; after cancel() row 0 reads its stored values again.
    EXPECT_EQ(num.numberAt(0), 5.0);
    EXPECT_EQ(num.numberAt(1), -7.25);
    EXPECT_EQ(day.dateAt(0), QDate(2027, 1, 2));
    t.cancel();
    EXPECT_EQ(num.numberAt(0), 2026.0);
    EXPECT_EQ(day.dateAt(0), QDate(2026, 12, 16));
    // A new record stands after the rows as it is typed.
    t.append();
    f("TheaderHEA_NUM").setAsInteger(9);
    f("TheaderHEA_DATE").setAsDate(QDate(2027, 3, 4));
    // The pending new record counts as a fourth row, at position 3, and reads as typed; row 2,
    // stored with nothing, still reads nothing.
    ASSERT_EQ(t.rowCount(), 4);
    EXPECT_EQ(num.numberAt(3), 9.0);
    EXPECT_EQ(day.dateAt(3), QDate(2027, 3, 4));
    EXPECT_EQ(num.numberAt(2), none);
    t.cancel();
    // Read again from the files, the same.
    reopen();
    // The same values read back after reopen() show that the reads come from what was stored, not
    // from memory.
    EXPECT_EQ(f("TheaderHEA_NUM").numberAt(0), 2026.0);
    EXPECT_EQ(f("TheaderHEA_NUM").numberAt(1), -7.25);
    EXPECT_EQ(f("TheaderHEA_NUM").numberAt(2), none);
}

TEST_F(TFieldTest, MemosAreStoredAndReplaced) {
    openAll();
    TTable& ent = data().Tentretien;
    // 3000 'é' followed by " fin": a memo far longer than the 10-character plate field. It must
    // come back whole, accents included.
    const QString longText = QString(3000, u'é') + QStringLiteral(" fin");
    addRow(ent, {{"ENT_COM", longText}});
    addRow(ent, {{"ENT_COM", QStringLiteral("court")}});
    reopen();
    TTable& again = data().Tentretien;
    EXPECT_EQ(f("TentretienENT_COM").asString(), longText);
    // textAt(1) reads the second memo while the first row stays current.
    EXPECT_EQ(f("TentretienENT_COM").textAt(1), QStringLiteral("court"));
    again.edit();
    EXPECT_EQ(f("TentretienENT_COM").asString(), longText) << "an edit starts from the stored text";
    f("TentretienENT_COM").setAsString(QStringLiteral("remplacé"));
    again.post();
    again.next();
    again.edit();
    // clear() on a memo stores it as empty, which column() shows as "".
    f("TentretienENT_COM").clear();
    again.post();
    reopen();
    EXPECT_EQ(column(data().Tentretien, "ENT_COM"), QStringList({"remplacé", ""}));
}

}  // namespace
}  // namespace corvanel::test
