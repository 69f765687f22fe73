// Sockets a test opens in its own process: a TCP listener with one connection made to it and
// accepted, on 127.0.0.1 or ::1, and a bound UDP socket. Every descriptor is close-on-exec, so
// programs the test starts do not hold them too.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace tw::test {

class TOwnSockets {
 public:
  // family 4 or 6; false from Ok() when the system has no such loopback address.
  explicit TOwnSockets(int family) : FFamily(family) {
    const int af = family == 4 ? AF_INET : AF_INET6;
    FListener = ::socket(af, SOCK_STREAM | SOCK_CLOEXEC, 0);
    FUdp = ::socket(af, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (FListener < 0 || FUdp < 0) return;
    if (!Bind(FListener, 0) || ::listen(FListener, 8) != 0) return;
    ListenPort = LocalPort(FListener);
    FClient = ::socket(af, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage to = Address(ListenPort);
    if (FClient < 0 || ::connect(FClient, reinterpret_cast<sockaddr*>(&to), Size()) != 0) return;
    ClientPort = LocalPort(FClient);
    FServer = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
    if (FServer < 0 || !Bind(FUdp, 0)) return;
    UdpPort = LocalPort(FUdp);
    FOk = true;
  }
  ~TOwnSockets() {
    for (int fd : {FListener, FClient, FServer, FUdp})
      if (fd >= 0) ::close(fd);
  }
  TOwnSockets(const TOwnSockets&) = delete;
  TOwnSockets& operator=(const TOwnSockets&) = delete;

  bool Ok() const { return FOk; }
  // "127.0.0.1" or "::1".
  std::string Loopback() const { return FFamily == 4 ? "127.0.0.1" : "::1"; }
  // Closes the client side first (it goes to FIN_WAIT2, the accepted side to CLOSE_WAIT).
  void CloseClient() {
    ::close(FClient);
    FClient = -1;
  }

  uint16_t ListenPort = 0;
  uint16_t ClientPort = 0;
  uint16_t UdpPort = 0;

 private:
  sockaddr_storage Address(uint16_t port) const {
    sockaddr_storage s;
    std::memset(&s, 0, sizeof s);
    if (FFamily == 4) {
      auto* a = reinterpret_cast<sockaddr_in*>(&s);
      a->sin_family = AF_INET;
      a->sin_port = htons(port);
      a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    } else {
      auto* a = reinterpret_cast<sockaddr_in6*>(&s);
      a->sin6_family = AF_INET6;
      a->sin6_port = htons(port);
      a->sin6_addr = in6addr_loopback;
    }
    return s;
  }
  socklen_t Size() const { return FFamily == 4 ? sizeof(sockaddr_in) : sizeof(sockaddr_in6); }
  bool Bind(int fd, uint16_t port) {
    sockaddr_storage s = Address(port);
    return ::bind(fd, reinterpret_cast<sockaddr*>(&s), Size()) == 0;
  }
  static uint16_t LocalPort(int fd) {
    sockaddr_storage s;
    socklen_t size = sizeof s;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&s), &size) != 0) return 0;
    return ntohs(s.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&s)->sin_port
                                        : reinterpret_cast<sockaddr_in6*>(&s)->sin6_port);
  }

  int FFamily;
  bool FOk = false;
  int FListener = -1, FClient = -1, FServer = -1, FUdp = -1;
};

}  // namespace tw::test
