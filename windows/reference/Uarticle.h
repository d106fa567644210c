// The window Farticle: its controls and handlers.
#pragma once

#include "windows/Forms.h"

namespace corvanel {

class TFarticle : public TForm {
    Q_OBJECT
  public:
    explicit TFarticle(Forms& forms);
    static FormDesign design();
    bool built() const override { return false; }

  private:
    Forms& forms_;
};

}  // namespace corvanel
