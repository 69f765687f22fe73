/*
 * Fills the five counters either from an open capture adapter or from an interface's counters read
 * by name. It then turns them into captioned, keyed fields and decimal text.
 */
#include "core/tools/adapter_stats.h"

#include "core/capture/adapter.h"
#include "core/platform/net_device.h"

namespace tw {

TAdapterStatistics ReadAdapterStatistics(THNAdapter& adapter) {
  TAdapterStatistics s;
  // Without a configuration, or when the update fails, every counter stays zero and Valid stays
  // false.
  if (!adapter.Config() || adapter.UpdateAdapterStatistics() != 0) return s;
  // Valid only says whether the interface's counters can be read by name; the values themselves
  // come from the adapter.
  s.Valid = NetDeviceCounters(adapter.Config()->Name()).Valid;
  s.SentWithErrors = adapter.TranWithErr();
  s.SentWithoutErrors = adapter.TranWithoutErr();
  s.RecvWithErrors = adapter.RecvWithErr();
  s.RecvWithoutErrors = adapter.RecvWithoutErr();
  s.DroppedFrames = adapter.Missed();
  return s;
}

TAdapterStatistics ReadInterfaceStatistics(const std::string& name) {
  TAdapterStatistics s;
  TNetDeviceCounters c = NetDeviceCounters(name);
  s.Valid = c.Valid;
  s.SentWithErrors = c.TxErrors;
  s.SentWithoutErrors = c.TxPackets;
  s.RecvWithErrors = c.RxErrors;
  s.RecvWithoutErrors = c.RxPackets;
  // Both kinds of interface-level loss count as dropped frames.
  s.DroppedFrames = c.RxDropped + c.RxMissed;
  return s;
}

std::array<TAdapterStatisticsField, 5> AdapterStatisticsFields(const TAdapterStatistics& s) {
  return {{
      {"Sent With Errors", "SentWithErrors", s.SentWithErrors},
      {"Sent Without Errors", "SentWithoutErrors", s.SentWithoutErrors},
      {"Recv With Errors", "RecvWithErrors", s.RecvWithErrors},
      {"Recv Without Errors", "RecvWithoutErrors", s.RecvWithoutErrors},
      {"Dropped Frames", "DroppedFrames", s.DroppedFrames},
  }};
}

std::string CounterText(uint64_t value) {
  return std::to_string(value);
}

}  // namespace tw
