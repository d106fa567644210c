#include "windows/reference/Ulistetypeoperation.h"

namespace corvanel {

FormDesign TFlistetypeoperation::design() {
    return FormDesign{QStringLiteral("Flistetypeoperation"),
                      QStringLiteral("Flistetypeoperation"),
                      QPoint(528, 485),
                      QSize(671, 220),
                      false,
                      inactiveCaptionColour()};
}

TFlistetypeoperation::TFlistetypeoperation(Forms& forms)
    : TForm(forms.boxes, design()), forms_(forms) {}

}  // namespace corvanel
