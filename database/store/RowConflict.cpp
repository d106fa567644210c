/*
 * Turns a RowConflict into the French sentence the user sees. recordNoun finds a table's noun
 * phrases by its cursor name in a fixed list and falls back to a generic phrase. conflictMessage
 * then picks a sentence by the conflict's reason, capitalises the phrase that opens it and makes
 * the participle agree with the noun's gender.
 */
#include "database/store/RowConflict.h"

#include <cctype>
#include <string_view>

namespace corvanel {

namespace {

struct Named {
    cat::Table table;
    RecordNoun noun;
};

// Searched linearly by cursor name, where the first match wins. The feminine flag chooses both the
// participle ending and "à laquelle" over "auquel".
constexpr Named kNouns[] = {
    {cat::analyse::table, {"cette analyse", "l'analyse", true}},
    {cat::article::table, {"cet article", "l'article", false}},
    {cat::header::table, {"cette commande", "la commande", true}},
    {cat::bus::table, {"ce bus", "le bus", false}},
    {cat::typeop::table, {"ce type d'opération", "le type d'opération", false}},
    {cat::entretien::table, {"cet entretien", "l'entretien", false}},
    {cat::km::table, {"ce relevé", "le relevé", false}},
    {cat::proprietaire::table, {"ce propriétaire", "le propriétaire", false}},
    {cat::typebus::table, {"ce type de bus", "le type de bus", false}},
    {cat::detailcommande::table, {"cette ligne de commande", "la ligne de commande", true}},
    {cat::operation::table, {"cette opération", "l'opération", true}},
    {cat::busoperation::table,
     {"cette opération du type de bus", "l'opération du type de bus", true}},
    {cat::controle::table, {"ce contrôle", "le contrôle", false}},
    {cat::cpville::table, {"ce code postal", "le code postal", false}},
    {cat::fournisseur::table, {"ce fournisseur", "le fournisseur", false}},
    {cat::tempo::table, {"ce point de la liste", "le point de la liste", false}},
};

// Masculine fallback for any cursor that is missing from kNouns.
constexpr RecordNoun kAnyRecord{"cet enregistrement", "l'enregistrement", false};

// The phrase at the head of a sentence: its first letter in capitals (every
// phrase above begins with an ASCII letter).
std::string opening(const char* phrase) {
    std::string s = phrase;
    // The cast to unsigned char keeps std::toupper defined for every byte, so "ce bus" becomes "Ce
    // bus".
    if (!s.empty()) s[0] = char(std::toupper(static_cast<unsigned char>(s[0])));
    return s;
}

// "modifié" or "modifiée" as the noun asks.
std::string agreed(const char* participle, const RecordNoun& n) {
    // For example, "supprimé" with the noun for analyse (feminine) becomes "supprimée", and with
    // the noun for bus stays "supprimé".
    return std::string(participle) + (n.feminine ? "e" : "");
}

}  // namespace

const RecordNoun& recordNoun(const TableSchema& t) {
    for (const Named& n : kNouns)
        if (std::string_view(n.table.cursor) == t.cursor) return n.noun;
    return kAnyRecord;
}

std::string conflictMessage(const TableSchema& t, const RowConflict& c, ConflictAt at) {
    const RecordNoun& noun = recordNoun(t);
    constexpr const char* notStored = " ; vos modifications ne sont pas enregistrées.";
    switch (c.reason()) {
        case RowConflict::Reason::Modified:
            return opening(noun.thisOne) + " a été " + agreed("modifié", noun) +
                   " sur un autre poste depuis son ouverture" + notStored;
        case RowConflict::Reason::Deleted:
            return opening(noun.thisOne) + " a été " + agreed("supprimé", noun) +
                   " sur un autre poste" + (at == ConflictAt::Update ? notStored : ".");
        case RowConflict::Reason::Referenced:
            return kIntegrityError;
        case RowConflict::Reason::ReferenceGone:
            if (!c.other())
                return opening(noun.thisOne) +
                       " se rapporte à un enregistrement supprimé sur un autre poste ; rien "
                       "n'est enregistré.";
            const RecordNoun& other = recordNoun(*c.other());
            // The sentence opens with the referred-to table's phrase and agrees with that table's
            // gender. For t = bus and other = type de bus it gives "Le type de bus auquel se
            // rapporte ce bus a été supprimé sur un autre poste ; rien n'est enregistré."
            return opening(other.theOne) + (other.feminine ? " à laquelle" : " auquel") +
                   " se rapporte " + noun.thisOne + " a été " + agreed("supprimé", other) +
                   " sur un autre poste ; rien n'est enregistré.";
    }
    // Reached only for a reason outside the four listed values; the exception's own message is
    // then used.
    return c.what();
}

}  // namespace corvanel
