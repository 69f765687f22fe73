// Novell IPX: the IPX header, then by socket and packet type one of SPX, RIP, SAP, the
// message (watchdog/broadcast) packet or the serialization packet, then the rest as data.
// IPX checksums are shown, never verified.
#include <algorithm>

#include "core/decoders/decode_cursor.h"
#include "core/decoders/decoder_util.h"
#include "core/decoders/decoders.h"
#include "core/shared/codepage.h"

namespace tw {

namespace {

// Value and name pair searched linearly by Lookup.
struct TNamed {
  uint16_t Value;
  const char* Name;
};

// Several sockets share a name, such as the two message sockets; only the decoding in SocketClass
// sets them apart.
constexpr TNamed kSockets[] = {
    {0x0002, "CISCO PING"},
    {0x0451, "NCP"},
    {0x0452, "SAP"},
    {0x0453, "RIP"},
    {0x0455, "NetBIOS"},
    {0x0456, "Diagnostic"},
    {0x0457, "Serialization"},
    {0x0550, "NWLink SMB Server"},
    {0x0551, "NWLink SMB Name Query"},
    {0x0552, "NWLink SMB Redirector"},
    {0x0553, "NWLink SMB Mailslot Datagram"},
    {0x0554, "NWLink SMB Messenger"},
    {0x0555, "NWLink SMB Browse"},
    {0x055D, "Attachmate Gateway"},
    {0x4001, "IPX Message"},
    {0x4003, "IPX Message"},
    {0x4006, "NetWare Directory Server"},
    {0x400C, "HP LaserJet/QuickSilver"},
    {0x8104, "NetWare 386"},
    {0x8522, "ADSM"},
    {0x85BE, "Cisco EIGRP for IPX"},
    {0x8F83, "Powerchute UPS Monitoring"},
    {0x9001, "NetWare Link Services Protocol"},
    {0x9004, "IPX WAN"},
    {0x900F, "SNMP Agent"},
    {0x9010, "SNMP Sink"},
    {0x907B, "SMS Testing and Development"},
    {0x9086, "Novell PING"},
    {0x9091, "TCP Tunnel"},
    {0x9092, "UDP Tunnel"},
    {0x90B2, "NDPS Printer Agent/PSM"},
    {0x90B3, "NDPS Broker"},
    {0x90B4, "NDPS Service Registry Service"},
    {0x90B5, "NDPS Event Notification Service"},
    {0x90B6, "NDPS Remote Management Service"},
    {0x90B7, "NDPS Notify Listener"},
    {0xE885, "NT Server-RPC/GW"},
};

// Server types for SAP entries and queries. A value not found here reads "Unknown".
constexpr TNamed kSapServerTypes[] = {
    {0x0000, "Unknown"},
    {0x0001, "User"},
    {0x0002, "User Group"},
    {0x0003, "Print Queue or Print Group"},
    {0x0004, "File Server"},
    {0x0005, "Job Server"},
    {0x0006, "Gateway"},
    {0x0007, "Print Server or Silent Print Server"},
    {0x0008, "Archive Queue"},
    {0x0009, "Archive Server"},
    {0x000A, "Job Queue"},
    {0x000B, "Administration"},
    {0x000F, "Novell TI-RPC"},
    {0x0017, "Diagnostics"},
    {0x0020, "NetBIOS"},
    {0x0021, "NAS SNA Gateway"},
    {0x0023, "NACS Async Gateway or Asynchronous Gateway"},
    {0x0024, "Remote Bridge or Routing Service"},
    {0x0026, "Bridge Server or Asynchronous Bridge Server"},
    {0x0027, "TCP/IP Gateway Server"},
    {0x0028, "Point to Point (Eicon) X.25 Bridge Server"},
    {0x0029, "Eicon 3270 Gateway"},
    {0x002A, "CHI Corp"},
    {0x002C, "PC Chalkboard"},
    {0x002D, "Time Synchronization Server or Asynchronous Timer"},
    {0x002E, "ARCserve 5.0 / Palindrome Backup Director 4.x (PDB4)"},
    {0x0045, "DI3270 Gateway"},
    {0x0047, "Advertising Print Server"},
    {0x004A, "NetBlazer Modems"},
    {0x004B, "Btrieve VAP/NLM 5.0"},
    {0x004C, "NetWare SQL VAP/NLM Server"},
    {0x004D, "Xtree Network Version/NetWare XTree"},
    {0x0050, "Btrieve VAP 4.11"},
    {0x0052, "QuickLink (Cubix)"},
    {0x0053, "Print Queue User"},
    {0x0058, "Multipoint X.25 Eicon Router"},
    {0x0060, "STLB/NLM"},
    {0x0064, "ARCserve"},
    {0x0066, "ARCserve 3.0"},
    {0x0072, "WAN Copy Utility"},
    {0x007A, "TES-NetWare for VMS"},
    {0x0092, "WATCOM Debugger or Emerald Tape Backup Server"},
    {0x0095, "DDA OBGYN"},
    {0x0098, "NetWare Access Server (Asynchronous gateway)"},
    {0x009A, "NetWare for VMS II or Named Pipe Server"},
    {0x009B, "NetWare Access Server"},
    {0x009E, "Portable NetWare Server or SunLink NVT"},
    {0x00A1, "Powerchute APC UPS NLM"},
    {0x00AA, "LAWserve"},
    {0x00AC, "Compaq IDA Status Monitor"},
    {0x0100, "PIPE STAIL"},
    {0x0102, "LAN Protect Bindery"},
    {0x0103, "Oracle DataBase Server"},
    {0x0107, "NetWare 386 or RSPX Remote Console"},
    {0x010F, "Novell SNA Gateway"},
    {0x0111, "Test Server"},
    {0x0112, "Print Server (HP)"},
    {0x0114, "CSA MUX (f/Communications Executive)"},
    {0x0115, "CSA LCA (f/Communications Executive)"},
    {0x0116, "CSA CM (f/Communications Executive)"},
    {0x0117, "CSA SMA (f/Communications Executive)"},
    {0x0118, "CSA DBA (f/Communications Executive)"},
    {0x0119, "CSA NMA (f/Communications Executive)"},
    {0x011A, "CSA SSA (f/Communications Executive)"},
    {0x011B, "CSA STATUS (f/Communications Executive)"},
    {0x011E, "CSA APPC (f/Communications Executive)"},
    {0x0126, "SNA TEST SSA Profile"},
    {0x012A, "CSA TRACE (f/Communications Executive)"},
    {0x012B, "NetWare for SAA"},
    {0x012E, "IKARUS virus scan utility"},
    {0x0130, "Communications Executive"},
    {0x0133, "NNS Domain Server or NetWare Naming Services Domain"},
    {0x0135, "NetWare Naming Services Profile"},
    {0x0137, "NetWare 386 Print Queue or NNS Print Queue"},
    {0x0141, "LAN Spool Server (Vap : Result := Intel)"},
    {0x0152, "IRMALAN Gateway"},
    {0x0154, "Named Pipe Server"},
    {0x0166, "NetWare Management"},
    {0x0168, "Intel PICKIT Comm Server or Intel CAS Talk Server"},
    {0x0173, "Compaq"},
    {0x0174, "Compaq SNMP Agent"},
    {0x0175, "XTree Server or XTree Tools"},
    {0x0180, "XTree Server or XTree Tools"},
    {0x018A, "NASI services broadcast server (Novell)"},
    {0x01B0, "GARP Gateway (net research)"},
    {0x01B1, "Binfview (Lan Support Group)"},
    {0x01BF, "Intel LanDesk Manager"},
    {0x01CA, "AXTEC"},
    {0x01CB, "Shiva NetModem/E"},
    {0x01CC, "Shiva LanRover/E"},
    {0x01CD, "Shiva LanRover/T"},
    {0x01CE, "Shiva Universal"},
    {0x01D8, "Castelle FAXPress Server"},
    {0x01DA, "Castelle LANPress Print Server"},
    {0x01DC, "Castelle FAX/Xerox 7033 Fax Server/Excel Lan Fax"},
    {0x01F0, "LEGATO"},
    {0x01F5, "NMS Agent or NetWare Management Agent"},
    {0x0233, "NMS Agent or NetWare Management Agent"},
    {0x0237, "NMS IPX Discovery or LANtern Read/Write Channel"},
    {0x0238, "NMS IP Discovery or LANtern Trap/Alarm Channel"},
    {0x023A, "LANtern"},
    {0x023C, "MAVERICK"},
    {0x023F, "SMS Testing and Development"},
    {0x024E, "NetWare Connect"},
    {0x024F, "NASI server broadcast (Cisco)"},
    {0x026A, "Network Management (NMS) Service Console"},
    {0x026B, "Time Synchronization Server (NetWare 4.x)"},
    {0x0278, "Directory Server (NetWare 4.x)"},
    {0x027B, "NetWare Management Agent"},
    {0x0280, "Novell File and Printer Sharing Service for PC"},
    {0x0304, "Novell SAA Gateway"},
    {0x0308, "COM or VERMED 1"},
    {0x030A, "Galacticomm's Worldgroup Server"},
    {0x030C, "Intel Netport 2 or HP JetDirect or HP Quicksilver"},
    {0x0320, "Attachmate Gateway"},
    {0x0327, "Microsoft Diagnostics"},
    {0x0328, "WATCOM SQL server"},
    {0x0335, "MultiTech Systems Multisynch Comm Server"},
    {0x0343, "Xylogics Remote Access Server or LAN Modem"},
    {0x0355, "Arcada Backup Exec"},
    {0x0358, "MSLCD1"},
    {0x0361, "NETINELO"},
    {0x037E, "Powerchute UPS Monitoring"},
    {0x037F, "ViruSafe Notify"},
    {0x0386, "HP Bridge"},
    {0x0387, "HP Hub"},
    {0x0394, "NetWare SAA Gateway"},
    {0x039B, "Lotus Notes"},
    {0x03B7, "Certus Anti Virus NLM"},
    {0x03C4, "ARCserve 4.0 (Cheyenne)"},
    {0x03C7, "LANspool 3.5 (Intel)"},
    {0x03D7, "Lexmark printer server (type 4033-011)"},
    {0x03D8, "Lexmark XLE printer server (type 4033-301)"},
    {0x03DD, "Banyan ENS for NetWare Client NLM"},
    {0x03DE, "Gupta Sequel Base Server or NetWare SQL"},
    {0x03E1, "Univel Unixware"},
    {0x03E4, "Intel Netport"},
    {0x03FC, "Intel Netport"},
    {0x03FD, "Intel Print Server Queue"},
    {0x040A, "ipnServer"},
    {0x040D, "LVERRMAN"},
    {0x040E, "LVLIC"},
    {0x0414, "NET Silicon (DPI)/Kyocera"},
    {0x0429, "Site Lock Virus (Brightworks)"},
    {0x0432, "UFHELP R"},
    {0x0433, "Synoptics 281x Advanced SNMP Agent"},
    {0x0444, "Microsoft NT SNA Server"},
    {0x0448, "Oracle"},
    {0x044C, "ARCserve 5.01"},
    {0x0457, "Canon GP55 Running on a Canon GP55 network printer"},
    {0x045A, "QMS Printers"},
    {0x045B, "Dell SCSI Array (DSA) Monitor"},
    {0x0491, "On-Time Scheduler NLM"},
    {0x04AC, "On-Time Scheduler NLM"},
    {0x04B0, "CD-Net (Meridian)"},
    {0x0513, "Emulex NQA"},
    {0x0520, "Site Lock Checks"},
    {0x0529, "Site Lock Checks (Brightworks)"},
    {0x052D, "Citrix OS/2 App Server"},
    {0x0535, "Tektronix"},
    {0x0536, "Milan"},
    {0x055D, "Attachmate SNA gateway"},
    {0x056B, "IBM 8235 modem server"},
    {0x056C, "Shiva LanRover/E PLUS"},
    {0x056D, "Shiva LanRover/T PLUS"},
    {0x0580, "McAfee's NetShield anti-virus"},
    {0x05B8, "NLM to workstation communication (Revelation Software)"},
    {0x05BA, "Compatible Systems Routers"},
    {0x05BE, "Cheyenne Hierarchical Storage Manager"},
    {0x0606, "JCWatermark Imaging"},
    {0x060C, "AXIS Network Printer"},
    {0x0610, "Adaptec SCSI Management"},
    {0x0621, "IBM AntiVirus NLM"},
    {0x0640, "Microsoft Gateway Services for NetWare"},
    {0x064E, "Microsoft Internet Information Server"},
    {0x067B, "Microsoft Win95/98 File and Print Sharing for NetWare"},
    {0x067C, "Xerox"},
    {0x076C, "Xerox"},
    {0x079B, "Shiva LanRover/E 115"},
    {0x079C, "Shiva LanRover/T 115"},
    {0x07B4, "Cubix WorldDesk"},
    {0x07C1, "Quarterdeck IWare Connect V3.x NLM"},
    {0x07C2, "Quarterdeck IWare Connect V2.x NLM"},
    {0x0810, "ELAN License Server Demo"},
    {0x0824, "Shiva LanRover Access Switch/E"},
    {0x086A, "ISSC collector NLMs"},
    {0x087F, "ISSC DAS agent for AIX"},
    {0x0880, "Intel Netport PRO"},
    {0x0881, "Site Lock"},
    {0x0B29, "Site Lock"},
    {0x0C29, "Site Lock Applications"},
    {0x0C2C, "Licensing Server"},
    {0x2101, "Performance Technology Instant Internet"},
    {0x2380, "LAI Site Lock"},
    {0x238C, "Meeting Maker"},
    {0x4808, "Site Lock Server or Site Lock Metering VAP/NLM"},
    {0x5555, "Site Lock User"},
    {0x6312, "Tapeware"},
    {0x7703, "MODEM"},
    {0x8002, "NetPort Printers (Intel) or LANport"},
    {0x8003, "SEH InterCon Printserver"},
    {0x8008, "WordPerfect Network Version"},
    {0x85BE, "Cisco Enhanced Interior Routing Protocol (EIGRP)"},
    {0x8888, "WordPerfect Network Version or Quick Network Management"},
    {0x9604, "CSA-NT_MON"},
    {0xB6A8, "Ocean Isle Reachout Remote Control"},
    {0xF11F, "Site Lock Metering VAP/NLM"},
    {0xF1FF, "Microsoft SQL Server"},
    {0xF503, "Microsoft SQL Server"},
    {0xF905, "IBM Time and Place/2 application"},
    {0xFBFB, "TopCall III fax server"},
    {0xFFFF, "Any Service or Wildcard"},
};
// Pins the table's length at 212 entries, so any edit that adds or removes an entry must also
// change this number or the build stops.
static_assert(std::size(kSapServerTypes) == 212);

// Linear scan that returns the first entry with the value, or "Unknown" when none matches. Its
// cost grows with the table, up to 212 comparisons for server types.
template <size_t N>
std::string_view Lookup(const TNamed (&table)[N], uint16_t value) {
  for (const TNamed& t : table)
    if (t.Value == value) return t.Name;
  return "Unknown";
}

std::string_view IpxSocketName(uint16_t socket) {
  return Lookup(kSockets, socket);
}
std::string_view SapServerTypeName(uint16_t type) {
  return Lookup(kSapServerTypes, type);
}

// Only operations 1 to 4 are named. DecodeIpxSap treats 2 and 4 as responses and everything else
// as a query.
std::string_view SapOperationName(uint16_t operation) {
  switch (operation) {
    case 1:
      return "General Query";
    case 2:
      return "General Response";
    case 3:
      return "Nearest Query";
    case 4:
      return "Nearest Response";
    default:
      return "Unknown";
  }
}

// The six bytes of a node address as twelve upper-case hex digits.
std::string IpxNodeText(const uint8_t* p) {
  // Two hex digits per byte with no separators, so the text is always twelve characters long.
  return CaptionF("%.2x%.2x%.2x%.2x%.2x%.2x", p[0], p[1], p[2], p[3], p[4], p[5]);
}

// Chooses which sub-decoder DecodeIPX calls after the 30-byte header. icNone means the rest is
// shown only as data.
enum TIpxClass { icNone, icRip, icSerialization, icSap, icMessage, icSpx };

// Maps fixed sockets to decoders. Named sockets not listed here, such as NCP, give icNone.
TIpxClass SocketClass(uint16_t socket) {
  switch (socket) {
    case 0x0453:
      return icRip;
    case 0x0457:
      return icSerialization;
    case 0x0452:
      return icSap;
    case 0x4001:
    case 0x4003:
      return icMessage;
    default:
      return icNone;
  }
}

TIpxClass PacketTypeClass(uint8_t type) {
  // Used only when neither socket chose. Type 1 gives RIP and 5 gives SPX; type 0 gives nothing,
  // so SAP is recognized only by its socket.
  return type == 1 ? icRip : type == 5 ? icSpx : icNone;
}

}  // namespace

std::string_view IpxPacketTypeName(uint8_t type) {
  switch (type) {
    case 0:
      return "Hello or SAP";
    case 1:
      return "RIP";
    case 2:
      return "Echo";
    case 3:
      return "Error";
    case 4:
      return "PEP";
    case 5:
      return "SPX";
    case 17:
      return "NCP";
    case 20:
      return "NetBios";
    default:
      return "Unknown";
  }
}

void DecodeIPX(const TDecodeScope& scope) {
  const dec::TCursor c(scope, "IPX header corrupted");
  // The whole 30-byte header must be present before any field is read.
  c.Need(0, 30);
  TDecodeNode* header = c.Node(nullptr, niHeader, 0, 30, "IPX header");
  const dec::TCursor h = c.Under(header);
  h.Node(header, niChecksum, 0, 2, "Checksum: 0x%x", h.BE16(0));
  h.Field16(2, "Packet Len: %u bytes");
  h.Field8(4, "Transport Control: %u hops");
  const uint8_t type = h.U8(5);
  h.Field(5, 1, "Protocol: 0x%.2x (%s)", type, IpxPacketTypeName(type));
  const uint32_t dnet = h.BE32(6);
  // The network number is shown both as hex and as decimal.
  h.Field(6, 4, "Destination Network: 0x%.8x (%.8u)", dnet, dnet);
  h.Field(10, 6, "Destination Node: %s", IpxNodeText(h.Bytes(10, 6)));
  const uint16_t dsock = h.BE16(16);
  h.Field(16, 2, "Destination Socket: 0x%.4x (%s)", dsock, IpxSocketName(dsock));
  const uint32_t snet = h.BE32(18);
  h.Field(18, 4, "Source Network: 0x%.8x (%.8u)", snet, snet);
  h.Field(22, 6, "Source Node: %s", IpxNodeText(h.Bytes(22, 6)));
  const uint16_t ssock = h.BE16(28);
  h.Field(28, 2, "Source Socket: 0x%.4x (%s)", ssock, IpxSocketName(ssock));

  // The smaller socket chooses first, then the larger one, then the packet type; a packet to
  // or from the SMB name-query socket is chosen by its packet type only.
  const uint16_t lo = std::min(ssock, dsock), hi = std::max(ssock, dsock);
  // The higher socket being 0x0551 skips the lower one. For example, ssock 0x0453 with dsock
  // 0x0551 skips RIP by socket, 0x0551 itself maps to nothing, and a packet type of 4 then leaves
  // icNone.
  TIpxClass kind = hi == 0x0551 ? icNone : SocketClass(lo);
  if (kind == icNone) kind = SocketClass(hi);
  if (kind == icNone) kind = PacketTypeClass(type);

  // The sub-decoder sees the bytes after the header, and k starts at zero so each decoder's size
  // added to it is exactly what it consumed.
  const TDecodeScope rest = c.Scope(30, nullptr);
  uint16_t k = 0;
  switch (kind) {
    case icRip:
      DecodeIpxRip(rest, k);
      break;
    case icSerialization:
      DecodeIpxSerialization(rest, k);
      break;
    case icSap:
      DecodeIpxSap(rest, k);
      break;
    case icSpx:
      DecodeSPX(rest, k);
      break;
    case icMessage:
      DecodeIpxMessage(rest, k);
      break;
    case icNone:
      break;
  }
  // Taken as int so the subtraction below works in signed arithmetic.
  const int length = scope.Length;
  // For example, a 100-byte packet with a one-entry SAP response (k = 66) shows data from byte 96
  // for 4 bytes, while a bare 30-byte header gives "No payload".
  if (length - k <= 30)
    c.NodeNoRange(nullptr, niData, "No payload");
  else
    c.Node(nullptr, niData, 30u + k, length - k - 30u, "Data (%u bytes)", length - k - 30u);
}

void DecodeSPX(const TDecodeScope& scope, uint16_t& consumed) {
  const dec::TCursor c(scope, "SPX header corrupted");
  // Needs the full fixed 12-byte SPX header; exactly 12 is added to consumed, whatever follows.
  c.Need(0, 12);
  TDecodeNode* header = c.Node(nullptr, niHeader, 0, 12, "SPX header");
  const dec::TCursor h = c.Under(header);
  const uint8_t control = h.U8(0);
  TDecodeNode* controlNode = h.Node(header, niHeader, 0, 1, "Connection control: 0x%.2x", control);
  const std::string bits = BitString(control);
  static const struct {
    const char* Pattern;
    uint8_t Mask;
  } kLines[] = {{"%s....... System packet: %s", 0x80},
                {".%s...... Ack required: %s", 0x40},
                {"..%s..... Attention: %s", 0x20},
                {"...%s.... End of message: %s", 0x10}};
  // Only the top four bits get a line, each matched with its character of the bit string; the low
  // four bits are not shown.
  for (int k = 0; k < 4; ++k)
    h.Node(controlNode, niBits, 0, 1, kLines[k].Pattern, std::string_view(&bits[k], 1),
           control & kLines[k].Mask ? "Yes" : "No");
  const uint8_t stream = h.U8(1);
  // Only 0xFE and 0xFF are named; every other stream type reads "Default".
  h.Field(1, 1, "Data stream type: 0x%.2x (%s)", stream,
          stream == 0xFE   ? "End-of-Connection"
          : stream == 0xFF ? "End-of-Connection Acknowledgment"
                           : "Default");
  // %.4u pads the number to at least four digits, so 7 shows as 0007.
  h.Field16(2, "Source connection ID: %.4u");
  h.Field16(4, "Destination connection: ID %.4u");
  h.Field16(6, "SEQ: %.4u");
  h.Field16(8, "ACK: %.4u");
  h.Field16(10, "Allocation number: %.4u");
  consumed = static_cast<uint16_t>(consumed + 12);
}

void DecodeIpxRip(const TDecodeScope& scope, uint16_t& consumed) {
  const dec::TCursor c(scope, "IPX RIP header corrupted");
  // Demands the operation word and one 8-byte route before counting entries.
  c.Need(0, 10);
  // Counts whole 8-byte routes after the operation. For example, 45 bytes gives 5 entries and a
  // 42-byte header, and the 3 left over are shown as data by DecodeIPX.
  const uint32_t entries = (c.Size() - 2) / 8;
  const uint32_t size = 8 * entries + 2;
  TDecodeNode* header = c.Node(nullptr, niHeader, 0, size, "IPX RIP header");
  const dec::TCursor h = c.Under(header);
  const uint16_t operation = h.BE16(0);
  h.Field(0, 2, "Operation: 0x%.4x (%s)", operation,
          operation == 1   ? "Request"
          : operation == 2 ? "Response"
                           : "Unknown");
  for (uint32_t k = 0; k < entries; ++k) {
    const uint32_t at = 2 + 8 * k;
    // The route cursor sits under the route node, but positions stay relative to the RIP header,
    // which is why at is added to each field offset.
    const dec::TCursor route = h.Under(h.Node(header, niHeader, at, 8, "Route"));
    const uint8_t* p = route.Bytes(at, 4);
    // The network is shown as four dash-separated hex bytes.
    route.Field(at, 4, "Network: %.2x-%.2x-%.2x-%.2x", p[0], p[1], p[2], p[3]);
    route.Field16(at + 4, "Hops: %u");
    route.Field16(at + 6, "Ticks: %u");
  }
  consumed = static_cast<uint16_t>(consumed + size);
}

void DecodeIpxMessage(const TDecodeScope& scope, uint16_t& consumed) {
  const dec::TCursor c(scope, "IPX MSG/BCAST header corrupted");
  c.Need(0, 2);
  // The header is only two bytes: a connection number and a signature byte.
  const dec::TCursor h = c.Under(c.Node(nullptr, niHeader, 0, 2, "IPX MSG header"));
  h.Field8(0, "Connection: %u");
  const uint8_t signature = h.U8(1);
  // Only three signature values are named; any other reads "Unknown".
  h.Field(1, 1, "Signature: %u (%s)", signature,
          signature == 0x21   ? "Broadcast message waiting"
          : signature == 0x3F ? "Poll inactive station"
          : signature == 0x59 ? "Station is still using the connection"
                              : "Unknown");
  consumed = static_cast<uint16_t>(consumed + 2);
}

void DecodeIpxSerialization(const TDecodeScope& scope, uint16_t& consumed) {
  const dec::TCursor c(scope, "IPX Serial header corrupted");
  c.Need(0, 6);
  const dec::TCursor h = c.Under(c.Node(nullptr, niHeader, 0, 6, "IPX SER header"));
  // The 6-byte serial number is shown the same way as a node address.
  h.Field(0, 6, "Serial num: %s", IpxNodeText(h.Bytes(0, 6)));
  consumed = static_cast<uint16_t>(consumed + 6);
}

namespace {

// One 64-byte entry of a SAP response at `at`; `h` is the header's cursor.
void SapEntry(const dec::TCursor& h, uint32_t at) {
  // The entry cursor is a 64-byte slice, so field offsets run 0 to 63: 2 for type, 48 for name, 4
  // for network, 6 for node, 2 for socket and 2 for hops.
  const dec::TCursor e = h.Slice(at, 64).Under(h.Node(h.Parent(), niHeader, at, 64, "Entry"));
  const uint16_t type = e.BE16(0);
  e.Field(0, 2, "Server type: 0x%.4x (%s)", type, SapServerTypeName(type));
  const uint8_t* name = e.Bytes(2, 48);
  // The name ends at the first zero byte or after 48 bytes when there is none. For example, "FS1"
  // followed by zeros gives length 3.
  const size_t nameLength = std::find(name, name + 48, 0) - name;
  // The name is converted from the ANSI code page to UTF-8 before display.
  e.Field(2, 48, "Server name: %s", AnsiToUtf8(e.Chars(2, static_cast<uint32_t>(nameLength))));
  const uint32_t network = e.BE32(50);
  e.Field(50, 4, "Network: 0x%.8x (%.8u)", network, network);
  e.Field(54, 6, "Node: %s", IpxNodeText(e.Bytes(54, 6)));
  const uint16_t socket = e.BE16(60);
  e.Field(60, 2, "Socket: 0x%.4x (%s)", socket, IpxSocketName(socket));
  e.Field16(62, "Hops: %u");
}

}  // namespace

void DecodeIpxSap(const TDecodeScope& scope, uint16_t& consumed) {
  const dec::TCursor c(scope, "IPX SAP header corrupted (no SAP operation field)");
  c.Need(0, 2);
  // The header node is added without a range because its size is known only after the operation is
  // read; SetNodeParams sets it in each branch.
  TDecodeNode* header = c.Tree().Add(nullptr, "IPX SAP header");
  const dec::TCursor h = c.Under(header);
  const uint16_t operation = h.BE16(0);
  h.Field(0, 2, "Operation: 0x%.4x (%s)", operation, SapOperationName(operation));
  // Anything other than a response, unknown operations included, is read as a query carrying just
  // a server type, for 4 bytes in all.
  if (operation != 2 && operation != 4) {
    c.Need(0, 4, "IPX SAP header corrupted (no server type in the query)");
    SetNodeParams(header, niHeader, scope.Offset, 4);
    const uint16_t type = h.BE16(2);
    h.Field(2, 2, "Server type: 0x%.4x (%s)", type, SapServerTypeName(type));
    consumed = static_cast<uint16_t>(consumed + 4);
    return;
  }
  // Counts whole 64-byte entries after the operation. For example, 194 bytes gives 3 entries, and
  // 193 gives 2, leaving 63 bytes for DecodeIPX to show as data.
  const uint32_t entries = (c.Size() - 2) / 64;
  // A response with no complete entry is treated as corrupt rather than shown empty.
  if (entries == 0) dec::Fail("IPX SAP header corrupted (no entries)");
  const uint32_t size = 64 * entries + 2;
  SetNodeParams(header, niHeader, scope.Offset, static_cast<uint16_t>(size));
  for (uint32_t k = 0; k < entries; ++k) SapEntry(h, 2 + 64 * k);
  // Adds only the bytes of whole entries, so any partial entry after them stays with DecodeIPX's
  // data node.
  consumed = static_cast<uint16_t>(consumed + size);
}

}  // namespace tw
