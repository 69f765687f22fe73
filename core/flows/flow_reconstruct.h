// "Reconstruct TCP Sessions": every stored frame, in capture order, goes through the TCP
// session manager; each session it reports becomes a data flow holding its payload chunks.
#pragma once

#include <cstddef>
#include <functional>
#include <span>

#include "capture/tcp_manager.h"
#include "flows/decoder_item.h"

namespace tw {

class TCaptureList;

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

  void Add(std::span<const uint8_t> frame, TTcpMedium medium = TTcpMedium::Ethernet) {
    FFrame = frame;
    FManager.ProcessPacket(frame, 0, medium);
  }
  // End of input: held data after holes that never filled is delivered.
  void Finish();

  TTcpSessionManager& Manager() { return FManager; }

 private:
  TDecoderList& FFlows;
  TTcpSessionManager FManager;
  bool FReferenceFrames;
  std::span<const uint8_t> FFrame;  // the frame being processed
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
};

// Replaces the flows with those of every frame of `frames`. The list stays locked for the whole
// pass, so frames that a running capture appends meanwhile wait and are not part of it.
void ReconstructFlows(TCaptureList& frames, TDecoderList& flows,
                      const TReconstructOptions& options);

}  // namespace tw
