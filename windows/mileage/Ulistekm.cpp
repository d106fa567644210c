#include "windows/mileage/Ulistekm.h"

namespace corvanel {

FormDesign TFlistekm::design() {
    return FormDesign{QStringLiteral("Flistekm"),
                      QStringLiteral("Flistekm"),
                      QPoint(334, 174),
                      QSize(565, 376),
                      false,
                      inactiveCaptionColour()};
}

TFlistekm::TFlistekm(Forms& forms) : TForm(forms.boxes, design()), forms_(forms) {}

}  // namespace corvanel
