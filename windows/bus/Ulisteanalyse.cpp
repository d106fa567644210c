/*
 * Shows the analyses of the bus current in Tbus in an editable grid on Danalyse, with Ok and
 * delete buttons. The bus list appends an analysis for that bus and then shows this window
 * modally. FormActivate filters Tanalyse to the bus on each showing, which also stores that
 * appended row. FormClose lifts the filter, and Ok posts any edit before closing.
 */
#include "windows/bus/Ulisteanalyse.h"

#include "controls/FormControls.h"
#include "database/Udata.h"
#include "database/fleet/CurrentBusRows.h"

namespace corvanel {

FormDesign TFlisteanalyse::design() {
    return FormDesign{QStringLiteral("Flisteanalyse"),
                      QStringLiteral("Fiche analyse"),
                      QPoint(391, 208),
                      QSize(741, 260),
                      false,
                      inactiveCaptionColour()};
}

TFlisteanalyse::TFlisteanalyse(Forms& forms) : TForm(forms.boxes, design()), forms_(forms) {
    DBGrid1 = makeGrid(forms.boxes, this, QStringLiteral("Analyses du bus"));
    btok = makeButton(this, QStringLiteral("btok"), QStringLiteral("&Ok"), ClickFocus::Keep);
    btnsupprimmer = makeButton(this, QStringLiteral("btnsupprimmer"), QStringLiteral("&Supprimer"),
                               ClickFocus::Keep);

    layOutList(this, DBGrid1, {btnsupprimmer}, {btok});

    connectHandler(this, btok, &QPushButton::clicked, &TFlisteanalyse::btokClick);
    connectHandler(this, btnsupprimmer, &QPushButton::clicked, &TFlisteanalyse::btnsupprimmerClick);
}

void TFlisteanalyse::dataReady() {
    DBGrid1->setDataSource(&forms_.data->Danalyse);
    DBGrid1->setColumns({cat::analyse::ANA_ID, cat::analyse::ANA_DATEEN, cat::analyse::ANA_DATERE,
                         cat::analyse::ANA_RESULT, cat::analyse::ANA_BUS_ID,
                         cat::analyse::ana_bus_numid});
}

void TFlisteanalyse::FormActivate() {
    // Runs on every activation, so the filter always follows the bus that is current when the
    // window is shown, not the one from an earlier showing.
    showCurrentBusOnly(*forms_.data, forms_.data->Tanalyse);
}

void TFlisteanalyse::FormClose() {
    // Without this, Tanalyse would stay restricted to one bus after the window is gone.
    forms_.data->Tanalyse.setFiltered(false);
}

void TFlisteanalyse::btokClick() {
    // Posting before Close stores an edit still open in the grid; Close alone would leave it
    // pending on Tanalyse.
    forms_.data->Tanalyse.postIfEditing();
    Close();
}

void TFlisteanalyse::btnsupprimmerClick() {
    // No confirmation is asked. Every exception from deleteRecord, whatever its cause, becomes the
    // same message instead of reaching the window's error box.
    try {
        forms_.data->Tanalyse.deleteRecord();
    } catch (...) {
        boxes().message(QStringLiteral("Suppression impossible"));
    }
}

}  // namespace corvanel
