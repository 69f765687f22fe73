// The pie beside a statistics table: the largest rows by the table's measure, largest first, and
// one "Other" slice for all the rest, each with the share the table shows for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace tw {

inline constexpr size_t kPieRows = 5;

struct TPieSlice {
  std::string Label;    // the row's first column, or "Other"
  int64_t Value = 0;    // the measure (frames, packets)
  std::string Percent;  // Value of `total` as the tables write it ("63.6%")
  bool Other = false;

  bool operator==(const TPieSlice&) const = default;
};

// The `count` largest of `values` (a row's measure by its place in the table; equal values in
// the table's order), largest first, each labelled by `label(row)`; then "Other" with the sum of
// the remaining rows when that is above 0. Rows of value 0 make no slice. `total` is what the
// table's percentages are of.
std::vector<TPieSlice> PieSlices(std::span<const int64_t> values, int64_t total,
                                 const std::function<std::string(size_t row)>& label,
                                 size_t count = kPieRows);

}  // namespace tw
