/*
 * Builds the pie of a statistics table: a partial sort of the row numbers picks the `count`
 * largest values, each becomes a labelled slice, and what is left over forms one "Other" slice.
 */
#include "core/analysis/pie_slices.h"

#include <algorithm>
#include <numeric>

#include "core/analysis/stats_common.h"

namespace tw {

std::vector<TPieSlice> PieSlices(std::span<const int64_t> values, int64_t total,
                                 const std::function<std::string(size_t row)>& label,
                                 size_t count) {
  std::vector<size_t> rows(values.size());
  std::iota(rows.begin(), rows.end(), size_t{0});
  const size_t top = std::min(count, rows.size());
  // Largest first; equal values keep the table's order.
  std::partial_sort(
      rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(top), rows.end(),
      [&](size_t a, size_t b) { return values[a] != values[b] ? values[a] > values[b] : a < b; });
  std::vector<TPieSlice> slices;
  for (size_t i = 0; i < top && values[rows[i]] > 0; ++i)
    slices.push_back({label(rows[i]), values[rows[i]], PercentText(values[rows[i]], total)});
  int64_t rest = 0;
  // Rows of negative value add nothing to "Other"; with five slices and rows worth 4 and 0 left,
  // Other is 4.
  for (size_t i = top; i < rows.size(); ++i) rest += std::max<int64_t>(values[rows[i]], 0);
  if (rest > 0) slices.push_back({"Other", rest, PercentText(rest, total), true});
  return slices;
}

}  // namespace tw
