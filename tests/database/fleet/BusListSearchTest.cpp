// Finding a bus in the bus list by typing, without widgets: a table of typed
// texts and the rows they find, in the list's order, filter included.
#include <gtest/gtest.h>

#include "database/DataFixture.h"
#include "database/fleet/BusListSearch.h"

using namespace corvanel;
using namespace corvanel::test;

namespace {

class BusListSearchTest : public DataFixture {
  protected:
    void SetUp() override {
        DataFixture::SetUp();
        openAll();
    }
};

TEST_F(BusListSearchTest, TypingFindsTheFirstBusByPlateOrFleetNumber) {
    for (auto [plate, number] : {std::pair{"1-ABC-234", "FL-10001"},
                                 {"1-ABD-001", "FL-10002"},
                                 {"2-XYZ-999", "FL-20001"},
                                 {"3-QRS-100", "École 12"},
                                 {"", ""}})
        addRow(data().Tbus, {{"BUS_NUMPL", plate}, {"BUS_NUMID", number}});
    data().Tbus.first();
    const struct {
        const char* typed;
        int row;
    } cases[] = {
        {"1", 0},   {"1abd", 1},  {"1-ABD-0", 1}, {"fl-2", 2}, {"FL10002", 1}, {"xyz", -1},
        {"2 x", 2}, {"ecole", 3}, {"ÉCO", 3},     {"", -1},    {" - .", -1},   {"1-ABC-2345", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(findBusByTyping(data().Tbus, QString::fromUtf8(c.typed)), c.row) << c.typed;
    // In the table's current order, filter included.
    data().Tbus.setFilter("BUS_ID =4");
    data().Tbus.setFiltered(true);
    EXPECT_EQ(findBusByTyping(data().Tbus, "1"), -1);
    EXPECT_EQ(findBusByTyping(data().Tbus, "3"), 0);
}

}  // namespace
