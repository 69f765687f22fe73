// The TCP session manager: reassembles the TCP streams of the frames handed to it and reports
// sessions and their payload through callbacks.
//
// - Sessions are keyed by both endpoints (IPv4 or IPv6 address and port). The sender of a SYN is
//   the client, the sender of a SYN+ACK the server. When the handshake was not seen (the capture
//   started mid-session), the endpoint with the lower port is the server, since services listen
//   on low, well-known ports and clients use high ephemeral ones; with equal ports the sender of
//   the first segment seen is the client.
// - Each direction's payload is delivered in sequence order: retransmitted and overlapping bytes
//   once (the first copy seen wins), segments after a hole are held until the hole fills. A hole
//   that will not fill (the peer acknowledged past it, too much is held, or the input ends) is
//   skipped and the next delivery carries the number of bytes missing. Sequence numbers wrap.
// - A SYN with a new initial sequence number on the four values of a known session starts a new
//   session (port reuse); each session has its own handle, so its data never mixes with the old.
// - RST, and FIN from both sides, close a session.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "core/flows/tcp_frame.h"
#include "core/shared/ip_util.h"

namespace tw {

class TTcpSessionManager;

// Why a frame comes back from the manager.
enum class TTcpReturnReason : uint8_t {
  Processed,       // a TCP segment, taken into its session
  NotTcp,          // no TCP segment in the frame
  Malformed,       // a header was cut short or inconsistent
  Fragment,        // an IP fragment
  BadIpChecksum,   // rejected by the IP checksum check
  BadTcpChecksum,  // rejected by the TCP checksum check
};

class TTcpSession {
 public:
  uint32_t Id() const { return FId; }  // 1 for the first session of a pass, 2 for the next...
  const TIPAddr& ClientIP() const { return FClientIP; }
  const TIPAddr& ServerIP() const { return FServerIP; }
  uint16_t ClientPort() const { return FClientPort; }
  uint16_t ServerPort() const { return FServerPort; }
  // Set by the session-created callback: false means the manager drops this session's payload.
  bool Need() const { return FNeed; }
  // Free for the owner of the callbacks (the flow that collects this session's data).
  void* UserData = nullptr;
  bool Closed() const { return FClosed; }
  // Payload bytes skipped in holes that never filled, per direction (0 client, 1 server).
  uint64_t MissingBytes(int direction) const { return FDir[direction].Missing; }
  // Segments after a hole are waiting in either direction.
  bool Holding() const { return !FDir[0].Held.empty() || !FDir[1].Held.empty(); }

 private:
  friend class TTcpSessionManager;
  // One direction of the session.
  struct TDirection {
    bool Known = false;  // Next is set
    bool SynSeen = false;
    bool FinSeen = false;
    bool Started = false;     // a segment of this direction was seen
    bool AckSeen = false;     // LastAck is set
    uint32_t Isn = 0;         // valid when SynSeen
    uint32_t Base = 0;        // sequence number of the stream's first byte
    uint32_t Next = 0;        // sequence number of the next byte to deliver
    uint32_t LastAck = 0;     // acknowledgement number of this direction's latest ACK
    uint64_t NextOffset = 0;  // Next as an offset in the stream, which does not wrap
    uint64_t PendingGap = 0;  // bytes skipped since the last delivery
    uint64_t Missing = 0;
    size_t HeldBytes = 0;
    std::map<uint64_t, std::vector<uint8_t>> Held;  // stream offset -> bytes after a hole
  };
  uint32_t FId = 0;
  TIPAddr FClientIP, FServerIP;
  uint16_t FClientPort = 0, FServerPort = 0;
  bool FNeed = true;
  bool FClosed = false;
  bool FHandshake = false;  // a SYN or SYN+ACK was seen
  TDirection FDir[2];
};

struct TTcpManagerCallbacks {
  // A new session; set `need` to false to have its payload dropped.
  std::function<void(TTcpSession& session, bool& need)> OnCreate;
  // Payload of the client (OnClient) or the server (OnServer) in stream order. `gapBefore` is
  // the number of bytes missing from the capture just before this data (0 normally).
  std::function<void(TTcpSession& session, std::span<const uint8_t> data, uint64_t gapBefore)>
      OnClient;
  std::function<void(TTcpSession& session, std::span<const uint8_t> data, uint64_t gapBefore)>
      OnServer;
  // The session saw a RST, or FIN from both sides.
  std::function<void(TTcpSession& session)> OnClose;
  // A new session took the session's addresses and ports (port reuse): its held data has been
  // delivered and nothing more will come to it. Called before the new session's OnCreate.
  std::function<void(TTcpSession& session)> OnRetire;
  // Every frame handed to ProcessPacket comes back here once the manager is done with it.
  std::function<void(uint64_t packetTag, TTcpReturnReason reason)> OnReturn;
};

class TTcpSessionManager {
 public:
  TTcpSessionManager();
  ~TTcpSessionManager();
  TTcpSessionManager(const TTcpSessionManager&) = delete;
  TTcpSessionManager& operator=(const TTcpSessionManager&) = delete;

  void SetCallbacks(TTcpManagerCallbacks callbacks) { FCallbacks = std::move(callbacks); }
  // Verify IPv4 header checksums and TCP checksums (off by default).
  void SetCheckIpSum(bool check) { FCheckIpSum = check; }
  void SetCheckTcpSum(bool check) { FCheckTcpSum = check; }
  // Bytes a direction may hold behind a hole before the hole is given up (default 8 MiB).
  void SetHoldLimit(size_t bytes) { FHoldLimit = bytes; }
  // Forgets every session; the next session gets Id 1.
  void ResetSessions();

  // Takes one frame. Payload that becomes deliverable is reported before this returns.
  void ProcessPacket(std::span<const uint8_t> frame, uint64_t packetTag = 0,
                     TMediumType medium = TMediumType::Ethernet);
  // End of input: every held segment is delivered, holes skipped.
  void Flush();

  size_t SessionCount() const { return FSessions.size(); }
  // Sessions in order of creation (Id - 1).
  TTcpSession& Session(size_t index) { return *FSessions[index]; }

 private:
  class TIndex;

  TTcpManagerCallbacks FCallbacks;
  bool FCheckIpSum = false;
  bool FCheckTcpSum = false;
  size_t FHoldLimit = size_t(8) << 20;
  std::vector<std::unique_ptr<TTcpSession>> FSessions;
  std::unique_ptr<TIndex> FIndex;  // four values -> newest session on them

  TTcpSession* NewSession(const TTcpSegment& seg, bool senderIsClient);
  void Segment(TTcpSession& s, int dir, const TTcpSegment& seg);
  void Accept(TTcpSession& s, int dir, uint32_t seq, const uint8_t* payload, uint32_t present,
              uint32_t declared);
  void Deliver(TTcpSession& s, int dir, const uint8_t* data, size_t size);
  void Drain(TTcpSession& s, int dir);
  void SkipToHeld(TTcpSession& s, int dir);
  void Hold(TTcpSession& s, int dir, uint64_t offset, const uint8_t* data, size_t size);
  void FlushSession(TTcpSession& s);
  void Return(uint64_t tag, TTcpReturnReason reason) {
    if (FCallbacks.OnReturn) FCallbacks.OnReturn(tag, reason);
  }
};

}  // namespace tw
