#include "windows/bus/Udetailoperationpourentretien.h"

namespace corvanel {

FormDesign TFdetailoperationpourentretien::design() {
    return FormDesign{QStringLiteral("Fdetailoperationpourentretien"),
                      QStringLiteral("Fdetailoperationpourentretien"),
                      QPoint(156, 330),
                      QSize(960, 480),
                      true,
                      inactiveCaptionColour()};
}

TFdetailoperationpourentretien::TFdetailoperationpourentretien(Forms& forms)
    : TForm(forms.boxes, design()), forms_(forms) {}

}  // namespace corvanel
