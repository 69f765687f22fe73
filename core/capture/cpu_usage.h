// The CPU usage meter of the status bar: the machine's busy share since the previous reading.
#pragma once

#include "core/platform/system_times.h"

namespace tw {

class TCPUUsage {
 public:
  // Takes the first reading.
  TCPUUsage() : FLast(ReadSystemTimes()) {}
  // 100 x (dKernel + dUser - dIdle) / (dKernel + dUser), truncated; 0 when no time passed.
  // Keeps the new times for the next reading.
  int Reading() { return Reading(ReadSystemTimes()); }
  int Reading(const TSystemTimes& now);

 private:
  TSystemTimes FLast;
};

}  // namespace tw
