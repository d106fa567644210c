// The operation checklist of a bus model: which maintenance operation types
// apply to the current model (the current record of Ttypebus).
//
// The link table Tbusoperation holds one row per (model, operation type)
// pair that applies. The checklist table Ttempo is a scratch copy for the
// user to tick: one row per operation type, TEMPO_ID its TYOP_ID, TEMPO_LIB
// its label, TEMPO_COC whether the pair (current model, this type) is
// ticked. It is rebuilt from Ttypeop and the link table, ticked and unticked
// row by row, then written back, so that afterwards the link table holds
// exactly the ticked pairs of the model. Links of other models are never
// touched. Each step below is one stored change: whole or not at all.
#pragma once

#include <QVariant>

namespace corvanel {

class Tdata;

// TYBU_ID of the current model as stored; invalid when Ttypebus is closed,
// has no current row, or that row has no identifier.
QVariant checklistModel(const Tdata& data);

// Closes, empties and reopens Ttempo, then appends one row per operation
// type in Ttypeop's order (TEMPO_ID, TEMPO_LIB, TEMPO_COC true when the
// current model has the link) and stores every row, the last one included:
// an Escape in a grid cannot take a row out of it. Without a current model
// every row is unticked. Searching the link table completes its pending
// change.
void rebuildChecklist(Tdata& data);

// Turns the tick of the current checklist row over and stores it (on a
// checklist without rows this starts a new row, as TTable::edit does).
void toggleTick(Tdata& data);

// Writes the ticks back into Tbusoperation for the current model: an
// unticked row whose link exists loses it (every copy of the pair, so that
// nothing is left linked), a ticked row without a link gains one; rows
// without an operation type identifier say nothing. Every link appended is
// stored before it returns. Nothing without a current model.
void writeTicksBack(Tdata& data);

// Removes the link between the current model and the operation type of the
// current checklist row, when there is one, and unticks that row. Returns
// whether there was a link; without a current model, a current row or its
// type identifier, nothing changes.
bool removeCurrentLink(Tdata& data);

}  // namespace corvanel
