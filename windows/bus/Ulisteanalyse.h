// The window Flisteanalyse: its controls and handlers.
#pragma once

#include "windows/Forms.h"

namespace corvanel {

class TFlisteanalyse : public TForm {
    Q_OBJECT
  public:
    explicit TFlisteanalyse(Forms& forms);
    static FormDesign design();
    bool built() const override { return false; }

  private:
    Forms& forms_;
};

}  // namespace corvanel
