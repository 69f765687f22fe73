// The interface the helper opens: libpcap's handle with the kernel filter, promiscuous
// membership, sending and counters. Nothing here looks into a frame.
#pragma once

#include <pcap/pcap.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/capture/capture_stream.h"
#include "helper/helper_options.h"

namespace tw::helper {

class TCaptureDevice {
 public:
  TCaptureDevice() = default;
  ~TCaptureDevice();
  TCaptureDevice(const TCaptureDevice&) = delete;
  TCaptureDevice& operator=(const TCaptureDevice&) = delete;

  // Opens and activates the interface (this needs the capture rights). On failure the status
  // says why.
  capstream::TStatus Open(const TOptions& options);
  // Promiscuous membership and the kernel filter (an empty program keeps every frame). Needs no
  // rights once the interface is open.
  capstream::TStatus SetFilter(bool promiscuous,
                               const std::vector<capstream::TFilterInstruction>& program);
  capstream::TStatus Send(std::span<const uint8_t> frame);

  // Appends the frames waiting in the kernel to `out` as packet blocks; `flush` is called when
  // `out` grows large. Returns libpcap's result (negative: capture ended, Error() says why).
  using TFlush = void (*)(void* context);
  int Dispatch(std::vector<uint8_t>& out, TFlush flush, void* context);
  capstream::TStatistics Statistics();

  int SelectableFd() const;
  int Dlt() const;
  uint32_t SnapLength() const;
  std::string Error() const;

 private:
  static void OnFrame(u_char* user, const pcap_pkthdr* header, const u_char* bytes);

  pcap_t* FHandle = nullptr;
  std::string FName;
  int FIfIndex = 0;
  bool FPromiscuous = false;
  bool FNanoStamps = false;
  // Dispatch's target while it runs.
  std::vector<uint8_t>* FOut = nullptr;
  TFlush FFlush = nullptr;
  void* FFlushContext = nullptr;
};

// The output buffer is handed over once it holds this much.
constexpr size_t kFlushSize = 256 * 1024;

}  // namespace tw::helper
