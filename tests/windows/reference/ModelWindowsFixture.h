// The fixture of the bus-model windows' tests: the model list, the
// operation-type list and the checklist, over a small fleet.
#pragma once

#include <algorithm>

#include "support/WindowsFixture.h"
#include "windows/reference/Ulisteoperationparmodele.h"
#include "windows/reference/Ulistetypebus.h"
#include "windows/reference/Ulistetypeoperation.h"

namespace corvanel::test {

inline const QString kLinked =
    QStringLiteral(" Impossible de supprimer l'enregistrement car il est lié a d'autres tables");

class ModelWindowsFixture : public WindowsFixture {
  protected:
    TFlistetypebus* models() { return forms().Flistetypebus; }
    TFlistetypeoperation* types() { return forms().Flistetypeoperation; }
    TFlisteoperationmodele* checklist() { return forms().Flisteoperationmodele; }

    // Models 1 "Van Hool" and 2 "Setra"; operation types 1 "Vidange" (every
    // 15000 km), 2 "Freins" (30000), 3 "Pneus" (60000).
    void catalogue() {
        for (const char* m : {"Van Hool", "Setra"}) addRow(data().Ttypebus, {{"TYBU_MOD", m}});
        const std::pair<const char*, int> kinds[] = {
            {"Vidange", 15000}, {"Freins", 30000}, {"Pneus", 60000}};
        for (const auto& [lib, km] : kinds)
            addRow(data().Ttypeop, {{"TYOP_LIB", lib}, {"TYOP_KIL", km}});
        data().Ttypebus.first();
        data().Ttypeop.first();
    }
    void link(int model, int type) {
        addRow(data().Tbusoperation, {{"BOP_TYBUID", model}, {"BOP_TYOPID", type}});
    }

    // The stored links as "model|type", sorted.
    Rows links() {
        Rows rows = stored(data().Tbusoperation, {"BOP_TYBUID", "BOP_TYOPID"});
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    // The checklist's ticks as the grid shows them, one character a row:
    // 'x' ticked, '.' not.
    std::string ticksShown() {
        TDBGrid* g = checklist()->DBGrid1;
        g->syncWithTable();
        TDBGridModel* m = g->gridModel();
        std::string out;
        for (int r = 0; r < m->rowCount(); ++r)
            out += m->data(m->index(r, 2), Qt::CheckStateRole).toInt() == Qt::Checked ? 'x' : '.';
        return out;
    }
};

}  // namespace corvanel::test
