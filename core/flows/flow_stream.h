// Reconstruction straight from a file reader, for the command line: each frame goes into the TCP
// session manager as it is read and is not kept. A flow's payload is held only while its session
// may still receive data; then the flow is handed over whole (to be exported) and its payload
// dropped, keeping the row (number, addresses, ports, length). Memory follows the sessions open
// at one time, not the file. The flows, their numbers and their payload are those of
// ReconstructFlows over the same frames in the capture list.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <vector>

#include "core/flows/decoder_item.h"
#include "core/flows/payload_blocks.h"
#include "core/flows/tcp_manager.h"

namespace tw {

struct TFlowStreamOptions {
  bool AcceptBadIPcs = true;   // false: frames with a wrong IPv4 header checksum are ignored
  bool AcceptBadTCPcs = true;  // false: frames with a wrong TCP checksum are ignored
  // Hold the payload and hand each flow to OnFinal; false builds the rows alone.
  bool KeepPayload = true;
  // When set, only the flows it accepts (by number) hold payload and are handed over, and only
  // at Finish: the second reading for the flows of Late().
  std::function<bool(uint32_t n)> Keep;
  // A flow whose session will deliver nothing more, with its chunks and missing bytes. The
  // chunks are valid during the call only.
  std::function<void(const TDecoderItem& flow)> OnFinal;
  // OnFinal runs on a thread of its own, one flow at a time in the order they are handed over,
  // while the frames that follow are taken in (a bounded number of flows wait for it). What it
  // throws comes out of the next Add that hands a flow over, or of Wait or Finish, and no later
  // flow reaches it.
  bool OnFinalThread = false;
};

class TFlowStream {
 public:
  explicit TFlowStream(TFlowStreamOptions options);
  ~TFlowStream();
  TFlowStream(const TFlowStream&) = delete;
  TFlowStream& operator=(const TFlowStream&) = delete;

  // One frame (an Ethernet frame, as the capture list holds it). Flows that are complete after
  // it are handed to OnFinal before this returns; what OnFinal throws comes out here.
  void Add(std::span<const uint8_t> frame);
  // End of input: held data after holes is delivered and every flow not yet handed over is, in
  // number order; returns when OnFinal has seen them all.
  void Finish();
  // Returns when OnFinal has seen every flow handed over so far (at once without its thread);
  // rethrows what it threw.
  void Wait();
  // Flows handed over so far.
  size_t HandedOver() const { return FHandedOver; }

  // The rows, in number order (their chunk lists are empty once handed over).
  const TDecoderList& Flows() const { return FFlows; }
  TDecoderList& Flows() { return FFlows; }
  // Flows handed over before a segment that came later still changed them: a session that had
  // closed with nothing outstanding got data again (segments reordered around its end). Their
  // rows are right; their payload is whole only after a second reading with Keep set to them.
  const std::vector<uint32_t>& Late() const { return FLate; }
  // The second reading for Late(): `readAgain` feeds every frame of the same input once more
  // to the sink it is given, and each late flow is handed to OnFinal again, whole. Nothing
  // happens when no flow is late.
  using TFrameSink = std::function<void(std::span<const uint8_t> frame)>;
  void CompleteLate(const std::function<void(const TFrameSink& sink)>& readAgain);

  // Payload bytes held at the moment (of sessions still open, and of flows waiting for OnFinal
  // on its thread), and the most held at one time.
  size_t HeldBytes() const { return FHeld; }
  size_t PeakHeldBytes() const { return FPeakHeld; }

 private:
  struct TOpenFlow;
  struct TFinal;
  class TWriter;

  TFlowStreamOptions FOptions;
  TPayloadBlocks FBlocks;
  TDecoderList FFlows;
  TTcpSessionManager FManager;
  std::vector<std::unique_ptr<TOpenFlow>> FOpen;  // by number - 1
  std::vector<uint32_t> FCandidates;              // flows to look at after the frame
  std::vector<uint32_t> FLate;
  std::atomic<size_t> FHeld = 0;
  size_t FPeakHeld = 0;
  size_t FHandedOver = 0;
  std::unique_ptr<TWriter> FWriter;  // the thread of OnFinal; first to go

  void Data(TTcpSession& session, TFlowDirection direction, std::span<const uint8_t> bytes,
            uint64_t gap);
  void Settle();
  void HandOver(TOpenFlow& flow);
  void Hold(TOpenFlow& flow, TFlowDirection direction, std::span<const uint8_t> bytes,
            uint64_t gap);
  void Deliver(TFinal& final, bool call);
  void MarkLate(TOpenFlow& flow);
};

}  // namespace tw
