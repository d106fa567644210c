/*
 * Builds the per-model operation checklist: a name edit on Dtypebus above a grid on Dtempo whose
 * third column is drawn as tick pictures. The data work is done by the fleet functions.
 * FormActivate rebuilds the checklist, a cell click toggles a tick, and "&Ok" writes the ticks
 * back and closes. The popup's Supprimer and the button both remove the current link after a
 * confirmation. The window itself only wires widgets to those functions and paints the ticks.
 */
#include "windows/reference/Ulisteoperationparmodele.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "controls/FormControls.h"
#include "database/Udata.h"
#include "database/fleet/Checklist.h"

namespace corvanel {

namespace {

// The system colour of inactive window borders, the checklist grid's colour.
QColor inactiveBorderColour() {
    // A fixed colour, not one read from the system palette.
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
    // With a one-pixel pen the frame covers pixels 1 to 14, leaving a transparent one-pixel margin
    // inside the 16-pixel picture.
    p.drawRect(1, 1, 13, 13);
    if (ticked) {
        // Antialiasing is turned on only after the frame, so the frame stays sharp and only the
        // tick is smoothed.
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0x10, 0x70, 0x20), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The stroke goes down from (4, 8) to (6.8, 11), then up to (12, 4.5), staying inside the
        // frame.
        const QPointF tick[] = {{4.0, 8.0}, {6.8, 11.0}, {12.0, 4.5}};
        p.drawPolyline(tick, 3);
    }
    return picture;
}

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
    // Index 0 is the empty box and 1 the ticked one, matching the ticked ? 1 : 0 lookup in
    // DBGrid1DrawColumnCell.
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
    // The callbacks reach forms_.data only when invoked, so setting them before dataReady binds
    // the grid is harmless.
    DBGrid1->OnCellClick = [this](int column) { DBGrid1CellClick(column); };
    DBGrid1->OnDrawColumnCell = [this](const TDBGrid::DrawCell& cell) {
        return DBGrid1DrawColumnCell(cell);
    };
    Supprimer1 = attachDeletePopup(this, DBGrid1);
    // Looked up by object name among the window's children; findChild returns null if none has
    // that name.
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
    // The checklist comes first: the window opens on it, not on the name.
    setTabChain({DBGrid1, DBEdit1, btok, btnsupprimmer});

    connectHandler(this, btok, &QPushButton::clicked, &TFlisteoperationmodele::btokClick);
    connectHandler(this, btnsupprimmer, &QPushButton::clicked,
                   &TFlisteoperationmodele::btnsupprimmerClick);
    connectHandler(this, Supprimer1, &QAction::triggered, &TFlisteoperationmodele::Supprimer1Click);
}

void TFlisteoperationmodele::dataReady() {
    DBEdit1->bindTo(&forms_.data->Dtypebus, cat::typebus::TYBU_MOD);
    DBGrid1->setDataSource(&forms_.data->Dtempo);
    DBGrid1->setColumns({cat::tempo::TEMPO_ID, cat::tempo::TEMPO_LIB, cat::tempo::TEMPO_COC});
    // Screen readers read the third column's ticks as check states.
    DBGrid1->setCheckBoxColumn(2);
}

void TFlisteoperationmodele::FormActivate() {
    rebuildChecklist(*forms_.data);
}

void TFlisteoperationmodele::DBGrid1CellClick(int) {
    toggleTick(*forms_.data);
}

bool TFlisteoperationmodele::DBGrid1DrawColumnCell(const TDBGrid::DrawCell& cell) {
    // Columns 0 and 1 return false, so the grid paints them itself.
    if (cell.column != 2) return false;
    // A null field counts as unticked rather than being dereferenced.
    const bool ticked = cell.field && cell.field->valueAt(cell.row).toBool();
    const QPixmap& picture = imgCheck[ticked ? 1 : 0];
    // Example: a 60-pixel-wide cell at left 100 places the 16-pixel picture at 100 + (60 - 16) / 2
    // = 122.
    cell.painter->drawPixmap(cell.rect.left() + (cell.rect.width() - picture.width()) / 2,
                             cell.rect.top(), picture);
    return true;
}

void TFlisteoperationmodele::btokClick() {
    writeTicksBack(*forms_.data);
    Close();
}

void TFlisteoperationmodele::Supprimer1Click() {
    // Only an explicit Yes removes the link; with this style Escape answers No.
    if (boxes().confirm(confirmDeleteQuestion(), ConfirmStyle::YesDefaultEscapeNo) ==
        BoxAnswer::Yes)
        removeCurrentLink(*forms_.data);
}

void TFlisteoperationmodele::btnsupprimmerClick() {
    // Shares the menu's confirmation, so both ways of deleting ask the same question.
    Supprimer1Click();
}

}  // namespace corvanel
