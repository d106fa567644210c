#include "windows/bus/Ulisteanalyse.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "controls/FormControls.h"
#include "database/BusHistory.h"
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
    DBGrid1 = new TDBGrid(forms.boxes, this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setAccessibleName(QStringLiteral("Analyses du bus"));
    btok = makeButton(this, QStringLiteral("btok"), QStringLiteral("&Ok"), ClickFocus::Keep);
    btnsupprimmer = makeButton(this, QStringLiteral("btnsupprimmer"), QStringLiteral("&Supprimer"),
                               ClickFocus::Keep);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(DBGrid1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnsupprimmer);
    buttons->addStretch();
    buttons->addWidget(btok);
    layout->addLayout(buttons);

    connect(btok, &QPushButton::clicked, this, [this] { run([this] { btokClick(); }); });
    connect(btnsupprimmer, &QPushButton::clicked, this,
            [this] { run([this] { btnsupprimmerClick(); }); });
}

void TFlisteanalyse::dataReady() {
    DBGrid1->setDataSource(&forms_.data->Danalyse);
    DBGrid1->setColumns({cat::analyse::ANA_ID, cat::analyse::ANA_DATEEN, cat::analyse::ANA_DATERE,
                         cat::analyse::ANA_RESULT, cat::analyse::ANA_BUS_ID,
                         cat::analyse::ana_bus_numid});
}

void TFlisteanalyse::FormActivate() {
    showCurrentBusOnly(*forms_.data, forms_.data->Tanalyse);
}

void TFlisteanalyse::FormClose() {
    forms_.data->Tanalyse.setFiltered(false);
}

void TFlisteanalyse::btokClick() {
    TTable& analyses = forms_.data->Tanalyse;
    if (analyses.state() == DataSetState::Edit || analyses.state() == DataSetState::Insert)
        analyses.post();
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
