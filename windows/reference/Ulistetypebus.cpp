#include "windows/reference/Ulistetypebus.h"

namespace corvanel {

FormDesign TFlistetypebus::design() {
    return FormDesign{QStringLiteral("Flistetypebus"),
                      QStringLiteral("Flistetypebus"),
                      QPoint(416, 240),
                      QSize(535, 220),
                      false,
                      inactiveCaptionColour()};
}

TFlistetypebus::TFlistetypebus(Forms& forms) : TForm(forms.boxes, design()), forms_(forms) {}

}  // namespace corvanel
