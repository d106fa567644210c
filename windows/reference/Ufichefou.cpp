#include "windows/reference/Ufichefou.h"

namespace corvanel {

FormDesign TFfichefou::design() {
    return FormDesign{QStringLiteral("Ffichefou"),
                      QStringLiteral("Ffichefou"),
                      QPoint(246, 311),
                      QSize(503, 381),
                      true,
                      inactiveCaptionColour()};
}

TFfichefou::TFfichefou(Forms& forms) : TForm(forms.boxes, design()), forms_(forms) {}

}  // namespace corvanel
