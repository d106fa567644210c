#include "windows/bus/Ulisteanalyse.h"

namespace corvanel {

FormDesign TFlisteanalyse::design() {
    return FormDesign{QStringLiteral("Flisteanalyse"),
                      QStringLiteral("Fiche analyse"),
                      QPoint(391, 208),
                      QSize(741, 260),
                      false,
                      inactiveCaptionColour()};
}

TFlisteanalyse::TFlisteanalyse(Forms& forms) : TForm(forms.boxes, design()), forms_(forms) {}

}  // namespace corvanel
