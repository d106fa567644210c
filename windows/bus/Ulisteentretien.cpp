#include "windows/bus/Ulisteentretien.h"

namespace corvanel {

FormDesign TFlisteentretien::design() {
    return FormDesign{QStringLiteral("Flisteentretien"),
                      QStringLiteral("Flisteentretien"),
                      QPoint(262, 236),
                      QSize(688, 252),
                      false,
                      inactiveCaptionColour()};
}

TFlisteentretien::TFlisteentretien(Forms& forms) : TForm(forms.boxes, design()), forms_(forms) {}

}  // namespace corvanel
