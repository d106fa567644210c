#include "windows/reference/Ulistefou.h"

namespace corvanel {

FormDesign TFlistefou::design() {
    return FormDesign{QStringLiteral("Flistefou"),
                      QStringLiteral("Flistefou"),
                      QPoint(312, 223),
                      QSize(665, 461),
                      true,
                      inactiveCaptionColour()};
}

TFlistefou::TFlistefou(Forms& forms) : TForm(forms.boxes, design()), forms_(forms) {}

}  // namespace corvanel
