#include "windows/reference/Ulisteoperationparmodele.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "controls/FormControls.h"
#include "database/StoredChange.h"
#include "database/Udata.h"

namespace corvanel {

namespace {

// The system colour of inactive window borders, the checklist grid's colour.
QColor inactiveBorderColour() {
    return QColor(0xF4, 0xF7, 0xFC);
}

// A 16 by 16 tick box, transparent around it: a white box with a dark frame,
// and a green tick in it when `ticked`.
QPixmap checkPicture(bool ticked) {
    QPixmap picture(16, 16);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setPen(QColor(0x40, 0x40, 0x40));
    p.setBrush(Qt::white);
    p.drawRect(1, 1, 13, 13);
    if (ticked) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0x10, 0x70, 0x20), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF tick[] = {{4.0, 8.0}, {6.8, 11.0}, {12.0, 4.5}};
        p.drawPolyline(tick, 3);
    }
    return picture;
}

// The two fields of a checklist link, as locate takes several.
const QString kLinkFields =
    QString(cat::busoperation::BOP_TYBUID) + u';' + QString(cat::busoperation::BOP_TYOPID);

}  // namespace

FormDesign TFlisteoperationmodele::design() {
    return FormDesign{QStringLiteral("Flisteoperationmodele"),
                      QStringLiteral("Type operation par modele"),
                      QPoint(354, 305),
                      QSize(524, 320),
                      false,
                      inactiveCaptionColour()};
}

TFlisteoperationmodele::TFlisteoperationmodele(Forms& forms)
    : TForm(forms.boxes, design()), forms_(forms) {
    imgCheck = {checkPicture(false), checkPicture(true)};

    DBEdit1 = new TDBEdit(forms.boxes, this);
    DBEdit1->setObjectName(QStringLiteral("DBEdit1"));
    Label1 =
        makeLabel(this, QStringLiteral("Label1"), QStringLiteral("Modele Type de bus"), DBEdit1);

    DBGrid1 = new TDBGrid(forms.boxes, this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setAccessibleName(QStringLiteral("Types d'opération du modèle"));
    QPalette colours = DBGrid1->palette();
    colours.setColor(QPalette::Base, inactiveBorderColour());
    DBGrid1->setPalette(colours);
    DBGrid1->OnCellClick = [this](int column) { DBGrid1CellClick(column); };
    DBGrid1->OnDrawColumnCell = [this](const TDBGrid::DrawCell& cell) {
        return DBGrid1DrawColumnCell(cell);
    };
    Supprimer1 = attachDeletePopup(this, DBGrid1);
    PopupMenu1 = findChild<QMenu*>(QStringLiteral("PopupMenu1"));

    btok = makeButton(this, QStringLiteral("btok"), QStringLiteral("&Ok"), ClickFocus::Keep);
    btnsupprimmer = makeButton(this, QStringLiteral("btnsupprimmer"), QStringLiteral("&Supprimer"),
                               ClickFocus::Keep);

    auto* layout = new QVBoxLayout(this);
    auto* model = new QHBoxLayout;
    model->addWidget(Label1);
    model->addWidget(DBEdit1, 1);
    layout->addLayout(model);
    layout->addWidget(DBGrid1, 1);
    layout->addLayout(buttonRow({btnsupprimmer}, {btok}));

    connectHandler(this, btok, &QPushButton::clicked, &TFlisteoperationmodele::btokClick);
    connectHandler(this, btnsupprimmer, &QPushButton::clicked,
                   &TFlisteoperationmodele::btnsupprimmerClick);
    connectHandler(this, Supprimer1, &QAction::triggered, &TFlisteoperationmodele::Supprimer1Click);
}

void TFlisteoperationmodele::dataReady() {
    DBEdit1->setDataSource(&forms_.data->Dtypebus);
    DBEdit1->setDataField(cat::typebus::TYBU_MOD);
    DBGrid1->setDataSource(&forms_.data->Dtempo);
    DBGrid1->setColumns({cat::tempo::TEMPO_ID, cat::tempo::TEMPO_LIB, cat::tempo::TEMPO_COC});
    // Screen readers read the third column's ticks as check states.
    DBGrid1->setCheckBoxColumn(2);
}

QVariant TFlisteoperationmodele::currentModel() const {
    TTable& models = forms_.data->Ttypebus;
    if (!models.active() || models.currentRow() < 0) return {};
    TField& id = models.fieldByName(cat::typebus::TYBU_ID);
    return id.isNull() ? QVariant() : id.value();
}

bool TFlisteoperationmodele::findLink(const QVariant& model, const QVariant& type) {
    return forms_.data->Tbusoperation.locate(kLinkFields, QVariantList{model, type});
}

bool TFlisteoperationmodele::removeLinks(const QVariant& model, const QVariant& type) {
    // A pair stored twice (by another program) is removed entirely, so that
    // an unticked row leaves no link behind.
    bool removed = false;
    while (findLink(model, type)) {
        forms_.data->Tbusoperation.deleteRecord();
        removed = true;
    }
    return removed;
}

void TFlisteoperationmodele::FormActivate() {
    Tdata& data = *forms_.data;
    const QVariant model = currentModel();
    TTable& checklist = data.Ttempo;
    // The checklist is made again whole or not at all.
    StoredChange change(data);
    checklist.close();
    checklist.emptyTable();
    checklist.open();
    TField& tempoId = checklist.fieldByName(cat::tempo::TEMPO_ID);
    TField& tempoLib = checklist.fieldByName(cat::tempo::TEMPO_LIB);
    TField& tempoCoc = checklist.fieldByName(cat::tempo::TEMPO_COC);
    TTable& types = data.Ttypeop;
    TField& typeId = types.fieldByName(cat::typeop::TYOP_ID);
    TField& typeLib = types.fieldByName(cat::typeop::TYOP_LIB);
    types.first();
    while (!types.eof()) {
        checklist.append();  // stores the row of the previous pass
        tempoId.setAsInteger(typeId.asInteger());
        tempoLib.setAsString(typeLib.asString());
        tempoCoc.setAsBoolean(model.isValid() && findLink(model, tempoId.value()));
        types.next();
    }
    // The last row is stored too: the whole checklist is in the table, and an
    // Escape in the grid cannot take a row out of it.
    checklist.checkBrowseMode();
    change.commit();
}

void TFlisteoperationmodele::DBGrid1CellClick(int) {
    TTable& checklist = forms_.data->Ttempo;
    TField& tick = checklist.fieldByName(cat::tempo::TEMPO_COC);
    checklist.edit();
    tick.setAsBoolean(!tick.asBoolean());
    checklist.post();
}

bool TFlisteoperationmodele::DBGrid1DrawColumnCell(const TDBGrid::DrawCell& cell) {
    if (cell.column != 2) return false;
    const bool ticked = cell.field && cell.field->valueAt(cell.row).toBool();
    const QPixmap& picture = imgCheck[ticked ? 1 : 0];
    cell.painter->drawPixmap(cell.rect.left() + (cell.rect.width() - picture.width()) / 2,
                             cell.rect.top(), picture);
    return true;
}

void TFlisteoperationmodele::btokClick() {
    Tdata& data = *forms_.data;
    const QVariant model = currentModel();
    TTable& checklist = data.Ttempo;
    TTable& links = data.Tbusoperation;
    TField& tempoId = checklist.fieldByName(cat::tempo::TEMPO_ID);
    TField& tempoCoc = checklist.fieldByName(cat::tempo::TEMPO_COC);
    // The model's links change together: all the ticks are stored, or none.
    StoredChange change(data);
    checklist.first();
    while (model.isValid() && !checklist.eof()) {
        const QVariant type = tempoId.isNull() ? QVariant() : tempoId.value();
        if (type.isValid()) {
            if (!tempoCoc.asBoolean()) {
                removeLinks(model, type);
            } else if (!findLink(model, type)) {
                links.append();
                links.fieldByName(cat::busoperation::BOP_TYBUID).setValue(model);
                links.fieldByName(cat::busoperation::BOP_TYOPID).setValue(type);
            }
        }
        checklist.next();
    }
    // Every link appended is stored before the window closes.
    links.checkBrowseMode();
    change.commit();
    Close();
}

void TFlisteoperationmodele::Supprimer1Click() {
    if (boxes().confirm(confirmDeleteQuestion(), ConfirmStyle::YesDefaultEscapeNo) !=
        BoxAnswer::Yes)
        return;
    TTable& checklist = forms_.data->Ttempo;
    TField& tempoId = checklist.fieldByName(cat::tempo::TEMPO_ID);
    const QVariant model = currentModel();
    if (!model.isValid() || checklist.currentRow() < 0 || tempoId.isNull()) return;
    StoredChange change(*forms_.data);
    if (removeLinks(model, tempoId.value())) {
        checklist.edit();
        checklist.fieldByName(cat::tempo::TEMPO_COC).setAsBoolean(false);
        checklist.post();
    }
    change.commit();
}

void TFlisteoperationmodele::btnsupprimmerClick() {
    Supprimer1Click();
}

}  // namespace corvanel
