// The readers of the kernel's socket lists over arbitrary bytes: sock_diag answers and the
// /proc/net tables. The first byte picks the reader, protocol and family.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/tools/socket_diag.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t selector = data[0];
  std::span<const uint8_t> rest(data + 1, size - 1);
  const auto protocol = selector & 1 ? tw::TSocketProtocol::Udp : tw::TSocketProtocol::Tcp;
  const int family = selector & 2 ? 6 : 4;
  std::vector<tw::TSocketEntry> out;
  if (selector & 4) {
    int error = 0;
    // A copy of its own, so that a read past the answer is caught however it is aligned.
    std::vector<uint8_t> buffer(rest.begin(), rest.end());
    tw::ParseSockDiagBuffer(buffer, selector >> 3, protocol, out, error);
  } else {
    tw::ParseProcNetTable(std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size()),
                          protocol, family, out);
  }
  volatile uint64_t sum = 0;
  for (const tw::TSocketEntry& e : out) sum = sum + e.Inode + e.LocalPort + e.RemotePort;
  return 0;
}
