/*
 * Keeps the scratch checklist Ttempo and the link table Tbusoperation in step for the current
 * model of Ttypebus. rebuildChecklist fills Ttempo from Ttypeop and asks findLink for each tick;
 * toggleTick flips one row; writeTicksBack and removeCurrentLink turn ticks into link appends or
 * deletions. Each writer runs inside one StoredChange that is committed only after its last write.
 */
#include "database/fleet/Checklist.h"

#include "database/StoredChange.h"
#include "database/Udata.h"

namespace corvanel {

namespace {

// The two fields of a link, for a search on both.
QString linkFields() {
    // The ';'-joined field names pair with the two-value list in findLink, so a search matches the
    // model and the type at once.
    return QString(cat::busoperation::BOP_TYBUID) + QLatin1Char(';') +
           QString(cat::busoperation::BOP_TYOPID);
}

TField& tickField(const Tdata& data) {
    return data.Ttempo.fieldByName(cat::tempo::TEMPO_COC);
}

TField& typeField(const Tdata& data) {
    return data.Ttempo.fieldByName(cat::tempo::TEMPO_ID);
}

// The operation type of the current checklist row; invalid when empty.
QVariant rowType(const Tdata& data) {
    const TField& id = typeField(data);
    return id.isNull() ? QVariant() : id.value();
}

// Locates the link (model, type) in Tbusoperation.
bool findLink(Tdata& data, const QVariant& model, const QVariant& type) {
    return data.Tbusoperation.locate(linkFields(), QVariantList{model, type});
}

// Deletes every link (model, type); whether there was one. A pair stored
// twice (by another program) is removed entirely.
bool removeLinks(Tdata& data, const QVariant& model, const QVariant& type) {
    // Each pass searches again after a delete, so every copy of the pair goes; the loop stops when
    // the search finds none.
    bool removed = false;
    while (findLink(data, model, type)) {
        data.Tbusoperation.deleteRecord();
        removed = true;
    }
    return removed;
}

}  // namespace

QVariant checklistModel(const Tdata& data) {
    const TTable& models = data.Ttypebus;
    // A closed table, or one with no current row (currentRow below 0), yields an invalid value,
    // which the callers read as no current model.
    if (!models.active() || models.currentRow() < 0) return {};
    const TField& id = models.fieldByName(cat::typebus::TYBU_ID);
    return id.isNull() ? QVariant() : id.value();
}

void rebuildChecklist(Tdata& data) {
    const QVariant model = checklistModel(data);
    TTable& checklist = data.Ttempo;
    // This is created before Ttempo is emptied, so the whole rebuild is one change committed at
    // the end.
    StoredChange change(data);
    checklist.close();
    checklist.emptyTable();
    checklist.open();
    TField& tempoId = typeField(data);
    TField& tempoLib = checklist.fieldByName(cat::tempo::TEMPO_LIB);
    TField& tick = tickField(data);
    TTable& types = data.Ttypeop;
    TField& typeId = types.fieldByName(cat::typeop::TYOP_ID);
    TField& typeLib = types.fieldByName(cat::typeop::TYOP_LIB);
    types.first();
    while (!types.eof()) {
        checklist.append();  // stores the row of the previous pass
        tempoId.setAsInteger(typeId.asInteger());
        tempoLib.setAsString(typeLib.asString());
        // tempoId was just written, so its value is the type being copied. With an invalid model
        // no link search is made.
        tick.setAsBoolean(model.isValid() && findLink(data, model, tempoId.value()));
        types.next();
    }
    // This stores the last appended row, which no later append would post.
    checklist.checkBrowseMode();
    change.commit();
}

void toggleTick(Tdata& data) {
    TTable& checklist = data.Ttempo;
    TField& tick = tickField(data);
    checklist.edit();
    tick.setAsBoolean(!tick.asBoolean());
    checklist.post();
}

void writeTicksBack(Tdata& data) {
    const QVariant model = checklistModel(data);
    TTable& checklist = data.Ttempo;
    TTable& links = data.Tbusoperation;
    TField& tick = tickField(data);
    StoredChange change(data);
    checklist.first();
    // Without a model the loop does not run, yet checkBrowseMode and commit still follow.
    while (model.isValid() && !checklist.eof()) {
        const QVariant type = rowType(data);
        if (type.isValid()) {
            if (!tick.asBoolean()) {
                removeLinks(data, model, type);
            } else if (!findLink(data, model, type)) {
                links.append();
                links.fieldByName(cat::busoperation::BOP_TYBUID).setValue(model);
                links.fieldByName(cat::busoperation::BOP_TYOPID).setValue(type);
            }
        }
        checklist.next();
    }
    links.checkBrowseMode();
    change.commit();
}

bool removeCurrentLink(Tdata& data) {
    TTable& checklist = data.Ttempo;
    const QVariant model = checklistModel(data);
    if (!model.isValid() || checklist.currentRow() < 0) return false;
    const QVariant type = rowType(data);
    if (!type.isValid()) return false;
    StoredChange change(data);
    const bool removed = removeLinks(data, model, type);
    // The tick is cleared only when a link was deleted, so a row whose link was already gone keeps
    // its tick.
    if (removed) {
        checklist.edit();
        tickField(data).setAsBoolean(false);
        checklist.post();
    }
    change.commit();
    return removed;
}

}  // namespace corvanel
