// The window Flistetypeoperation: its controls and handlers.
#pragma once

#include "windows/Forms.h"

namespace corvanel {

class TFlistetypeoperation : public TForm {
    Q_OBJECT
  public:
    explicit TFlistetypeoperation(Forms& forms);
    static FormDesign design();
    bool built() const override { return false; }

  private:
    Forms& forms_;
};

}  // namespace corvanel
