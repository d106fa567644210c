// The window Flistekm: its controls and handlers.
#pragma once

#include "windows/Forms.h"

namespace corvanel {

class TFlistekm : public TForm {
    Q_OBJECT
  public:
    explicit TFlistekm(Forms& forms);
    static FormDesign design();
    bool built() const override { return false; }

  private:
    Forms& forms_;
};

}  // namespace corvanel
