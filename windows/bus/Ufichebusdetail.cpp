#include "windows/bus/Ufichebusdetail.h"

namespace corvanel {

FormDesign TFfichebusdetail::design() {
    return FormDesign{QStringLiteral("Ffichebusdetail"),
                      QStringLiteral("Fiche Bus detail"),
                      QPoint(318, 225),
                      QSize(652, 251),
                      false,
                      inactiveCaptionColour()};
}

TFfichebusdetail::TFfichebusdetail(Forms& forms) : TForm(forms.boxes, design()), forms_(forms) {}

}  // namespace corvanel
