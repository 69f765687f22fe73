// The loopback monitor's capture: TCP and UDP payload over IPv4 and IPv6 on `lo`, each packet
// attributed to the local process that sent it.
//
// Attribution has two methods. "kernel": the kernel's reports of which process owns which
// socket (core/platform/socket_events.h, kept by kernel_owners.h) credit each packet to the
// socket that sent it, at the moment it was sent, so a program that connects, talks and exits
// within a millisecond is credited like any other. "socket table", where the kernel method
// cannot be had (no rights, an old kernel, a build without eBPF) and, under the kernel method,
// for sockets made before the capture began: the packet's source endpoint is looked up in the
// socket-to-process cache (socket_owner_cache.h), else its destination (the receiver,
// direction fdSTOC), else the process last seen for the same endpoints, else "System" when a
// socket without a process holds it, else process 0 shown as "0x00000000".
//
// Threads: the capture thread only parses the frame and queues a copy of the payload; an
// attribution thread of the monitor takes in the kernel's reports, looks the packets up and
// appends them to the packet list in arrival order. Under the socket table a packet whose sender
// the cache does not know yet waits for a table read that began after the packet arrived (one
// read serves every packet waiting), so a new connection's first packets are attributed like the
// rest and a burst is never held up by /proc.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/capture/adapter.h"
#include "core/platform/socket_events.h"
#include "core/tools/kernel_owners.h"
#include "core/tools/loopback_session.h"
#include "core/tools/socket_owner_cache.h"

namespace tw {

// What the monitor takes from a frame.
struct TLoopbackPacket {
  int32_t Protocol = 0;  // 6 or 17
  TIPAddr Source;        // IPv4 or IPv6
  TIPAddr Destination;
  uint16_t SourcePort = 0;
  uint16_t DestinationPort = 0;
  const uint8_t* Payload = nullptr;
  size_t PayloadLength = 0;
  bool Opening = false;     // a TCP SYN (or SYN-ACK): a connection is being set up
  bool FromOpener = false;  // a TCP SYN without ACK: its sender is the client
  uint64_t Time = 0;        // when it was captured, CLOCK_MONOTONIC nanoseconds (0: unknown)

  TPacketEndpoints Endpoints() const {
    return TPacketEndpoints::Of(Protocol, Source, SourcePort, Destination, DestinationPort);
  }
};

// The TCP or UDP packet of an Ethernet frame carrying IPv4 or IPv6 (after any VLAN tags and IPv6
// extension headers): false for other frames, fragments and headers that do not fit. The
// payload (possibly empty) is bounded by the IP datagram's length, the UDP length and the
// captured bytes.
bool LoopbackPacketOf(const uint8_t* frame, size_t length, TLoopbackPacket& packet);

// How packets are credited to processes.
enum class TOwnerMethod : uint8_t { Kernel, SocketTable };
// "kernel", "socket table".
const char* OwnerMethodName(TOwnerMethod method);

// Decides whose packet it is. Not thread-safe: one attribution thread uses it.
class TLoopbackAttribution {
 public:
  using TClock = TSocketOwnerCache::TClock;
  // `kernel`: the kernel method's reports, asked first; null for the socket table alone.
  explicit TLoopbackAttribution(TSocketOwnerCache& cache, const TKernelOwners* kernel = nullptr)
      : FCache(cache), FKernel(kernel) {}
  void SetKernelOwners(const TKernelOwners* kernel) { FKernel = kernel; }

  // Fills FProcessID, FProcessName, the endpoints and FDirection of `item` for a packet from
  // source to destination. False when the cache does not know the sender yet and its tables
  // were last read before `arrival`: try again after RefreshFor(arrival).
  bool TryAttribute(TLBSessionItem& item, const TLoopbackPacket& packet,
                    TClock::time_point arrival);
  // Attributes with whatever is known (the fallbacks of the rule above).
  void Attribute(TLBSessionItem& item, const TLoopbackPacket& packet);
  // Reads the tables unless they were read after `arrival`.
  void RefreshFor(TClock::time_point arrival);
  // A connection is opening from the packet's source: reads the tables now when they do not
  // know it, so that its process is known before its first payload (and before a short-lived
  // program has exited).
  void Prepare(const TLoopbackPacket& packet, TClock::time_point arrival);

 private:
  struct TEndpoints {
    TIPAddr Local, Remote;
    uint16_t LocalPort, RemotePort;
    int32_t Protocol;
    bool operator==(const TEndpoints&) const = default;
  };
  struct THash {
    size_t operator()(const TEndpoints& e) const;
  };
  TSocketOwnerPtr LookupSocket(const TEndpoints& e);
  // The process holding the connected socket with these endpoints at the last table read.
  TSocketOwnerPtr HeldBy(const TEndpoints& e) const;
  // The socket's owner, or its listener's when the socket has no process.
  TSocketOwnerPtr LookupOwner(const TEndpoints& e);
  void Assign(TLBSessionItem& item, const TSocketOwnerPtr& owner, const TEndpoints& e,
              TFlowDirection direction);
  void Remember(const TEndpoints& e, const TSocketOwnerPtr& owner);

  // The kernel's report of the packet's sender; empty without one.
  TKernelOwner KernelSender(const TLoopbackPacket& packet) const;

  TSocketOwnerCache& FCache;
  const TKernelOwners* FKernel;
  TClock::time_point FLastRead{};
  std::unordered_map<TEndpoints, TSocketOwnerPtr, THash> FLastSeen;
};

// The process name a packet is shown under: the executable's path, its name when the path
// cannot be read, "System" for process 0.
std::string LoopbackProcessName(const TSocketOwner& owner);

class TLoopbackMonitor {
 public:
  // Packets go to `packets` (appended under its lock). `cache` may be shared; null: the
  // monitor's own.
  explicit TLoopbackMonitor(TLBSessionList& packets, TSocketOwnerCache* cache = nullptr);
  ~TLoopbackMonitor();
  TLoopbackMonitor(const TLoopbackMonitor&) = delete;
  TLoopbackMonitor& operator=(const TLoopbackMonitor&) = delete;

  // Whether Start tries the kernel method (on unless switched off).
  void SetUseKernel(bool use) { FUseKernel = use; }
  // Starts capturing on the loopback interface (`lo`). Result codes of THNAdapter::OpenAdapter;
  // LastError() says why it failed. The kernel method is used when it can be had; Method() and
  // KernelUnavailableReason() tell which is in use and why the kernel's is not.
  int Start(const std::string& interfaceName = "lo");
  // Stops capturing; the packets already captured are attributed and appended before it returns.
  void Stop();
  bool Capturing() const { return FAdapter.IsOpened(); }
  const std::string& LastError() const { return FLastError; }

  // Process filter: 0 keeps every packet, otherwise only the packets of this process.
  void SetFilteredPID(uint32_t pid) { FFilteredPID.store(pid); }
  uint32_t FilteredPID() const { return FFilteredPID.load(); }
  // Called on the attribution thread for each packet, after it was appended (under the list's
  // lock) when packets are kept.
  void SetOnPacket(std::function<void(const TLBSessionItem&)> handler) {
    FOnPacket = std::move(handler);
  }
  // Whether packets go to the list (on unless switched off, for a monitor that only shows each
  // packet once through the handler and keeps nothing). Set while stopped.
  void SetKeepPackets(bool keep) { FKeep = keep; }

  TOwnerMethod Method() const { return FMethod; }
  const std::string& KernelUnavailableReason() const { return FKernelWhy; }
  // Reports the kernel could not hand over (a full buffer): their packets fall back to the
  // socket table.
  uint64_t KernelLost() const { return FEvents ? FEvents->Lost() : 0; }

  // Packets with payload seen, and frames the capture buffer had no room for.
  uint64_t Seen() const { return FSeen.load(); }
  uint64_t Dropped() const { return FAdapter.CaptureDrops(); }
  TSocketOwnerCache& Cache() { return *FCache; }

 private:
  struct TPending {
    bool Hint = false;  // a connection opening: only warms the cache
    TLBSessionItem Item;
    TLoopbackPacket Packet;  // endpoints only; the payload is in Item.FBytes
    TLoopbackAttribution::TClock::time_point Arrival;
  };
  // The connection of a packet, either way round, and the endpoint that opened it.
  struct TConnection {
    int32_t Protocol;
    TIPAddr LowAddr, HighAddr;
    uint16_t LowPort, HighPort;
    bool operator==(const TConnection&) const = default;
  };
  struct TConnectionHash {
    size_t operator()(const TConnection& c) const;
  };
  struct TOpener {
    TIPAddr Addr;
    uint16_t Port;
    uint32_t Connection;  // counts the connections opened between the endpoints (from 1)
  };
  void OnFrame(THNPacket& packet, const uint8_t* data, uint32_t size);
  void Run();
  void Resolve(std::vector<TPending>& batch);
  void TakeKernelReports();
  // Notes who opened the packet's connection, and tells which side its sender is on and which
  // connection between the endpoints it belongs to.
  void NoteConnection(const TLoopbackPacket& packet, TLBSessionItem& item);

  TLBSessionList& FPackets;
  std::unique_ptr<TSocketOwnerCache> FOwnCache;
  TSocketOwnerCache* FCache;
  TKernelOwners FKernelOwners;
  TLoopbackAttribution FAttribution;
  bool FUseKernel = true;
  std::unique_ptr<TSocketEventSource> FEvents;
  std::vector<TSocketEvent> FEventBuffer;
  uint64_t FLastExpire = 0;
  TOwnerMethod FMethod = TOwnerMethod::SocketTable;
  std::string FKernelWhy;
  bool FKeep = true;
  uint32_t FNumbered = 0;     // packets numbered so far (from 1)
  uint32_t FConnections = 0;  // connections seen opening
  std::unordered_map<TConnection, TOpener, TConnectionHash> FOpeners;
  THNAdapter FAdapter;
  std::string FLastError;
  std::atomic<uint32_t> FFilteredPID{0};
  std::atomic<uint64_t> FSeen{0};
  std::function<void(const TLBSessionItem&)> FOnPacket;

  std::mutex FQueueLock;
  std::condition_variable FQueueSignal;
  std::vector<TPending> FQueue;
  bool FStopping = false;
  std::thread FWorker;
};

}  // namespace tw
