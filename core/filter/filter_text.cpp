/*
 * Trims blanks from filter text and reads signed decimal integers that must fit 32 bits.
 * FilterParseInt reports failure through its result, and FilterStrToInt turns that failure into a
 * TError for callers that stop on bad input.
 */
#include "core/filter/filter_text.h"

#include "core/shared/errors.h"
#include "core/shared/formatting.h"

namespace tw {

namespace {
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
}  // namespace

std::string_view FilterTrimmed(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool FilterParseInt(std::string_view text, int64_t& value) {
  text = FilterTrimmed(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // Ten digits at most keeps v far below the int64 limit, so the loop cannot overflow before the
  // range check.
  if (text.empty() || text.size() > 10) return false;
  int64_t v = 0;
  for (char c : text) {
    // A blank between the sign and the digits fails here, so "- 5" is rejected.
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (negative) v = -v;
  // "-2147483648" passes, but "2147483648" does not.
  if (v < INT32_MIN || v > INT32_MAX) return false;
  value = v;
  return true;
}

int64_t FilterStrToInt(std::string_view text) {
  int64_t v = 0;
  if (!FilterParseInt(text, v))
    throw TError(
        Format("'%.*s' is not a valid integer value", static_cast<int>(text.size()), text.data()));
  return v;
}

}  // namespace tw
