// The window Flistefou: its controls and handlers.
#pragma once

#include "windows/Forms.h"

namespace corvanel {

class TFlistefou : public TForm {
    Q_OBJECT
  public:
    explicit TFlistefou(Forms& forms);
    static FormDesign design();
    bool built() const override { return false; }

  private:
    Forms& forms_;
};

}  // namespace corvanel
