// The window Flisteoperationmodele: its controls and handlers.
#pragma once

#include "windows/Forms.h"

namespace corvanel {

class TFlisteoperationmodele : public TForm {
    Q_OBJECT
  public:
    explicit TFlisteoperationmodele(Forms& forms);
    static FormDesign design();
    bool built() const override { return false; }

  private:
    Forms& forms_;
};

}  // namespace corvanel
