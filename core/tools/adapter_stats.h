// The adapter statistics: the five driver counters the "Statistics" window and
// `tarnwick-cli interfaces --stats` show, from the interface's counters (sysfs statistics/) and
// the capture buffer's drops of an open adapter.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tw {

class THNAdapter;

struct TAdapterStatistics {
  bool Valid = false;              // the interface's counters could be read
  uint64_t SentWithErrors = 0;     // tx_errors
  uint64_t SentWithoutErrors = 0;  // tx_packets
  uint64_t RecvWithErrors = 0;     // rx_errors
  uint64_t RecvWithoutErrors = 0;  // rx_packets
  // Frames lost on the way in: rx_dropped and rx_missed_errors of the interface, and the frames
  // the capture buffer had no room for.
  uint64_t DroppedFrames = 0;
};

// The counters of the adapter the capture uses (also after the capture stopped: the driver's
// counters go on, the capture buffer's drops stay as they were).
TAdapterStatistics ReadAdapterStatistics(THNAdapter& adapter);
// The counters of an interface by name, without a capture (no capture buffer drops).
TAdapterStatistics ReadInterfaceStatistics(const std::string& name);

struct TAdapterStatisticsField {
  const char* Caption;  // "Sent With Errors", "Sent Without Errors", "Recv With Errors",
                        // "Recv Without Errors", "Dropped Frames"
  const char* Key;      // the same without blanks (JSON)
  uint64_t Value;
};
std::array<TAdapterStatisticsField, 5> AdapterStatisticsFields(const TAdapterStatistics& s);

// A counter in full, in decimal ("18446744073709551615").
std::string CounterText(uint64_t value);

}  // namespace tw
