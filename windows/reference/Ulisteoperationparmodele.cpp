#include "windows/reference/Ulisteoperationparmodele.h"

namespace corvanel {

FormDesign TFlisteoperationmodele::design() {
    return FormDesign{QStringLiteral("Flisteoperationmodele"),
                      QStringLiteral("Type operation par modele"),
                      QPoint(354, 305),
                      QSize(524, 320),
                      false,
                      inactiveCaptionColour()};
}

TFlisteoperationmodele::TFlisteoperationmodele(Forms& forms)
    : TForm(forms.boxes, design()), forms_(forms) {}

}  // namespace corvanel
