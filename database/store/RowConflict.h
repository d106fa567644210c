// Two users on one row: what a store says when another user's change stands
// in the way of a write, and how the messages name the record.
//
// The folder never meets another user (one program holds its lock at a
// time); a database shared by several programs does. A write there is
// refused, nothing of it stored, when since the writing table read the row
// another user
//   - stored it again (an update over the row as it was would overwrite the
//     other user's values without anyone knowing): Modified;
//   - removed it (update or removal of a row that is no longer there):
//     Deleted;
//   - stored a row referring to it (its removal would leave that row
//     pointing at nothing; the deletion guard searched before): Referenced;
//   - removed the row it refers to (an insert or update would point at
//     nothing): ReferenceGone.
// The table cursor turns the refusal into the user's message
// (conflictMessage), which names the record ("Ce bus a été modifié sur un
// autre poste …").
#pragma once

#include <string>

#include "database/catalogue/Schema.h"
#include "database/dbase/Error.h"

namespace corvanel {

// The deletion guard's refusal of a row other rows refer to; also what a
// store's refusal of such a removal shows.
inline constexpr const char* kIntegrityError = "Erreur d'integrite";

// How the messages name one record of a table.
struct RecordNoun {
    const char* thisOne;  // "ce bus", "cette analyse", "cet article"
    const char* theOne;   // "le bus", "l'analyse", "l'article"
    bool feminine;
};
// Every table of the catalogue has one; a table outside it gets
// "cet enregistrement".
const RecordNoun& recordNoun(const TableSchema& t);

// A write refused because of another user's change (see above). `other`:
// for Referenced the referring table, for ReferenceGone the table referred
// to, when the store could tell; nullptr otherwise.
class RowConflict : public dbase::Error {
  public:
    enum class Reason { Modified, Deleted, Referenced, ReferenceGone };

    RowConflict(Reason reason, const std::string& message, const TableSchema* other = nullptr)
        : dbase::Error(Kind::Invalid, message), reason_(reason), other_(other) {}
    Reason reason() const { return reason_; }
    const TableSchema* other() const { return other_; }

  private:
    Reason reason_;
    const TableSchema* other_;
};

// What the cursor was doing: starting to edit a stored row, or writing.
enum class ConflictAt { Edit, Insert, Update, Remove };

// The user's message for the conflict c met by a write of a row of t:
//   Modified:      "Ce bus a été modifié sur un autre poste depuis son
//                   ouverture ; vos modifications ne sont pas enregistrées."
//   Deleted:       "Ce bus a été supprimé sur un autre poste." (an edit or a
//                   removal), "… ; vos modifications ne sont pas
//                   enregistrées." (an update)
//   Referenced:    the deletion guard's kIntegrityError
//   ReferenceGone: "Le type de bus auquel se rapporte ce bus a été supprimé
//                   sur un autre poste ; rien n'est enregistré."
std::string conflictMessage(const TableSchema& t, const RowConflict& c, ConflictAt at);

}  // namespace corvanel
