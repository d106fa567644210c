// The window Fcp: its controls and handlers.
#pragma once

#include "windows/Forms.h"

namespace corvanel {

class TFcp : public TForm {
    Q_OBJECT
  public:
    explicit TFcp(Forms& forms);
    static FormDesign design();
    bool built() const override { return false; }

  private:
    Forms& forms_;
};

}  // namespace corvanel
