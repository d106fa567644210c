// The window Flistebus: its controls and handlers.
#pragma once

#include "windows/Forms.h"

namespace corvanel {

class TFlistebus : public TForm {
    Q_OBJECT
  public:
    explicit TFlistebus(Forms& forms);
    static FormDesign design();
    bool built() const override { return false; }

  private:
    Forms& forms_;
};

}  // namespace corvanel
