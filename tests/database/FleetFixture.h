// The fixture of the computations over the whole fleet (the overview, what
// is due): the sixteen tables open, the readings on their day-then-bus tag,
// and readings added in one call.
#pragma once

#include "database/DataFixture.h"

namespace corvanel::test {

class FleetFixture : public DataFixture {
  protected:
    void SetUp() override {
        DataFixture::SetUp();
        openAll();
        data().Tkm.setIndexName(QStringLiteral("ikm_pk"));
    }
    void reading(const QDate& day, const QVariant& bus, const QVariant& km) {
        addRow(data().Tkm, {{"KM_DATE", day}, {"KM_BUS_ID", bus}, {"KM_KM", km}});
    }
};

}  // namespace corvanel::test
