// "Reconstruct TCP Sessions": every stored frame, in capture order, goes through the TCP
// session manager; each session it reports becomes a data flow holding its payload chunks.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

#include "core/flows/decoder_item.h"
#include "core/flows/tcp_manager.h"

namespace tw {

class TCaptureList;

// Where one frame went in a reconstruction: the flow that holds its TCP segment (its number N,
// 0 when the frame belongs to no flow) and the index of the first of that flow's chunks
// delivered while or after the frame was taken (the chunk count then, when the frame brought
// no new payload: a handshake, an acknowledgement, a retransmission).
struct TFramePlace {
  uint32_t Flow = 0;
  uint32_t Chunk = 0;
};

// Collects the sessions and payload of a TCP session manager into a flow list. Each session's
// data goes to the flow made for that session (never to another flow with the same addresses
// and ports).
class TFlowBuilder {
 public:
  // Empties `flows` and starts a pass. With `referenceFrames` the chunks delivered straight from
  // a frame point into the frame's bytes instead of holding a copy: the frames must then stay
  // unchanged for as long as the flows are used.
  TFlowBuilder(TDecoderList& flows, bool checkIpSum, bool checkTcpSum,
               bool referenceFrames = false);
  TFlowBuilder(const TFlowBuilder&) = delete;
  TFlowBuilder& operator=(const TFlowBuilder&) = delete;

  void Add(std::span<const uint8_t> frame, TMediumType medium = TMediumType::Ethernet) {
    FFrame = frame;
    FPlace = {};
    FPlaceFromData = false;
    FTaken = false;
    FManager.ProcessPacket(frame, 0, medium);
  }
  // The last added frame: the flow it created or gave payload to (Flow 0 when neither), and
  // whether the session manager took it as a TCP segment at all.
  const TFramePlace& LastPlace() const { return FPlace; }
  bool LastTaken() const { return FTaken; }
  // End of input: held data after holes that never filled is delivered.
  void Finish();

  TTcpSessionManager& Manager() { return FManager; }

 private:
  TDecoderList& FFlows;
  TTcpSessionManager FManager;
  bool FReferenceFrames;
  std::span<const uint8_t> FFrame;  // the frame being processed
  TFramePlace FPlace;
  bool FPlaceFromData = false;
  bool FTaken = false;
};

struct TReconstructOptions {
  bool AcceptBadIPcs = true;   // false: frames with a wrong IPv4 header checksum are ignored
  bool AcceptBadTCPcs = true;  // false: frames with a wrong TCP checksum are ignored
  // Called at most every 50 ms with the zero-based index of the frame being processed and the
  // frame count (the label is FlowProgressText(index, count)).
  std::function<void(size_t index, size_t count)> Progress;
  // The flows point into the capture list's frames rather than holding copies: only for a
  // caller that keeps the capture list unchanged while it uses the flows (the command line).
  bool ReferenceFrames = false;
  // Filled with one place per frame of the pass, in capture order ("Show the TCP Session of
  // This Frame"). A segment that neither opens a session nor brings payload belongs to the
  // newest flow on its addresses and ports, as the session manager would have it.
  std::vector<TFramePlace>* FramePlaces = nullptr;
};

// Replaces the flows with those of every frame of `frames`. The list stays locked for the whole
// pass, so frames that a running capture appends meanwhile wait and are not part of it.
void ReconstructFlows(TCaptureList& frames, TDecoderList& flows,
                      const TReconstructOptions& options);

}  // namespace tw
