// The window Fdetailoperationpourentretien: its controls and handlers.
#pragma once

#include "windows/Forms.h"

namespace corvanel {

class TFdetailoperationpourentretien : public TForm {
    Q_OBJECT
  public:
    explicit TFdetailoperationpourentretien(Forms& forms);
    static FormDesign design();
    bool built() const override { return false; }

  private:
    Forms& forms_;
};

}  // namespace corvanel
