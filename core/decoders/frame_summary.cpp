#include "core/decoders/frame_summary.h"

#include <algorithm>
#include <cstring>

#include "core/decoders/decoders.h"
#include "core/decoders/frame_locator.h"
#include "core/shared/byte_reader.h"
#include "core/shared/proto_text.h"
#include "core/shared/protocol_numbers.h"
#include "core/shared/reference_db.h"

namespace tw {

namespace {

// Protocol paths are interned once per (category, key): no text is built per frame.
enum TPathCategory : unsigned {
  pcFixed,       // key: one of TFixedPath
  pcIpProtocol,  // key: IP protocol number
  pcIpFragment,  // key: IP protocol number
  pcIcmp,        // key: ICMP type
  pcTcpPort,     // key: port; "TCP->" + service, or "TCP" for an unlisted port
  pcUdpPort,     // key: port; "UDP->" + service, or "UDP"
  pcAh,          // key: next header
  pcIcmpv6,      // key: ICMPv6 type
  pcArp,         // key: operation
  pcVlan,        // key: inner EtherType
  pcIpx,         // key: IPX packet type
  pcEtherType,   // key: type word (PPP protocol numbers and EtherTypes)
};

enum TFixedPath : uint16_t { fp8023LLC, fp8023IPX, fpCiscoISL, fpVlan8023, fpVlan8022, fpIPv6Frag };

std::string BuildFixed(uint16_t key) {
  switch (key) {
    case fp8023LLC:
      return "802.3->LLC";
    case fp8023IPX:
      return "802.3->IPX";
    case fpCiscoISL:
      return "Cisco->ISL";
    case fpVlan8023:
      return "VLAN->802.3";
    case fpVlan8022:
      return "VLAN->802.2";
    case fpIPv6Frag:
      return "IPv6->Fragment";
    default:
      return {};
  }
}

std::string ServicePath(const char* prefix, const char* bare, uint16_t port) {
  std::string_view service = PortCaption(port);
  return service.empty() ? std::string(bare) : prefix + std::string(service);
}

std::string ArpPath(uint16_t operation) {
  switch (operation) {
    case 1:
      return "ARP->Request";
    case 2:
      return "ARP->Reply";
    case 3:
      return "RARP->Request";
    case 4:
      return "RARP->Reply";
    case 8:
      return "IARP->Request";
    case 9:
      return "IARP->Reply";
    default:
      return {};
  }
}

struct TPppPath {
  uint16_t Type;
  const char* Path;
};
// The PPP protocol numbers that may stand in the type word.
constexpr TPppPath kPppPaths[] = {
    {0x0021, "PPP->Ip"},
    {0x0023, "PPP->Osi"},
    {0x0025, "PPP->DecNet4"},
    {0x0029, "PPP->AppleTalk"},
    {0x002B, "PPP->Ipx"},
    {0x002D, "PPP->Vj"},
    {0x002F, "PPP->Vj"},
    {0x0031, "PPP->Bpdu"},
    {0x0033, "PPP->St"},
    {0x0035, "PPP->Vines"},
    {0x0039, "PPP->AppleTalk"},
    {0x003B, "PPP->AppleTalk"},
    {0x003D, "PPP->Multilink"},
    {0x003F, "PPP->NetBios"},
    {0x0041, "PPP->Cisco"},
    {0x0043, "PPP->Ascom"},
    {0x0045, "PPP->Fujitsu"},
    {0x0047, "PPP->DcaRemLan"},
    {0x0049, "PPP->Serial"},
    {0x004B, "PPP->SnaLLC"},
    {0x004D, "PPP->Sna"},
    {0x004F, "PPP->IPv6HC"},
    {0x0051, "PPP->Knx"},
    {0x0053, "PPP->Encrypt"},
    {0x0055, "PPP->Ile"},
    {0x0057, "PPP->IPv6"},
    {0x0059, "PPP->Mux"},
    {0x0061, "PPP->Rtp"},
    {0x0063, "PPP->Rtp"},
    {0x0065, "PPP->Rtp"},
    {0x0067, "PPP->Rtp"},
    {0x0069, "PPP->Rtp"},
    {0x006F, "PPP->Stampede"},
    {0x0073, "PPP->MpPlus"},
    {0x00C1, "PPP->Ntcits"},
    {0x00FB, "PPP->Slcomp"},
    {0x00FD, "PPP->Comp"},
    {0x0201, "PPP->802.1d"},
    {0x0203, "PPP->IbmSr"},
    {0x0205, "PPP->DecLb"},
    {0x0207, "PPP->CiscoDp"},
    {0x0209, "PPP->Netcs"},
    {0x020B, "PPP->Stp"},
    {0x020D, "PPP->Edp"},
    {0x0211, "PPP->Oscp"},
    {0x0213, "PPP->Oscp2"},
    {0x0231, "PPP->LuxCom"},
    {0x0233, "PPP->Sigma"},
    {0x0235, "PPP->Acsp"},
    {0x0281, "PPP->MplsUni"},
    {0x0283, "PPP->MplsMulti"},
    {0x0285, "PPP->IEEEp1284.4"},
    {0x0287, "PPP->Etsi"},
    {0x0289, "PPP->Mftp"},
    {0x0481, "PPP->NodeIdAuth"},
    {0x2063, "PPP->Ctcpnd"},
    {0x2065, "PPP->Cs"},
    {0x2067, "PPP->CUdp16"},
    {0x2069, "PPP->CRdp16"},
    {0x4001, "PPP->Cccp"},
    {0x4003, "PPP->CdpdMnrp"},
    {0x4005, "PPP->ExpandAp"},
    {0x4007, "PPP->OdsiCp"},
    {0x4009, "PPP->DocSis"},
    {0x4021, "PPP->Lzs"},
    {0x4023, "PPP->Reftek"},
    {0x4025, "PPP->Fc"},
    {0x4027, "PPP->Emit"},
    {0x8021, "PPP->Ipcp"},
    {0x8023, "PPP->Osicp"},
    {0x8025, "PPP->XnsIdpCp"},
    {0x8027, "PPP->DecNetCp"},
    {0x8029, "PPP->AppleTalkCp"},
    {0x802B, "PPP->IpxCp"},
    {0x8031, "PPP->BridgingNcp"},
    {0x8033, "PPP->SpCp"},
    {0x803D, "PPP->MlCp"},
    {0x8041, "PPP->CiscoCp"},
    {0x8043, "PPP->Ascom"},
    {0x8045, "PPP->Fujitsu"},
    {0x8047, "PPP->Rln"},
    {0x8049, "PPP->Sd"},
    {0x804B, "PPP->LLC"},
    {0x804D, "PPP->Sna"},
    {0x8051, "PPP->Knx"},
    {0x8053, "PPP->Ecp"},
    {0x8055, "PPP->IleCp"},
    {0x8057, "PPP->IPv6Cp"},
    {0x8059, "PPP->MuxCp"},
    {0x806F, "PPP->Stampede"},
    {0x8073, "PPP->MpPlus"},
    {0x80C1, "PPP->NtCits"},
    {0x80FB, "PPP->Slcc"},
    {0x80FD, "PPP->Ccp"},
    {0x8207, "PPP->CdpCp"},
    {0x8209, "PPP->Netcs"},
    {0x820B, "PPP->StpCp"},
    {0x820D, "PPP->EdpCp"},
    {0x8235, "PPP->AppleCSPC"},
    {0x8281, "PPP->Mpls"},
    {0x8285, "PPP->IEEEp1284.4"},
    {0x8287, "PPP->EtsiTetra"},
    {0xC021, "PPP->Lcp"},
    {0xC023, "PPP->Pap"},
    {0xC025, "PPP->Lqr"},
    {0xC027, "PPP->Spap"},
    {0xC029, "PPP->CallbackCp"},
    {0xC02B, "PPP->BandwidthCp"},
    {0xC02D, "PPP->Bandwidth"},
    {0xC081, "PPP->Container"},
    {0xC223, "PPP->Chap"},
    {0xC225, "PPP->RsaAuth"},
    {0xC227, "PPP->Eap"},
    {0xC229, "PPP->MitsubishiSiep"},
    {0xC26F, "PPP->StampedeBridging"},
};

std::string EtherTypePath(uint16_t type) {
  for (const TPppPath& p : kPppPaths)
    if (p.Type == type) return p.Path;
  return std::string(EtherTypeName(type, true));
}

std::string BuildPath(unsigned category, uint16_t key) {
  const uint8_t k8 = static_cast<uint8_t>(key);
  switch (category) {
    case pcFixed:
      return BuildFixed(key);
    case pcIpProtocol:
      return IpProtocolName(k8);
    case pcIpFragment:
      return IpProtocolName(k8) + "->Fragment";
    case pcIcmp:
      return "ICMP->" + std::string(IcmpTypeName(k8));
    case pcTcpPort:
      return ServicePath("TCP->", "TCP", key);
    case pcUdpPort:
      return ServicePath("UDP->", "UDP", key);
    case pcAh:
      return "AH->" + IpProtocolName(k8);
    case pcIcmpv6:
      return "ICMPV6->" + std::string(Icmpv6TypeName(k8));
    case pcArp:
      return ArpPath(key);
    case pcVlan:
      return "VLAN->" + std::string(EtherTypeName(key, true));
    case pcIpx:
      return "IPX->" + std::string(IpxPacketTypeName(k8));
    case pcEtherType:
      return EtherTypePath(key);
    default:
      return {};
  }
}

// The interned path ids. The process-wide table is looked up once per frame and handed to every
// step, instead of through ProtoTexts() (an out-of-line call with a guard) three times a frame.
struct TPaths {
  TProtoTextTable& Texts;

  uint16_t operator()(unsigned category, uint16_t key) const {
    return Texts.Cached(category, key, [&] { return BuildPath(category, key); });
  }
  // The service rule: the destination port's service, else the source port's, else the bare
  // protocol name.
  uint16_t Service(unsigned category, uint16_t sport, uint16_t dport) const {
    const uint16_t bare = (*this)(category, 0);  // port 0 is never listed: the bare name
    const uint16_t d = (*this)(category, dport);
    if (d != bare) return d;
    return (*this)(category, sport);
  }
};

// The TCP, UDP or AH header at `t` after an IP header, the same under IPv4 and IPv6: ports,
// sequence numbers and the service rule, or the AH path. Other protocols add nothing.
template <class Out>
void SummariseTransport(const uint8_t* p, uint32_t len, uint32_t t, uint8_t protocol, TPaths path,
                        Out& out) {
  switch (protocol) {
    case kIpProtoTcp:
      if (len >= t + 20) {
        const uint16_t sport = LoadBE16(p + t), dport = LoadBE16(p + t + 2);
        out.Ports(sport, dport);
        out.SeqAck(LoadBE32(p + t + 4), LoadBE32(p + t + 8));
        out.Proto(path.Service(pcTcpPort, sport, dport));
      }
      break;
    case kIpProtoUdp:
      if (len >= t + 8) {
        const uint16_t sport = LoadBE16(p + t), dport = LoadBE16(p + t + 2);
        out.Ports(sport, dport);
        out.Proto(path.Service(pcUdpPort, sport, dport));
      }
      break;
    case kIpProtoAh:
      if (len >= t + 12) out.Proto(path(pcAh, p[t]));
      break;
    default:
      break;
  }
}

// IPv4 at the layout's IP offset. The transport header is where the header length field puts
// it, even below 20 bytes: the summary reads fixed offsets and checks nothing else.
template <class Out>
void SummariseIPv4(const uint8_t* p, TFrameFields l, TPaths path, Out& out) {
  const uint32_t len = l.Length;
  const uint8_t* ip = p + l.IpOffset;
  const uint8_t protocol = l.IpProtocol;
  const uint32_t t = l.IpOffset + l.IpHeaderLength;
  out.IPv4(ipfield::V4Source(ip), ipfield::V4Destination(ip));
  out.Proto(path(pcIpProtocol, protocol));
  if (l.FragmentOffset != 0) {
    out.Proto(path(pcIpFragment, protocol));
    return;
  }
  switch (protocol) {
    case kIpProtoIcmp:
      if (len >= t + 4) out.Proto(path(pcIcmp, p[t]));
      break;
    default:
      SummariseTransport(p, len, t, protocol, path, out);
      break;
  }
}

// IPv6: extension headers are not followed; the upper header is taken right after the fixed
// header, by the fixed header's next-header byte.
template <class Out>
void SummariseIPv6(const uint8_t* p, TFrameFields l, TPaths path, Out& out) {
  const uint32_t len = l.Length;
  const uint32_t t = l.IpOffset + 40;
  out.IPv6();
  const uint8_t next = l.IpProtocol;
  out.Proto(path(pcIpProtocol, next));
  switch (next) {
    case kIpProtoIPv6Fragment:
      out.Proto(path(pcFixed, fpIPv6Frag));
      break;
    case kIpProtoIcmpv6:
      if (len >= t + 4) out.Proto(path(pcIcmpv6, p[t]));
      break;
    default:
      SummariseTransport(p, len, t, next, path, out);
      break;
  }
}

// The summary of an Ethernet II frame by its type word, into the setters of `out`. Only an IP
// header right after the type word counts (the layout's IP for that type word); the other
// branches read the fixed offsets of their protocol.
template <class Out>
void SummariseEthernetII(const uint8_t* p, TFrameFields l, TPaths path, Out& out) {
  const uint32_t len = l.Length;
  const uint16_t type = l.TypeWord;
  switch (type) {
    case kEtherTypeIPv4:
      if (l.HasIpHeader()) SummariseIPv4(p, l, path, out);
      return;
    case kEtherTypeIPv6:
      if (l.HasIpHeader()) SummariseIPv6(p, l, path, out);
      return;
    case kEtherTypeArp:
    case kEtherTypeRarp:
      if (len >= 42) out.Proto(path(pcArp, LoadBE16(p + 20)));
      return;
    case kEtherTypeVlan: {
      // The word after the first tag; nothing inside the tag is read further.
      if (len < 18) return;
      const uint16_t inner = LoadBE16(p + 16);
      if (inner == 0 || inner > kMax8023Length)
        out.Proto(path(pcVlan, inner));
      else if (len >= 20)
        out.Proto(path(pcFixed, p[18] == 0xFF && p[19] == 0xFF ? fpVlan8023 : fpVlan8022));
      return;
    }
    case kEtherTypeIpx:
      if (len >= 44) out.Proto(path(pcIpx, p[19]));
      return;
    default:
      out.Proto(path(pcEtherType, type));
      return;
  }
}

template <class Out>
void SummariseLayout(const uint8_t* p, TFrameFields l, TPaths path, Out& out) {
  switch (l.Kind) {
    case fkEthernetII:
      SummariseEthernetII(p, l, path, out);
      break;
    case fk8023LLC:
      out.Proto(path(pcFixed, fp8023LLC));
      break;
    case fk8023Raw:
      out.Proto(path(pcFixed, fp8023IPX));
      break;
    case fkCiscoISL:
      out.Proto(path(pcFixed, fpCiscoISL));
      break;
    case fkUnknown:
      break;
  }
}

template <class Out>
void SummariseFrame(const uint8_t* p, uint32_t len, Out& out) {
  SummariseLayout(p, FrameFields(p, len), TPaths{ProtoTexts()}, out);
}

struct TRecordOut {
  TCaptureItem& Item;
  void IPv4(uint32_t src, uint32_t dst) { Item.SetIPv4(src, dst); }
  void IPv6() { Item.SetIPv6(); }
  void Proto(uint16_t id) { Item.SetProtoId(id); }
  void Ports(uint16_t s, uint16_t d) { Item.SetPorts(s, d); }
  void SeqAck(uint32_t s, uint32_t a) { Item.SetSeqAck(s, a); }
};

struct TPathOut {
  uint16_t Id = 0;
  void IPv4(uint32_t, uint32_t) {}
  void IPv6() {}
  void Proto(uint16_t id) { Id = id; }
  void Ports(uint16_t, uint16_t) {}
  void SeqAck(uint32_t, uint32_t) {}
};

}  // namespace

// Runs for every frame stored. Flattened: every step above is inlined into this one function
// (only the first use of a path builds its text, out of line), where the compiler's own limits
// would leave some steps as calls that cost as much as the steps themselves.
[[gnu::flatten]] void FrameSummary(TCaptureItem& item) {
  item.ResetSummary();
  const uint8_t* p = item.BytesPointer();
  const uint32_t len = item.BytesLength();
  if (len < 14) return;
  item.SetFrame(LoadBE16(p + 12));
  TRecordOut out{item};
  SummariseFrame(p, len, out);
}

std::string_view FrameProtoText(const uint8_t* bytes, uint16_t length) {
  TPathOut out;
  SummariseFrame(bytes, length, out);
  return ProtoTexts().Text(out.Id);
}

std::string PayloadText(const uint8_t* bytes, uint16_t length, int mode) {
  std::string text;
  AppendPayloadText(text, bytes, length, mode);
  return text;
}

namespace {

// Where the payload starts, or 0 when the frame has no payload text: Ethernet II IPv4 only,
// with the transport header where the IPv4 header length field puts it.
uint32_t PayloadStart(const uint8_t* p, uint32_t len) {
  if (len <= 34) return 0;
  const TFrameFields l = FrameFields(p, len);
  if (l.Kind != fkEthernetII || l.TypeWord != kEtherTypeIPv4) return 0;
  const uint32_t t = l.IpOffset + l.IpHeaderLength;
  if (len < t) return 0;
  if (l.FragmentOffset != 0) return t;  // a non-first fragment: right after the IP header
  if (l.IpProtocol == kIpProtoTcp) {
    if (len < t + 20) return 0;
    const uint32_t dataOffset = ipfield::TcpHeaderLength(p + t);
    return t + dataOffset < len ? t + dataOffset : 0;
  }
  if (l.IpProtocol == kIpProtoUdp) return len >= t + 8 ? t + 8 : 0;
  return 0;
}

// "00", "01", ... "FF".
struct THexPairs {
  char Text[256][2];
  constexpr THexPairs() : Text() {
    const char* digits = "0123456789ABCDEF";
    for (int i = 0; i < 256; ++i) {
      Text[i][0] = digits[i >> 4];
      Text[i][1] = digits[i & 15];
    }
  }
};
constexpr THexPairs kHexPairs;

}  // namespace

void AppendPayloadText(std::string& out, const uint8_t* p, uint16_t length, int mode) {
  const uint32_t len = length;
  const uint32_t start = PayloadStart(p, len);
  if (start == 0 || start >= len) return;
  const uint32_t n = len - start;
  // Formatted into a scratch buffer, then appended in one piece.
  thread_local std::string scratch;
  scratch.resize(std::max<size_t>(scratch.size(), n * 3));
  char* w = scratch.data();
  if (mode == 1) {
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t b = p[start + i];
      *w++ = b >= 0x20 && b <= 0x7E ? static_cast<char>(b) : '.';
    }
  } else {
    for (uint32_t i = 0; i < n; ++i) {
      std::memcpy(w, kHexPairs.Text[p[start + i]], 2);
      w += 2;
      if (i & 1) *w++ = ' ';
    }
  }
  out.append(scratch.data(), static_cast<size_t>(w - scratch.data()));
}

}  // namespace tw
