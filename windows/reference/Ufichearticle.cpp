#include "windows/reference/Ufichearticle.h"

namespace corvanel {

FormDesign TFficheArticle::design() {
    return FormDesign{QStringLiteral("FficheArticle"),
                      QStringLiteral("FficheArticle"),
                      QPoint(550, 328),
                      QSize(605, 353),
                      true,
                      inactiveCaptionColour()};
}

TFficheArticle::TFficheArticle(Forms& forms) : TForm(forms.boxes, design()), forms_(forms) {}

}  // namespace corvanel
