#include "windows/bus/Ulistecontrole.h"

namespace corvanel {

FormDesign Tflistecontrole::design() {
    return FormDesign{QStringLiteral("flistecontrole"),
                      QStringLiteral("Controle technique"),
                      QPoint(265, 193),
                      QSize(811, 576),
                      false,
                      inactiveCaptionColour()};
}

Tflistecontrole::Tflistecontrole(Forms& forms) : TForm(forms.boxes, design()), forms_(forms) {}

}  // namespace corvanel
