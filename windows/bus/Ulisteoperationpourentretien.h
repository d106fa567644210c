// The window Flisteoperationpourentretien: its controls and handlers.
#pragma once

#include "windows/Forms.h"

namespace corvanel {

class TFlisteoperationpourentretien : public TForm {
    Q_OBJECT
  public:
    explicit TFlisteoperationpourentretien(Forms& forms);
    static FormDesign design();
    bool built() const override { return false; }

  private:
    Forms& forms_;
};

}  // namespace corvanel
