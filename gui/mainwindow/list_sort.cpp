/*
 * Sorts the capture list's items in place by one packet-list column. SortCaptureList picks a key
 * getter for the column and passes it to SortBy, which runs std::sort over the list's Items() and
 * compares the keys with their own operator<. A column without a case throws TError, so the list
 * is left untouched.
 */
#include "mainwindow/list_sort.h"

#include <algorithm>
#include <cstring>

#include "shared/errors.h"
#include "shared/formatting.h"
#include "shared/settings.h"

namespace tw::gui {

namespace {

// `Key` may return any type with operator<. std::sort is not stable, so rows with equal keys (two
// frames of the same size, say) may swap places on every sort.
template <class Key>
void SortBy(TCaptureList& list, bool ascending, Key key) {
  auto& items = list.Items();
  if (ascending)
    std::sort(items.begin(), items.end(),
              [&](const TCaptureItem& a, const TCaptureItem& b) { return key(a) < key(b); });
  else
    std::sort(items.begin(), items.end(),
              [&](const TCaptureItem& a, const TCaptureItem& b) { return key(b) < key(a); });
}

}  // namespace

void SortCaptureList(TCaptureList& list, int column, bool ascending) {
  switch (column) {
    case colN:
      SortBy(list, ascending, [](const TCaptureItem& i) { return i.N(); });
      break;
    case colTime:
      SortBy(list, ascending, [](const TCaptureItem& i) { return i.TimeStamp(); });
      break;
    case colMacSource:
      SortBy(list, ascending, [](const TCaptureItem& i) { return i.MacSrc(); });
      break;
    case colMacDestination:
      SortBy(list, ascending, [](const TCaptureItem& i) { return i.MacDst(); });
      break;
    case colFrame:
      SortBy(list, ascending, [](const TCaptureItem& i) { return i.Frame(); });
      break;
    case colProtocol:
      SortBy(list, ascending, [](const TCaptureItem& i) { return i.ProtoText(); });
      break;
    case colIPSource:
      SortBy(list, ascending, [](const TCaptureItem& i) { return i.IPSrc(); });
      break;
    case colIPDestination:
      SortBy(list, ascending, [](const TCaptureItem& i) { return i.IPDst(); });
      break;
    case colPortSource:
      SortBy(list, ascending, [](const TCaptureItem& i) { return i.PortSrc(); });
      break;
    case colPortDestination:
      SortBy(list, ascending, [](const TCaptureItem& i) { return i.PortDst(); });
      break;
    case colSEQ:
      SortBy(list, ascending, [](const TCaptureItem& i) { return i.SEQ(); });
      break;
    case colACK:
      SortBy(list, ascending, [](const TCaptureItem& i) { return i.ACK(); });
      break;
    case colSize:
      SortBy(list, ascending, [](const TCaptureItem& i) { return i.BytesLength(); });
      break;
    default:
      // Any column without a case ends here, negative ones included: -1 cast to a 32-bit unsigned
      // shows as 4294967295.
      throw TError(Format("Cannot sort the column (%u)", static_cast<unsigned>(column)));
  }
}

}  // namespace tw::gui
