// The window Fheader: its controls and handlers.
#pragma once

#include "windows/Forms.h"

namespace corvanel {

class TFheader : public TForm {
    Q_OBJECT
  public:
    explicit TFheader(Forms& forms);
    static FormDesign design();
    bool built() const override { return false; }

  private:
    Forms& forms_;
};

}  // namespace corvanel
