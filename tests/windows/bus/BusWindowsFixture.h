// The fixture of the bus windows' tests: the generic window fixture, the bus
// windows, and the current bus.
#pragma once

#include "support/WindowsFixture.h"
#include "windows/bus/Udetailoperationpourentretien.h"
#include "windows/bus/Ufichebusdetail.h"
#include "windows/bus/Ulisteanalyse.h"
#include "windows/bus/Ulistebus.h"
#include "windows/bus/Ulistecontrole.h"
#include "windows/bus/Ulisteentretien.h"
#include "windows/bus/Ulisteoperationpourentretien.h"

namespace corvanel::test {

class BusWindowsFixture : public WindowsFixture {
  protected:
    qint64 currentBusId() { return data().Tbus.fieldByName("BUS_ID").asInteger(); }
};

}  // namespace corvanel::test
