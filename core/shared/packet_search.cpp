/*
 * Tells whether one record's bytes hold the searched hex or text sequence, and where, for the
 * record loop of FindNextPacket.
 */
#include "core/shared/packet_search.h"

namespace tw {

bool PacketBytesMatch(TByteSpan bytes, const TPacketSearch& search, TPacketMatch& match) {
  if (search.Hex)
    return bytes.size() > search.Offset &&
           FindHexInBytes(bytes, search.Text, search.Offset, match.Position, match.Length);
  return FindTextInBytes(bytes, search.Text, search.MatchCase, search.Unicode, match.Position,
                         match.Length);
}

}  // namespace tw
