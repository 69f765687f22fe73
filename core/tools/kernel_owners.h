// The kernel method of process attribution, in memory: the reports of core/platform's socket
// events kept by packet endpoints, so that a captured packet is credited to the process whose
// socket sent (or received) it at the time it was captured, even when that process has exited
// since.
//
// For each endpoint key and direction the latest few owners are kept with the time each began;
// a packet takes the owner whose report came last before the packet was captured (a report is
// made before its packet reaches the capture, so one that follows it by more than a moment
// belongs to a later socket that reuses the endpoints). Keys whose newest report is older than
// the keep time are forgotten: a socket carrying traffic reports again every second.
//
// Not thread-safe: one attribution thread uses it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/platform/socket_events.h"
#include "core/shared/ip_util.h"
#include "core/tools/socket_table.h"

namespace tw {

// A packet's endpoints as the kernel reports them.
struct TPacketEndpoints {
  uint8_t Family = 4;  // 4 or 6
  uint8_t Protocol = 0;
  uint16_t SourcePort = 0;
  uint16_t DestinationPort = 0;
  uint8_t Source[16] = {};  // IPv4: the first 4 bytes, the rest zero
  uint8_t Destination[16] = {};

  static TPacketEndpoints Of(int32_t protocol, const TIPAddr& source, uint16_t sourcePort,
                             const TIPAddr& destination, uint16_t destinationPort);
  static TPacketEndpoints Of(const TSocketEvent& event);
  // The same connection the other way.
  TPacketEndpoints Reversed() const;
  bool operator==(const TPacketEndpoints&) const = default;
};

// An owner as the kernel reported it.
struct TKernelOwner {
  TSocketOwnerPtr Owner;
  // Recorded for the listener the socket was accepted from (see TSocketEvent::Inherited).
  bool Inherited = false;
  explicit operator bool() const { return Owner != nullptr; }
};

class TKernelOwners {
 public:
  struct TOptions {
    // How long after a packet was captured a report may be dated and still be its own (the
    // two clocks are read at slightly different moments).
    uint64_t ToleranceNs = 1'000'000;
    // Keys without a report for this long are forgotten.
    uint64_t KeepNs = 30'000'000'000ull;
    std::string ProcRoot = "/proc";
    // Replaces how a process is named (tests): the owner of `pid`, whose command name the
    // report gives.
    std::function<TSocketOwnerPtr(uint32_t pid, const std::string& comm)> Name;
  };

  TKernelOwners();
  explicit TKernelOwners(TOptions options);

  // Takes in reports in the order the kernel made them.
  void Add(const TSocketEvent& event);
  void Add(const std::vector<TSocketEvent>& events) {
    for (const TSocketEvent& e : events) Add(e);
  }

  // The owner of the socket that sent (Sent) or received (Received) a packet with these
  // endpoints captured at `time` (CLOCK_MONOTONIC nanoseconds). Empty when no report explains
  // it.
  TKernelOwner Find(TSocketEventDirection direction, const TPacketEndpoints& endpoints,
                    uint64_t time) const;
  // The process that sent the packet: its sending socket's owner, else the owner of the socket
  // at its source that receives from its destination (a SYN-ACK, sent by a socket that is not
  // yet a full socket, goes back to the process whose listener received the SYN).
  TKernelOwner Sender(const TPacketEndpoints& endpoints, uint64_t time) const;
  // The process that received the packet, by the same two rules the other way round.
  TKernelOwner Receiver(const TPacketEndpoints& endpoints, uint64_t time) const;

  // Forgets keys whose newest report is older than the keep time before `now`.
  void Expire(uint64_t now);
  size_t KeyCount() const { return FKeys.size(); }

 private:
  struct TKey {
    TPacketEndpoints Endpoints;
    TSocketEventDirection Direction;
    bool operator==(const TKey&) const = default;
  };
  struct TKeyHash {
    size_t operator()(const TKey& key) const;
  };
  struct TOwnerSince {
    uint64_t Since = 0;
    TKernelOwner Owner;
  };
  struct THistory {
    uint64_t Newest = 0;              // time of the newest report
    std::vector<TOwnerSince> Owners;  // oldest first, at most kMaxOwners
  };
  struct TProcess {
    std::string Comm;
    uint64_t Named = 0;  // when it was named (report time)
    TSocketOwnerPtr Owner;
  };
  TSocketOwnerPtr OwnerOf(uint32_t pid, const std::string& comm, uint64_t time);

  TOptions FOptions;
  std::unordered_map<TKey, THistory, TKeyHash> FKeys;
  std::unordered_map<uint32_t, TProcess> FProcesses;
};

// The owner of a process that reported a socket: what /proc tells of it while it runs (its
// executable's name and path), else its command name alone.
TSocketOwnerPtr ReportedOwner(uint32_t pid, const std::string& comm,
                              const std::string& procRoot = "/proc");

// CLOCK_MONOTONIC now, and a capture time stamp (Unix time) moved onto that clock.
uint64_t MonotonicNowNs();
uint64_t MonotonicOfUnixTime(int64_t seconds, uint32_t nanoseconds);

}  // namespace tw
