#include "windows/orders/Udetailcommande.h"

namespace corvanel {

FormDesign TFdetailcommande::design() {
    return FormDesign{QStringLiteral("Fdetailcommande"),
                      QStringLiteral("Fdetailcommande"),
                      QPoint(218, 237),
                      QSize(696, 467),
                      false,
                      inactiveCaptionColour()};
}

TFdetailcommande::TFdetailcommande(Forms& forms) : TForm(forms.boxes, design()), forms_(forms) {}

}  // namespace corvanel
