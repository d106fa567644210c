// The window Flistetypebus: its controls and handlers.
#pragma once

#include "windows/Forms.h"

namespace corvanel {

class TFlistetypebus : public TForm {
    Q_OBJECT
  public:
    explicit TFlistetypebus(Forms& forms);
    static FormDesign design();
    bool built() const override { return false; }

  private:
    Forms& forms_;
};

}  // namespace corvanel
