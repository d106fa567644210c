#include "windows/bus/Ulistecontrole.h"

#include <QGridLayout>

#include "controls/FormControls.h"
#include "database/BusHistory.h"
#include "database/Udata.h"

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
    DBGrid1 = new TDBGrid(forms.boxes, this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setAccessibleName(QStringLiteral("Contrôles techniques du bus"));
    DBEdit1 = new TDBEdit(forms.boxes, this);
    DBEdit1->setObjectName(QStringLiteral("DBEdit1"));
    DBEdit5 = new TDBEdit(forms.boxes, this);
    DBEdit5->setObjectName(QStringLiteral("DBEdit5"));
    Label1 = makeLabel(this, QStringLiteral("Label1"), QStringLiteral("Identifiant "), DBEdit1);
    Label2 = makeLabel(this, QStringLiteral("Label2"), QStringLiteral("Numéro de plaque"), DBEdit5);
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
    setTabOrder(DBGrid1, DBEdit1);
    setTabOrder(DBEdit1, DBEdit5);
    setTabOrder(DBEdit5, datetime);
    setTabOrder(datetime, Button1);

    connect(Button1, &QPushButton::clicked, this, [this] { run([this] { btnokClick(); }); });
}

void Tflistecontrole::dataReady() {
    Tdata& data = *forms_.data;
    DBEdit1->setDataSource(&data.Dbus);
    DBEdit1->setDataField(cat::bus::BUS_ID);
    DBEdit5->setDataSource(&data.Dbus);
    DBEdit5->setDataField(cat::bus::BUS_NUMPL);
    datetime->setDisplayFormat(data.conversions().dateFormat());
    DBGrid1->setDataSource(&data.Dcontrole);
    DBGrid1->setColumns({cat::controle::CONT_ID, cat::controle::CONT_DTRE, cat::controle::CONT_DTLI,
                         cat::controle::CONT_RESU, cat::controle::CONT_BUSID});
}

void Tflistecontrole::FormActivate() {
    shownId_ = forms_.data->Tbus.fieldByName(cat::bus::BUS_ID).value();
    showCurrentBusOnly(*forms_.data, forms_.data->Tcontrole);
}

void Tflistecontrole::FormClose() {
    forms_.data->Tcontrole.setFiltered(false);
}

void Tflistecontrole::btnokClick() {
    Tdata& data = *forms_.data;
    data.Dbus.updateRecord();
    const QString problem = data.busIdentifierProblem(shownId_);
    if (!problem.isEmpty()) {
        boxes().message(problem);
        return;
    }
    TTable& inspections = data.Tcontrole;
    if (inspections.state() == DataSetState::Edit || inspections.state() == DataSetState::Insert)
        inspections.post();
    Close();
}

}  // namespace corvanel
