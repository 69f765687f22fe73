// Reports from the kernel of which process owns the sockets that send and receive packets: the
// source of the kernel method of process attribution. A socket reports when its packets'
// endpoints or its owner change (and again now and then while it carries traffic); a packet is
// credited by its endpoints to the latest report made before it was sent.
//
// The reports come from eBPF programs on the root of the cgroup v2 hierarchy. Loading them
// needs rights (CAP_BPF, CAP_PERFMON and CAP_NET_ADMIN, or root): in this process when it has
// them, else through a helper that holds them and passes the reports on (see
// SetSocketEventSourceFactory). Where neither works, the caller falls back to reading the socket
// tables.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tw {

enum class TSocketEventDirection : uint8_t { Sent = 0, Received = 1 };

struct TSocketEvent {
  uint64_t Time = 0;  // CLOCK_MONOTONIC, nanoseconds
  uint64_t Cookie = 0;
  uint32_t Pid = 0;
  TSocketEventDirection Direction = TSocketEventDirection::Sent;
  // The owner is that of the listener the socket was accepted from: the process that accepted
  // it (a worker forked after the listener was made) may be another.
  bool Inherited = false;
  uint8_t Family = 4;       // 4 or 6
  uint8_t Protocol = 0;     // 6 or 17
  uint16_t SourcePort = 0;  // host order
  uint16_t DestinationPort = 0;
  uint8_t Source[16] = {};  // IPv4: the first 4 bytes
  uint8_t Destination[16] = {};
  char Comm[16] = {};  // the process's command name, NUL-padded (not always terminated)
};

class TSocketEventSource {
 public:
  virtual ~TSocketEventSource() = default;
  // Appends the reports made since the last call; never waits for new ones (a source in a
  // helper process asks it for its reports and waits for that answer). Every report of a packet
  // that the capture has already delivered is there once this returns.
  virtual void Poll(std::vector<TSocketEvent>& events) = 0;
  // Reports the kernel could not hand over (its buffer was full).
  virtual uint64_t Lost() const = 0;
  // A descriptor that becomes readable when reports wait (for poll), or -1.
  virtual int Descriptor() const { return -1; }
};

struct TSocketEventOptions {
  // Reports of the sockets that receive packets too, for frames from other hosts. The loopback
  // interface needs only the sending side (every packet there has a local sender), at about
  // half the cost to the programs watched.
  bool Received = true;
};

// Loads the kernel programs into this process and attaches them. Null, with the reason in
// `why`, when the system or the rights do not allow it (or the build has no eBPF support).
// Detached again when the source is destroyed (or the process ends).
std::unique_ptr<TSocketEventSource> OpenKernelSocketEvents(const TSocketEventOptions& options,
                                                           std::string& why);

// How OpenSocketEvents gets its source: in this process (the default), or from a helper that
// holds the rights. Set once at start-up.
using TSocketEventSourceFactory = std::function<std::unique_ptr<TSocketEventSource>(
    const TSocketEventOptions& options, std::string& why)>;
void SetSocketEventSourceFactory(TSocketEventSourceFactory factory);
// The source the program's process attribution uses; null with the reason when none.
std::unique_ptr<TSocketEventSource> OpenSocketEvents(const TSocketEventOptions& options,
                                                     std::string& why);

// The network namespace of this process as the kernel programs name it (its cookie); 0 when
// the kernel cannot tell.
uint64_t CurrentNetnsCookie();

}  // namespace tw
