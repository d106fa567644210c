/*
 * Shows the bound field's boolean and, on a click or Space, flips the field through the data link
 * inside the guard. It then reads the field again, so the tick always matches the field.
 */
#include "controls/TDBCheckBox.h"

#include "ui/Guard.h"

namespace corvanel {

TDBCheckBox::TDBCheckBox(Boxes& boxes, const QString& caption, QWidget* parent)
    : QCheckBox(caption, parent), boxes_(boxes) {
    link_.onDataChange = [this] { showField(); };
    link_.onStateChange = [this] { showField(); };
}

void TDBCheckBox::showField() {
    TField* f = link_.field();
    bool on = false;
    if (f) {
        try {
            // A value that cannot be read as a boolean shows unticked.
            on = f->asBoolean();
        } catch (const std::exception&) {
            on = false;
        }
    }
    setChecked(on);
}

void TDBCheckBox::nextCheckState() {
    guard(boxes_, [this] {
        TField* f = link_.field();
        if (!f || !link_.canModify()) return;
        if (!link_.edit()) return;
        // Written at once: nothing stays pending in a check box.
        f->setAsBoolean(!f->asBoolean());
    });
    // The base toggle is never called: a refused edit leaves the tick as the field holds it.
    showField();
}

}  // namespace corvanel
