// The window Flistepro: its controls and handlers.
#pragma once

#include "windows/Forms.h"

namespace corvanel {

class TFlistepro : public TForm {
    Q_OBJECT
  public:
    explicit TFlistepro(Forms& forms);
    static FormDesign design();
    bool built() const override { return false; }

  private:
    Forms& forms_;
};

}  // namespace corvanel
