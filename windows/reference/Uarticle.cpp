#include "windows/reference/Uarticle.h"

namespace corvanel {

FormDesign TFarticle::design() {
    return FormDesign{QStringLiteral("Farticle"),
                      QStringLiteral("Farticle"),
                      QPoint(263, 228),
                      QSize(696, 282),
                      false,
                      inactiveCaptionColour()};
}

TFarticle::TFarticle(Forms& forms) : TForm(forms.boxes, design()), forms_(forms) {}

}  // namespace corvanel
