#include "windows/bus/Ulisteoperationpourentretien.h"

#include <QGridLayout>
#include <QHBoxLayout>

#include "controls/FormControls.h"
#include "database/ProgramRow.h"
#include "database/Udata.h"
#include "windows/bus/Udetailoperationpourentretien.h"

namespace corvanel {

FormDesign TFlisteoperationpourentretien::design() {
    return FormDesign{QStringLiteral("Flisteoperationpourentretien"),
                      QStringLiteral("Flisteoperationpourentretien"),
                      QPoint(216, 160),
                      QSize(696, 500),
                      true,
                      inactiveCaptionColour()};
}

TFlisteoperationpourentretien::TFlisteoperationpourentretien(Forms& forms)
    : TForm(forms.boxes, design()), forms_(forms) {
    DBGrid1 = new TDBGrid(forms.boxes, this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setAccessibleName(QStringLiteral("Opérations"));
    auto edit = [&](const char* name) {
        auto* e = new TDBEdit(forms.boxes, this);
        e->setObjectName(QString::fromLatin1(name));
        return e;
    };
    DBEdit5 = edit("DBEdit5");
    DBMemo2 = new TDBMemo(forms.boxes, this);
    DBMemo2->setObjectName(QStringLiteral("DBMemo2"));
    DBEdit6 = edit("DBEdit6");
    DBEdit7 = edit("DBEdit7");
    DBEdit8 = edit("DBEdit8");
    Label1 =
        makeLabel(this, QStringLiteral("Label1"), QStringLiteral("Identifiant entretien"), DBEdit5);
    Label2 = makeLabel(this, QStringLiteral("Label2"), QStringLiteral("Commentaire"), DBMemo2);
    Label3 = makeLabel(this, QStringLiteral("Label3"), QStringLiteral("Kilometrage Reel"), DBEdit6);
    Label4 = makeLabel(this, QStringLiteral("Label4"), QStringLiteral("Date d'entretien"), DBEdit7);
    Label5 = makeLabel(this, QStringLiteral("Label5"), QStringLiteral("Identifiant Bus"), DBEdit8);
    btnok = makeButton(this, QStringLiteral("btnok"), QStringLiteral("&Ok"), ClickFocus::Keep);
    btannuler =
        makeButton(this, QStringLiteral("btannuler"), QStringLiteral("&Annuler"), ClickFocus::Keep);
    btdetail = makeButton(this, QStringLiteral("btdetail"), QStringLiteral("&Détail"));

    auto* layout = new QGridLayout(this);
    layout->addWidget(Label1, 0, 0);
    layout->addWidget(DBEdit5, 0, 1);
    layout->addWidget(Label3, 1, 0);
    layout->addWidget(DBEdit6, 1, 1);
    layout->addWidget(Label4, 2, 0);
    layout->addWidget(DBEdit7, 2, 1);
    layout->addWidget(Label5, 3, 0);
    layout->addWidget(DBEdit8, 3, 1);
    layout->addWidget(Label2, 0, 2);
    layout->addWidget(DBMemo2, 1, 2, 3, 1);
    layout->addWidget(DBGrid1, 4, 0, 1, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btdetail);
    buttons->addStretch();
    buttons->addWidget(btnok);
    buttons->addWidget(btannuler);
    layout->addLayout(buttons, 5, 0, 1, 3);
    layout->setRowStretch(4, 1);
    layout->setColumnStretch(2, 1);

    // The window opens on the operation grid, where the new row waits; the
    // visit's identifier, which operations refer to, comes last.
    setTabOrder(DBGrid1, DBEdit6);
    setTabOrder(DBEdit6, DBEdit7);
    setTabOrder(DBEdit7, DBEdit8);
    setTabOrder(DBEdit8, DBMemo2);
    setTabOrder(DBMemo2, DBEdit5);
    setTabOrder(DBEdit5, btdetail);
    setTabOrder(btdetail, btnok);
    setTabOrder(btnok, btannuler);

    connect(btnok, &QPushButton::clicked, this, [this] { run([this] { btnokClick(); }); });
    connect(btannuler, &QPushButton::clicked, this, [this] { run([this] { btannulerClick(); }); });
    connect(btdetail, &QPushButton::clicked, this, [this] { run([this] { btdetailClick(); }); });
}

void TFlisteoperationpourentretien::dataReady() {
    Tdata& data = *forms_.data;
    const std::pair<TDBEdit*, cat::Field> edits[] = {{DBEdit5, cat::entretien::ENT_ID},
                                                     {DBEdit6, cat::entretien::ENT_KMREEL},
                                                     {DBEdit7, cat::entretien::ENT_DATE},
                                                     {DBEdit8, cat::entretien::ENT_BUS_ID}};
    for (const auto& [e, field] : edits) {
        e->setDataSource(&data.Dentretien);
        e->setDataField(field);
    }
    DBMemo2->setDataSource(&data.Dentretien);
    DBMemo2->setDataField(cat::entretien::ENT_COM);
    DBGrid1->setDataSource(&data.Doperation);
    DBGrid1->setColumns({cat::operation::OP_ENT_ID, cat::operation::OP_TYOP_ID,
                         cat::operation::OP_COM, cat::operation::op_ent_date,
                         cat::operation::op_tyop_lib});
}

void TFlisteoperationpourentretien::FormClose() {
    TTable& operations = forms_.data->Toperation;
    operations.setMasterFields(QString());
    operations.setMasterSource(nullptr);
}

void TFlisteoperationpourentretien::btnokClick() {
    // An operation the user typed nothing into is no operation.
    storeUnlessUntouched(forms_.data->Toperation);
    Close();
}

void TFlisteoperationpourentretien::btannulerClick() {
    forms_.data->Toperation.cancel();
}

void TFlisteoperationpourentretien::btdetailClick() {
    forms_.data->Toperation.append();
    forms_.Fdetailoperationpourentretien->ShowModal();
}

}  // namespace corvanel
