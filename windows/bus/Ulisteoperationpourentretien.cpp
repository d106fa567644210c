#include "windows/bus/Ulisteoperationpourentretien.h"

namespace corvanel {

FormDesign TFlisteoperationpourentretien::design() {
    return FormDesign{QStringLiteral("Flisteoperationpourentretien"),
                      QStringLiteral("Flisteoperationpourentretien"),
                      QPoint(216, 160),
                      QSize(696, 500),
                      true,
                      inactiveCaptionColour()};
}

TFlisteoperationpourentretien::TFlisteoperationpourentretien(Forms& forms)
    : TForm(forms.boxes, design()), forms_(forms) {}

}  // namespace corvanel
