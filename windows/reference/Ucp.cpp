#include "windows/reference/Ucp.h"

namespace corvanel {

FormDesign TFcp::design() {
    return FormDesign{
        QStringLiteral("Fcp"),  QStringLiteral("Fcp"), QPoint(287, 299), QSize(648, 363), true,
        inactiveCaptionColour()};
}

TFcp::TFcp(Forms& forms) : TForm(forms.boxes, design()), forms_(forms) {}

}  // namespace corvanel
