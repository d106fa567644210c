#include "windows/bus/Ulistebus.h"

namespace corvanel {

FormDesign TFlistebus::design() {
    return FormDesign{QStringLiteral("Flistebus"),
                      QStringLiteral("Flistebus"),
                      QPoint(354, 266),
                      QSize(462, 346),
                      false,
                      inactiveCaptionColour()};
}

TFlistebus::TFlistebus(Forms& forms) : TForm(forms.boxes, design()), forms_(forms) {}

}  // namespace corvanel
