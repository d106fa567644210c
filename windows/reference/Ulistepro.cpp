#include "windows/reference/Ulistepro.h"

namespace corvanel {

FormDesign TFlistepro::design() {
    return FormDesign{QStringLiteral("Flistepro"),
                      QStringLiteral("Flistepro"),
                      QPoint(208, 214),
                      QSize(870, 386),
                      true,
                      buttonFaceColour()};
}

TFlistepro::TFlistepro(Forms& forms) : TForm(forms.boxes, design()), forms_(forms) {}

}  // namespace corvanel
