// The window Flisteentretien: its controls and handlers.
#pragma once

#include "windows/Forms.h"

namespace corvanel {

class TFlisteentretien : public TForm {
    Q_OBJECT
  public:
    explicit TFlisteentretien(Forms& forms);
    static FormDesign design();
    bool built() const override { return false; }

  private:
    Forms& forms_;
};

}  // namespace corvanel
