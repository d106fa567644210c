// The window Fdetailcommande: its controls and handlers.
#pragma once

#include "windows/Forms.h"

namespace corvanel {

class TFdetailcommande : public TForm {
    Q_OBJECT
  public:
    explicit TFdetailcommande(Forms& forms);
    static FormDesign design();
    bool built() const override { return false; }

  private:
    Forms& forms_;
};

}  // namespace corvanel
