// The boxes of the program as real modal widgets.
#pragma once

#include "database/Boxes.h"

namespace corvanel {

class WidgetBoxes : public Boxes {
  public:
    void message(const QString& text) override;
    void error(const QString& text) override;
    BoxAnswer confirm(const QString& question, ConfirmStyle style) override;
    BoxAnswer confirmGridDeletion() override;
    BoxAnswer confirmDoubt(const QString& question, const QString& correct,
                           const QString& goOn) override;
};

}  // namespace corvanel
