// The window Ffichefou: its controls and handlers.
#pragma once

#include "windows/Forms.h"

namespace corvanel {

class TFfichefou : public TForm {
    Q_OBJECT
  public:
    explicit TFfichefou(Forms& forms);
    static FormDesign design();
    bool built() const override { return false; }

  private:
    Forms& forms_;
};

}  // namespace corvanel
