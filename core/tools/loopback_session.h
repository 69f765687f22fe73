// The loopback monitor's data: the captured packets (TLBSessionItem, each attributed to a local
// process), the flows built from them (TLBFlowItem), and what the monitor's two lists show of
// them: row texts, sort orders, the process filter, the payload search.
//
// On loopback both ends of a packet are local. A packet belongs to the process that sent it: the
// socket whose local endpoint is the packet's source, direction fdCTOS (local to remote). When
// only the receiving socket is known (the sender had closed before it could be looked up), it
// belongs to the receiver, with the receiver's endpoint as local and direction fdSTOC.
//
// The Session View pairs the two sides: the packets of one TCP connection, or of one UDP
// exchange between two endpoints, make one flow whose client is the side that opened it (sent
// the SYN, or the first datagram); the client's packets are its client data (fdCTOS), the other
// side's its server data (fdSTOC).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/flows/decoder_item.h"
#include "core/shared/date_time.h"
#include "core/shared/formatting.h"
#include "core/shared/ip_util.h"
#include "core/shared/lockable_list.h"
#include "core/shared/packet_search.h"

namespace tw {

// Which side of its connection a packet's sender is on, when the capture saw the connection
// open (a TCP SYN, or the first datagram between two endpoints). Not kept in .lcap files.
enum class TLBSide : uint8_t { Unknown, Client, Server };

// One captured packet.
struct TLBSessionItem {
  uint32_t FRecNo = 0;       // from 1, live and loaded alike
  TDateTime FTimeStamp = 0;  // local time of arrival
  uint32_t FProcessID = 0;   // 0: no process ("System" or unknown)
  std::string FProcessName;  // full path of the executable, "System", or "0x" + 8 hex digits
  int32_t FProtocol = 6;     // 6 TCP, 17 UDP
  TIPAddr FLocalAddr;        // IPv4 or IPv6
  uint16_t FLocalPort = 0;   // host order
  TIPAddr FRemoteAddr;
  uint16_t FRemotePort = 0;  // host order
  TFlowDirection FDirection = fdCTOS;
  TLBSide FSenderSide = TLBSide::Unknown;
  // Which connection between its endpoints the packet belongs to, when the capture saw them
  // open (a port used again by a later connection starts another); 0 when unknown. Not kept in
  // .lcap files.
  uint32_t FConnection = 0;
  TBytes FBytes;  // the payload

  // The endpoint that sent the packet: the local one for fdCTOS, else the remote one.
  const TIPAddr& SenderAddr() const { return FDirection == fdSTOC ? FRemoteAddr : FLocalAddr; }
  uint16_t SenderPort() const { return FDirection == fdSTOC ? FRemotePort : FLocalPort; }

  static TLBSessionItem CreateFromBuffer(const uint8_t* data, size_t length) {
    TLBSessionItem item;
    if (length > 0) item.FBytes.assign(data, data + length);
    return item;
  }
};

// One chunk of a flow: a copy of a packet's payload and its direction.
struct TLBFlowDataItem {
  TBytes FBytes;
  TFlowDirection FDirection = fdCTOS;
};

// One flow: the packets of one protocol between two endpoints, both directions.
struct TLBFlowItem {
  uint32_t FRecNo = 0;       // from 1, in order of creation
  std::string FProcessName;  // the client's process (of the first packet while the client
                             // has sent none)
  TIPAddr FSrcAddr;          // the client's endpoint
  TIPAddr FDstAddr;          // the server's endpoint
  uint8_t FProtocol = 0;
  uint16_t FSrcPort = 0;
  uint16_t FDstPort = 0;
  std::vector<TLBFlowDataItem> FData;
  uint32_t FProcessID = 0;
  bool FClientSeen = false;  // a packet of the client gave the flow its process

  uint64_t GetTotalLen() const;
  // The chunks as the data-flow renderings take them (views of FData; valid while FData is).
  std::vector<TDecoderData> Chunks() const;
};

using TLBSessionList = TLockableList<TLBSessionItem>;
using TLBFlowList = TLockableList<TLBFlowItem>;

// The name a packet's process is shown under when no name is known: "0x" and the identifier as
// eight upper-case hexadecimal digits.
std::string UnknownProcessName(uint32_t pid);
// The file-name part of a process name (after the last '/' or '\').
std::string ProcessFileName(const std::string& processName);

// Columns of the packet list.
enum TLBPacketColumn : int {
  lpcNo,
  lpcProcess,
  lpcTime,
  lpcProtocol,
  lpcLocal,
  lpcDirection,
  lpcRemote,
  lpcLength,
  lpcCount
};
// Columns of the flow list.
enum TLBFlowColumn : int {
  lfcNo,
  lfcProcess,
  lfcProtocol,
  lfcLocal,
  lfcRemote,
  lfcLength,
  lfcCount
};

// "TCP", "UDP", "***".
const char* LBProtocolText(int32_t protocol);
// "=>" (fdCTOS), "<=" (fdSTOC), "***".
const char* LBDirectionText(TFlowDirection direction);
// "127.0.0.1 : 8080"; an IPv6 address as the connection table shows it, "[::1]: 8080".
std::string LBAddressText(const TIPAddr& address, uint16_t port);
// The text of a packet list cell; "Time" in the given time-stamp format (0 time of day).
std::string LBPacketCellText(const TLBSessionItem& item, int column, int timestampFormat);
std::string LBFlowCellText(const TLBFlowItem& flow, int column);

// The packet list's order by a column: "No" the number, "Process" the full name (ordinal),
// "Time", "Protocol", "<=>", "Length" by value, IPv4 addresses as their four bytes in network
// order read as a little-endian number (the last octet decides first), IPv6 addresses after
// them, by their bytes. Negative: a before b.
int CompareLBPackets(const TLBSessionItem& a, const TLBSessionItem& b, int column);
// Sorts the list (under its lock) by the sort tag: column + 1, negative for descending.
void SortLBPackets(TLBSessionList& list, int tag);

// Rebuilds the flows from the packets: the packet list is put back into number order, then each
// packet joins the flow of its protocol, its two endpoints (either way round) and its connection
// (FConnection), or starts a new one. A new flow's client is the sender of its first packet, unless
// the capture saw the other side open the connection (FSenderSide), or, where it did not, only the
// other side's port is an ephemeral one (32768 and above: a server that speaks first).
void ReconstructLBFlows(TLBSessionList& packets, TLBFlowList& flows);

// Removes every packet whose process is not `pid`; returns how many went.
size_t RemoveOtherProcesses(TLBSessionList& packets, uint32_t pid);

// The monitor's find over the packets' payloads (FindNextPacket).
TPacketMatch FindNextLBPacket(TLBSessionList& packets, TPacketSearch& search);

}  // namespace tw
