// Sends N Ethernet frames of one size out of an interface as fast as the kernel takes them
// (packet socket, qdisc bypassed, sendmmsg batches). For the capture benchmark script.
// Usage: veth_sender IFACE COUNT [SIZE]
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: veth_sender IFACE COUNT [SIZE]\n");
    return 2;
  }
  const char* iface = argv[1];
  const long count = std::atol(argv[2]);
  const size_t size = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 64;
  // Sizes run from a bare 14-byte Ethernet header up to 1514, which is 1500 bytes of payload plus
  // the header.
  if (count <= 0 || size < 14 || size > 1514) {
    std::fprintf(stderr, "veth_sender: bad count or size\n");
    return 2;
  }
  // With protocol 0 the socket receives no frames; it only sends.
  int fd = socket(AF_PACKET, SOCK_RAW, 0);
  if (fd < 0) {
    std::perror("veth_sender: socket");
    return 1;
  }
  int one = 1;
  // Frames go to the device without passing through the traffic-control queue; the result is not
  // checked.
  setsockopt(fd, SOL_PACKET, PACKET_QDISC_BYPASS, &one, sizeof one);
  sockaddr_ll to{};
  to.sll_family = AF_PACKET;
  // if_nametoindex returns 0 for an unknown name, which is reported together with a bind failure.
  to.sll_ifindex = static_cast<int>(if_nametoindex(iface));
  if (to.sll_ifindex == 0 || bind(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    std::perror("veth_sender: interface");
    return 1;
  }

  constexpr int kBatch = 256;
  // Each slot of a batch has its own buffer and iovec. No destination is set per message, so
  // frames leave through the bound interface.
  std::vector<std::vector<uint8_t>> frames(kBatch, std::vector<uint8_t>(size, 0));
  std::vector<iovec> iov(kBatch);
  std::vector<mmsghdr> messages(kBatch);
  for (int i = 0; i < kBatch; ++i) {
    uint8_t* f = frames[i].data();
    std::memset(f, 0xFF, 6);  // broadcast
    const uint8_t src[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
    std::memcpy(f + 6, src, 6);
    f[12] = 0x88;  // local experimental EtherType
    f[13] = 0xB5;
    iov[i] = {f, size};
    messages[i].msg_hdr = {};
    messages[i].msg_hdr.msg_iov = &iov[i];
    messages[i].msg_hdr.msg_iovlen = 1;
  }
  const auto start = std::chrono::steady_clock::now();
  long sent = 0;
  uint32_t sequence = 0;
  while (sent < count) {
    const int batch = static_cast<int>(std::min<long>(kBatch, count - sent));
    // Bytes 14..17 of each frame get a running count in host byte order. Frames shorter than 18
    // bytes have no room for it and stay identical.
    for (int i = 0; i < batch && size >= 18; ++i) {
      ++sequence;
      std::memcpy(frames[i].data() + 14, &sequence, sizeof sequence);
    }
    // sendmmsg may send fewer than `batch` frames. Only n is counted, and the next pass starts
    // again from frames[0] with new counts.
    int n = sendmmsg(fd, messages.data(), batch, 0);
    if (n < 0) {
      // A full transmit queue is retried rather than treated as an error.
      if (errno == ENOBUFS || errno == EAGAIN) continue;
      std::perror("veth_sender: sendmmsg");
      return 1;
    }
    sent += n;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("sent %ld frames of %zu bytes in %.3f s (%.0f frames/s)\n", sent, size, seconds,
              sent / seconds);
  close(fd);
  return 0;
}
