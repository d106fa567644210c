// The window FficheArticle: its controls and handlers.
#pragma once

#include "windows/Forms.h"

namespace corvanel {

class TFficheArticle : public TForm {
    Q_OBJECT
  public:
    explicit TFficheArticle(Forms& forms);
    static FormDesign design();
    bool built() const override { return false; }

  private:
    Forms& forms_;
};

}  // namespace corvanel
