// The window Ffichebusdetail: its controls and handlers.
#pragma once

#include "windows/Forms.h"

namespace corvanel {

class TFfichebusdetail : public TForm {
    Q_OBJECT
  public:
    explicit TFfichebusdetail(Forms& forms);
    static FormDesign design();
    bool built() const override { return false; }

  private:
    Forms& forms_;
};

}  // namespace corvanel
