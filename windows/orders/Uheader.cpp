#include "windows/orders/Uheader.h"

namespace corvanel {

FormDesign TFheader::design() {
    return FormDesign{QStringLiteral("Fheader"),
                      QStringLiteral("Fheader"),
                      QPoint(197, 234),
                      QSize(508, 480),
                      false,
                      inactiveCaptionColour()};
}

TFheader::TFheader(Forms& forms) : TForm(forms.boxes, design()), forms_(forms) {}

}  // namespace corvanel
