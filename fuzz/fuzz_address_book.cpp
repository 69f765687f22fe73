// Address book files: arbitrary documents must be read or refused with a message, never crash,
// hang or expand entities; a book that was read must write and read back to the same entries,
// none of them refused.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/shared/errors.h"
#include "core/tools/address_book.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view xml(reinterpret_cast<const char*>(data), size);
  std::vector<tw::TBookItem> items;
  try {
    items = tw::BookFromXml(xml);
  } catch (const tw::TError& e) {
    if (std::string_view(e.what()).empty()) std::abort();
    return 0;
  }
  // What was read writes out as a book whose every entry is read again.
  std::vector<tw::TBookItem> again;
  std::vector<std::string> refused;
  try {
    again = tw::BookFromXml(tw::BookToXml(items), &refused);
  } catch (const tw::TError&) {
    std::abort();
  }
  if (again != items || !refused.empty()) std::abort();
  tw::TAddressBook book;
  book.Assign(items);
  for (int column = 0; column < 3; ++column)
    book.Sort(static_cast<tw::TBookColumn>(column), column != 1);
  return 0;
}
