// The pie beside a statistics table: its slices are the table's largest rows with the table's
// percentages, whatever order the table is sorted in, and "Other" holds the rest.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "core/analysis/pie_slices.h"

namespace tw {
void PrintTo(const TPieSlice& s, std::ostream* os) {
  *os << '{' << s.Label << ' ' << s.Value << ' ' << s.Percent << (s.Other ? " other}" : "}");
}
}  // namespace tw

namespace tw::test {
namespace {

std::vector<TPieSlice> Slices(const std::vector<int64_t>& values, int64_t total) {
  return PieSlices(values, total, [](size_t row) { return "row" + std::to_string(row); });
}

TEST(PieSlices, TheLargestRowsAndOneOtherSlice) {
  // Rows in the table's order (sorted by name, say): the largest five make the pie.
  EXPECT_EQ(Slices({10, 700, 30, 5, 200, 40, 15}, 1000),
            (std::vector<TPieSlice>{{"row1", 700, "70.0%"},
                                    {"row4", 200, "20.0%"},
                                    {"row5", 40, "4.0%"},
                                    {"row2", 30, "3.0%"},
                                    {"row6", 15, "1.5%"},
                                    {"Other", 15, "1.5%", true}}));
  // The same rows in another order give the same pie.
  EXPECT_EQ(Slices({15, 40, 200, 700, 30, 5, 10}, 1000)[0], (TPieSlice{"row3", 700, "70.0%"}));
  // Equal values: the table's order decides; no "Other" when nothing is left over.
  EXPECT_EQ(Slices({20, 20, 20, 20, 20}, 100), (std::vector<TPieSlice>{{"row0", 20, "20.0%"},
                                                                       {"row1", 20, "20.0%"},
                                                                       {"row2", 20, "20.0%"},
                                                                       {"row3", 20, "20.0%"},
                                                                       {"row4", 20, "20.0%"}}));
}

TEST(PieSlices, PercentagesAreOfTheTablesTotalNotOfThePie) {
  // The table's total may hold frames no row shows (http is 63.6% of all frames, not 88%).
  const auto slices = Slices({636, 87}, 1000);
  ASSERT_EQ(slices.size(), 2u);
  EXPECT_EQ(slices[0].Percent, "63.6%");
  EXPECT_EQ(slices[1].Percent, "8.7%");
}

TEST(PieSlices, EmptyAndZeroRowsMakeNoSlice) {
  EXPECT_TRUE(Slices({}, 0).empty());
  EXPECT_TRUE(Slices({0, 0}, 0).empty());
  EXPECT_EQ(Slices({0, 3, 0, 0, 0, 0, 0}, 3), (std::vector<TPieSlice>{{"row1", 3, "100.0%"}}));
  EXPECT_EQ(PieSlices(
                std::vector<int64_t>{5, 4, 3}, 12, [](size_t) { return "x"; }, 1)
                .back(),
            (TPieSlice{"Other", 7, "58.33%", true}));
}

}  // namespace
}  // namespace tw::test
