#include "windows/bus/Ulisteanalyse.h"

#include "controls/FormControls.h"
#include "database/Udata.h"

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
    DBGrid1->setColumns({QStringLiteral("ANA_ID"), QStringLiteral("ANA_DATEEN"),
                         QStringLiteral("ANA_DATERE"), QStringLiteral("ANA_RESULT"),
                         QStringLiteral("ANA_BUS_ID"), QStringLiteral("ana_bus_numid")});
}

void TFlisteanalyse::FormActivate() {
    TTable& analyses = forms_.data->Tanalyse;
    analyses.setFilter(QStringLiteral("ana_bus_id =") +
                       forms_.data->Tbus.fieldByName(QStringLiteral("BUS_ID")).asString());
    analyses.setFiltered(true);
}

void TFlisteanalyse::FormClose() {
    forms_.data->Tanalyse.setFiltered(false);
}

void TFlisteanalyse::btokClick() {
    forms_.data->Tanalyse.postIfEditing();
    Close();
}

void TFlisteanalyse::btnsupprimmerClick() {
    try {
        forms_.data->Tanalyse.deleteRecord();
    } catch (...) {
        boxes().message(QStringLiteral("Suppression impossible"));
    }
}

}  // namespace corvanel
