/*
 * Shows the current bus's identifier and plate in edits bound to Dbus, and its technical
 * inspections in a grid on Dcontrole. FormActivate stores the bus's identifier in shownId_ and
 * filters Tcontrole to that bus. btnokClick pushes the edits into the bus record and checks the
 * identifier against shownId_. Only then does it post the inspection and close, and FormClose
 * lifts the filter.
 */
#include "windows/bus/Ulistecontrole.h"

#include <QGridLayout>

#include "controls/FormControls.h"
#include "database/Udata.h"
#include "database/fleet/CurrentBusRows.h"

namespace corvanel {

FormDesign Tflistecontrole::design() {
    return FormDesign{QStringLiteral("flistecontrole"),
                      QStringLiteral("Controle technique"),
                      QPoint(265, 193),
                      QSize(811, 576),
                      false,
                      inactiveCaptionColour()};
}

Tflistecontrole::Tflistecontrole(Forms& forms) : TForm(forms.boxes, design()), forms_(forms) {
    DBGrid1 = makeGrid(forms.boxes, this, QStringLiteral("Contrôles techniques du bus"));
    DBEdit1 = makeDBEdit(forms.boxes, this, QStringLiteral("DBEdit1"));
    DBEdit5 = makeDBEdit(forms.boxes, this, QStringLiteral("DBEdit5"));
    Label1 = makeLabel(this, QStringLiteral("Label1"), QStringLiteral("Identifiant "), DBEdit1);
    Label2 = makeLabel(this, QStringLiteral("Label2"), QStringLiteral("Numéro de plaque"), DBEdit5);
    // The date is set once, at construction, and is not refreshed on later showings.
    datetime = new QDateEdit(QDate::currentDate(), this);
    datetime->setObjectName(QStringLiteral("datetime"));
    datetime->setAccessibleName(QStringLiteral("Date"));
    datetime->setCalendarPopup(true);
    Button1 = makeButton(this, QStringLiteral("Button1"), QStringLiteral("&Ok"), ClickFocus::Keep);

    auto* layout = new QGridLayout(this);
    layout->addWidget(Label1, 0, 0);
    layout->addWidget(DBEdit1, 0, 1);
    layout->addWidget(Label2, 0, 2);
    layout->addWidget(DBEdit5, 0, 3);
    layout->addWidget(datetime, 0, 4);
    layout->addWidget(DBGrid1, 1, 0, 1, 5);
    layout->addWidget(Button1, 2, 4);
    layout->setRowStretch(1, 1);
    layout->setColumnStretch(1, 1);
    layout->setColumnStretch(3, 1);

    // The window opens on its grid: the inspections are what it is for.
    setTabChain({DBGrid1, DBEdit1, DBEdit5, datetime, Button1});

    connectHandler(this, Button1, &QPushButton::clicked, &Tflistecontrole::btnokClick);
}

void Tflistecontrole::dataReady() {
    Tdata& data = *forms_.data;
    bindDBEdits(&data.Dbus, {{DBEdit1, cat::bus::BUS_ID}, {DBEdit5, cat::bus::BUS_NUMPL}});
    // The date edit uses the same date format the data module's conversions apply elsewhere.
    datetime->setDisplayFormat(data.conversions().dateFormat());
    DBGrid1->setDataSource(&data.Dcontrole);
    DBGrid1->setColumns({cat::controle::CONT_ID, cat::controle::CONT_DTRE, cat::controle::CONT_DTLI,
                         cat::controle::CONT_RESU, cat::controle::CONT_BUSID});
}

void Tflistecontrole::FormActivate() {
    // Taken before filtering so that btnokClick can give busIdentifierProblem the identifier the
    // window was shown with, even after DBEdit1 has changed it.
    shownId_ = forms_.data->Tbus.fieldByName(cat::bus::BUS_ID).value();
    showCurrentBusOnly(*forms_.data, forms_.data->Tcontrole);
}

void Tflistecontrole::FormClose() {
    forms_.data->Tcontrole.setFiltered(false);
}

void Tflistecontrole::btnokClick() {
    Tdata& data = *forms_.data;
    // Pushes what is typed in the two edits into the bus record first, so the check below sees the
    // edited identifier.
    data.Dbus.updateRecord();
    const QString problem = data.busIdentifierProblem(shownId_);
    // An empty string means no problem; otherwise nothing is posted and the window stays open for
    // a correction.
    if (!problem.isEmpty()) {
        boxes().message(problem);
        return;
    }
    data.Tcontrole.postIfEditing();
    Close();
}

}  // namespace corvanel
