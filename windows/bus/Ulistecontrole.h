// The window flistecontrole: its controls and handlers.
#pragma once

#include "windows/Forms.h"

namespace corvanel {

class Tflistecontrole : public TForm {
    Q_OBJECT
  public:
    explicit Tflistecontrole(Forms& forms);
    static FormDesign design();
    bool built() const override { return false; }

  private:
    Forms& forms_;
};

}  // namespace corvanel
