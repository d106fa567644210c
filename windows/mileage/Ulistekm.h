// The window Flistekm: the daily odometer readings of the fleet.
//
// Its grid shows every reading of `Tkm` (kilometres, day, bus, then the
// bus's plate and identification number) in the order of tag "ikm_pk",
// newest day first; a reading that cannot be right shows in a warning colour.
// The first time the window is shown on a given day it creates one reading
// per bus, dated that day and carrying the bus identifier, so that the user
// only types the kilometres; the rows are stored at once, the grid standing
// on the first of them. "&Ok" stores the pending reading and closes the
// window; closing recomputes the fleet overview of the main window.
#pragma once

#include <QAction>
#include <QDate>
#include <QMenu>
#include <QPushButton>
#include <functional>

#include "controls/TDBGrid.h"
#include "windows/Forms.h"

namespace corvanel {

class TFlistekm : public TForm {
    Q_OBJECT
  public:
    // Before: forms.boxes outlives the window. The grid is bound to
    // forms.data->Dkm in dataReady().
    explicit TFlistekm(Forms& forms);
    static FormDesign design();

    // The editable grid on Dkm: columns KM_KM, KM_DATE, KM_BUS_ID, then the
    // bus's plate and identification number; its context menu is PopupMenu1.
    TDBGrid* DBGrid1;
    // The grid's popup menu, with the one entry "Supprimer" (Supprimer1).
    QMenu* PopupMenu1;
    QAction* Supprimer1;
    QPushButton* btnok;         // "&Ok"
    QPushButton* btnsupprimer;  // "&Supprimer"

    // The day the readings are created for: the system's date. Tests set it
    // to pin the day or to pass to the next one.
    std::function<QDate()> today = [] { return QDate::currentDate(); };

    // Before: the data module exists (forms.data set). After: DBGrid1 shows
    // Dkm with its three columns, then the bus's plate and identification
    // number (read-only); the kilometres cell of a doubtful reading shows
    // in doubtfulReadingColour() with its previous reading as tooltip.
    void dataReady() override;

    // The kilometres cells flagged by the reading check (ReadingCheck.h):
    // below the bus's previous reading, or too far above it.
    static QColor doubtfulReadingColour() { return QColor(255, 190, 120); }
    // The hint of the kilometres cell of `row` showing `text` (typed or
    // stored): doubtfulReadingColour() and "Relevé précédent : ..." when the
    // reading is doubtful; none otherwise (empty or unreadable text, no
    // previous reading).
    CellHint kilometresHint(int row, const QString& text) const;

    // Each time the window is shown: makeDayReadings for today()
    // (database/fleet/DayReadings.h). When no reading of any bus is dated today,
    // one row per bus is made and stored, all together, the last one
    // included; the grid then stands on the first of today's rows.
    // Public so that benchmarks can time it.
    void FormActivate() override;

    // Posts Tkm when it is in Edit or Insert, then closes the window. When the
    // post is refused (typed text that is not a number, a failing write) the
    // exception passes on and the window stays open with the row pending.
    void btnokClick();
    // Asks confirmDeleteQuestion() ("&Oui" default, Escape "&Non"); on Yes
    // deletes on Tkm: a pending new row is discarded, a stored reading is
    // removed. On No, or a box closed without an answer, nothing happens.
    // On a table without rows, Yes throws the cursor's empty-table message.
    void btnsupprimerClick();
    // The popup entry "Supprimer": the same as btnsupprimerClick.
    void Supprimer1Click();

    // Before a reading is stored while the window is open (Tkm's
    // BeforePost): a reading the check doubts (judgeCurrentReading) asks
    // doubtfulReadingQuestion() with "Corriger" (the default, and Escape)
    // and "Enregistrer quand même"; unless the answer is the latter, throws
    // Cancelled, so that nothing is stored and the row stays as typed.
    void confirmReading(const TTable& km);

  protected:
    // However the window closes: recomputes the fleet overview
    // (forms.CalculEntretienControle); readings are stored without question
    // again.
    void FormClose() override;

  private:
    Forms& forms_;
};

}  // namespace corvanel
