/*
 * Holds the capture filter's rules and decides, in Match, whether each frame passes. Match checks
 * protocol sets, MAC rules, IPv4 address rules, ports, content patterns and the BPF script in
 * turn, and the first stage that fails rejects the frame. Setters change the rules under the
 * filter's lock. SetupHardware reads the hardware mode and its handler under the lock and calls
 * the handler after releasing it. TDataFilterItem prepares an upper-cased pattern and, where
 * possible, an SSE2 scan on its first and last bytes. Assign takes over another filter's rules and
 * empties that filter.
 */
#include "core/filter/filter.h"

#include <cstring>
#include <filesystem>
#include <mutex>

#include "core/decoders/frame_locator.h"
#include "core/shared/byte_reader.h"
#include "core/shared/codepage.h"
#include "core/shared/protocol_numbers.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tw {

const char* const kFilterRecompileWarning = "Unable to recompile the filter program";

namespace {

// Windows-1252 upper case of every byte.
struct TUpperTable {
  uint8_t Map[256];
  TUpperTable() {
    // Built once, at the first call to UpperTable, as a function-local static.
    for (int c = 0; c < 256; ++c) Map[c] = AnsiUpper(static_cast<uint8_t>(c));
  }
};
const TUpperTable& UpperTable() {
  static const TUpperTable table;
  return table;
}

// Four address octets as a value with the first octet lowest, like the rules hold them.
inline uint32_t Octets(const uint8_t* p) {
  // The bytes 10 0 0 1 give 0x0100000A.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// 0xFF for every octet of the rule's address that is not 0: the octets that must be equal.
inline uint32_t OctetMask(uint32_t a) {
  // A rule of 0x0000000A gives the mask 0xFF, so any address whose first octet is 10 matches. A
  // zero octet is a wildcard, and a rule of 0 matches every address.
  uint32_t m = 0;
  for (int i = 0; i < 32; i += 8)
    if ((a >> i) & 0xFF) m |= 0xFFu << i;
  return m;
}

inline bool MacEquals(const THWAddr& rule, const uint8_t* frame) {
  // A rule address for which IsZero holds matches any frame address.
  return rule.IsZero() || std::memcmp(rule.FValue, frame, 6) == 0;
}
inline bool IPEquals(uint32_t rule, uint32_t frame) {
  return (frame & OctetMask(rule)) == rule;
}

template <class Equals, class Item, class Addr>
bool RuleMatches(const Item& src, const Item& dst, int direction, Addr s, Addr d, Equals eq) {
  // s and d are the frame's source and destination. adBoth accepts the rule in either direction,
  // and an unknown direction never matches.
  switch (direction) {
    case adSrcToDst:
      return eq(src, s) && eq(dst, d);
    case adDstToSrc:
      return eq(dst, s) && eq(src, d);
    case adBoth:
      return (eq(src, s) && eq(dst, d)) || (eq(dst, s) && eq(src, d));
    default:
      return false;
  }
}

// Which TFilterFrame member a type/length word selects (-1: none).
inline int FrameMember(uint16_t t) {
  switch (t) {
    case kEtherTypeArp:
      return pfARP;
    case kEtherTypeIPv4:
      return pfIP;
    case kEtherTypeIpx:
      return pfNetware;
    case kEtherTypeSna:
      return pfSNA;
    case kEtherTypeSnmp:
      return pfSNMP;
    case kEtherTypeVlan:
      return pfVLAN;
    case kEtherTypeIPv6:
      return pfIPv6;
    default:
      // Values 1 to kMax8023Length are taken as a length field, not a type, and select the 802.3
      // member.
      return t >= 1 && t <= kMax8023Length ? pf8023 : -1;
  }
}

}  // namespace

// ---- content patterns ----------------------------------------------------------------------

TDataFilterItem::TDataFilterItem(TBytes bytes, TDataFilterValType valType, uint16_t offset)
    : FBytes(std::move(bytes)), FValType(valType), FOffset(offset), FFold(valType == vtTXT) {
  FPattern = FBytes;
  if (FPattern.empty()) return;
  const uint8_t* up = UpperTable().Map;
  if (FFold)
    for (uint8_t& b : FPattern) b = up[b];
  // The frame bytes that can stand at a pattern position: the byte itself and, without letter
  // case, the one other byte with the same upper case (Windows-1252 has at most one).
  auto candidates = [&](uint8_t p, uint8_t out[2]) {
    // Without case folding only the byte itself can stand there. With folding, every byte with
    // this upper case is collected: the upper-cased pattern byte 'A' gives 'A' and 'a'. More than
    // two, or none, disables the fast scan, and a single candidate is used twice.
    out[0] = out[1] = p;
    if (!FFold) return true;
    int n = 0;
    for (int c = 0; c < 256; ++c) {
      if (up[c] != p) continue;
      if (n == 2) return false;
      out[n++] = static_cast<uint8_t>(c);
    }
    if (n == 1) out[1] = out[0];
    return n > 0;
  };
  // The SSE2 scan tests only the two ends, so it needs candidates for both.
  FFastScan = candidates(FPattern.front(), FFirst) && candidates(FPattern.back(), FLast);
}

bool TDataFilterItem::Found(const uint8_t* data, uint16_t length) const {
  const size_t m = FPattern.size();
  // Searching starts at FOffset. A frame no longer than the offset, or an empty pattern, never
  // matches.
  if (length <= FOffset || m == 0) return false;
  const uint8_t* hay = data + FOffset;
  const size_t n = length - FOffset;
  if (m > n) return false;
  const uint8_t* pat = FPattern.data();
  const uint8_t* up = UpperTable().Map;
  // Does the pattern stand at hay[p]? The first and last bytes are known to fit.
  auto rest = [&](size_t p) {
    // With folding each frame byte is upper-cased and compared with the already upper-cased
    // pattern.
    if (!FFold) return std::memcmp(hay + p, pat, m) == 0;
    for (size_t k = 0; k < m; ++k)
      if (up[hay[p + k]] != pat[k]) return false;
    return true;
  };
  // Shared by both scans, so the plain loop below resumes where the SSE2 loop stopped.
  size_t p = 0;
#if defined(__SSE2__)
  if (FFastScan) {
    // Sixteen candidate starts at a time: keep those whose first and last bytes fit.
    const __m128i f0 = _mm_set1_epi8(static_cast<char>(FFirst[0]));
    const __m128i f1 = _mm_set1_epi8(static_cast<char>(FFirst[1]));
    const __m128i l0 = _mm_set1_epi8(static_cast<char>(FLast[0]));
    const __m128i l1 = _mm_set1_epi8(static_cast<char>(FLast[1]));
    // Both 16-byte loads must stay inside hay: b reads up to hay[p + m + 14]. With n 40 and m 5
    // the loop runs for p 0 and 16 and stops at 32, and the plain loop then tries starts 32 to 35.
    for (; p + m - 1 + 16 <= n; p += 16) {
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + p));
      __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + p + m - 1));
      __m128i first = _mm_or_si128(_mm_cmpeq_epi8(a, f0), _mm_cmpeq_epi8(a, f1));
      __m128i last = _mm_or_si128(_mm_cmpeq_epi8(b, l0), _mm_cmpeq_epi8(b, l1));
      // Bit j is set when start p + j has a fitting first and last byte; only those starts get the
      // full comparison.
      unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(first, last)));
      while (mask) {
        // Tries the lowest candidate first, then clears that bit.
        if (rest(p + static_cast<size_t>(__builtin_ctz(mask)))) return true;
        mask &= mask - 1;
      }
    }
  }
#endif
  // Covers the tail after the SSE2 loop, and the whole range when there is no SSE2 or no fast
  // scan.
  if (FFold) {
    for (; p + m <= n; ++p)
      if (up[hay[p]] == pat[0] && rest(p)) return true;
  } else {
    for (; p + m <= n; ++p)
      if (hay[p] == pat[0] && rest(p)) return true;
  }
  return false;
}

// ---- the filter ------------------------------------------------------------------------------

TFilter::TFilter() = default;

void TFilter::ClearContent() {
  // Leaves the file name, the handler and the compiled program alone; with FEnableScript false,
  // Match never runs that program.
  FHardwareMode = hmPromisc;
  FProtoFrame = 0;
  FProtoIPLayer = 0;
  FIPProtocols.reset();
  FFilterModeProto = FFilterModeMac = FFilterModeIp = FFilterModePorts = fmInclusive;
  FDataFilterMode = dmAnyWord;
  FEnableScript = false;
  FScriptLines.clear();
  FMACAddrList.Clear();
  FIPAddrList.Clear();
  FPorts.Clear();
  FDataFilter.Clear();
}

void TFilter::Clear() {
  {
    TFilterLock lock(*this);
    ClearContent();
    FFileName.clear();
  }
  // Called after the lock is released, for the reason given in SetupHardware.
  SetupHardware();
}

void TFilter::SetHardwareMode(THardwareMode mode) {
  TFilterLock lock(*this);
  FHardwareMode = mode;
}

void TFilter::SetProtoFrame(TFilterFrameSet set) {
  TFilterLock lock(*this);
  FProtoFrame = set;
}

void TFilter::SetProtoIPLayer(TFilterIPLayerSet set) {
  TFilterLock lock(*this);
  // Bits beyond the known IP-level protocols are dropped.
  FProtoIPLayer = set & ((1u << kFilterIPLayerCount) - 1);
  FIPProtocols.reset();
  for (int i = 0; i < kFilterIPLayerCount; ++i)
    if (FProtoIPLayer >> i & 1) FIPProtocols.set(kFilterIPLayerProtocols[i]);
  // The piICMP bit selects a second protocol number as well.
  if (FProtoIPLayer >> piICMP & 1) FIPProtocols.set(58);
}

void TFilter::SetDataFilterMode(TDataFilterMode mode) {
  TFilterLock lock(*this);
  FDataFilterMode = mode;
}

void TFilter::SetFilterModes(TFilterMode proto, TFilterMode mac, TFilterMode ip,
                             TFilterMode ports) {
  TFilterLock lock(*this);
  FFilterModeProto = proto;
  FFilterModeMac = mac;
  FFilterModeIp = ip;
  FFilterModePorts = ports;
}

bool TFilter::SetScript(bool enabled, std::string lines, THNUserFilter::TAsmErrorEvent onError) {
  TFilterLock lock(*this);
  // The text is kept even when the script is disabled. The script stays off until a compile
  // succeeds, so a failed compile leaves it off.
  FScriptLines = std::move(lines);
  FEnableScript = false;
  if (!enabled) return true;
  // The handler is installed only for this compile and removed afterwards.
  FBPFFilter.SetOnBPFAsmError(std::move(onError));
  // The assembler takes Windows-1252 text, so the UTF-8 lines are converted first.
  int code = FBPFFilter.CompileBPFAsmFromStr(Utf8ToAnsi(FScriptLines));
  FBPFFilter.SetOnBPFAsmError({});
  FEnableScript = code == 0;
  return FEnableScript;
}

bool TFilter::Active() {
  TFilterLock lock(*this);
  // The hardware mode does not count: a filter with only that set is inactive.
  return FProtoFrame || FProtoIPLayer || !FMACAddrList.Empty() || !FIPAddrList.Empty() ||
         !FPorts.Empty() || !FDataFilter.Empty() || FEnableScript;
}

std::string TFilter::FileName() {
  TFilterLock lock(*this);
  return FFileName;
}

std::string TFilter::InUseCaption() {
  TFilterLock lock(*this);
  if (!Active()) return {};
  if (FFileName.empty()) return "on";
  // Shows only the last component of the file path.
  return std::filesystem::path(FFileName).filename().string();
}

void TFilter::SetOnSetupHardware(std::function<void(THardwareMode)> handler) {
  TFilterLock lock(*this);
  FOnSetupHardware = std::move(handler);
}

void TFilter::SetupHardware() {
  std::function<void(THardwareMode)> handler;
  THardwareMode mode;
  {
    TFilterLock lock(*this);
    handler = FOnSetupHardware;
    mode = FHardwareMode;
  }
  // Outside the lock: the adapter applies the mode on its capture thread, which may be waiting
  // for this lock in Match.
  if (handler) handler(mode);
}

void TFilter::Assign(TFilter& other) {
  if (&other == this) return;
  // The same content keeps the name of its file (the editor confirmed without a change).
  const bool same = SaveToString() == other.SaveToString();
  {
    TFilterLock lock(*this);
    TFilterLock otherLock(other);
    if (!same) FFileName.clear();
    FHardwareMode = other.FHardwareMode;
    FProtoFrame = other.FProtoFrame;
    FProtoIPLayer = other.FProtoIPLayer;
    FIPProtocols = other.FIPProtocols;
    // Swapping leaves this filter's old lists in other, and ClearContent below then empties them.
    std::swap(FMACAddrList, other.FMACAddrList);
    std::swap(FIPAddrList, other.FIPAddrList);
    std::swap(FPorts, other.FPorts);
    std::swap(FDataFilter, other.FDataFilter);
    FDataFilterMode = other.FDataFilterMode;
    FEnableScript = other.FEnableScript;
    FScriptLines = std::move(other.FScriptLines);
    FFilterModeProto = other.FFilterModeProto;
    FFilterModeMac = other.FFilterModeMac;
    FFilterModeIp = other.FFilterModeIp;
    FFilterModePorts = other.FFilterModePorts;
    // Copies the other filter's compiled program instead of assembling the text again.
    if (FEnableScript) FBPFFilter.SetProgram(other.FBPFFilter.Program());
    other.ClearContent();
  }
  SetupHardware();
}

bool TFilter::Match(const uint8_t* d, uint16_t len) {
  // Shorter frames cannot hold the two MAC addresses and the type word; they are rejected before
  // the lock is taken.
  if (len < 14) return false;
  std::lock_guard<std::recursive_mutex> guard(FCriticalSection);

  // Content patterns and the script need no frame fields.
  TFrameFields fields{};
  // Otherwise fields stay zero, so TypeWord is 0 and no frame counts as IPv4.
  if (FProtoFrame || FProtoIPLayer || !FIPAddrList.Empty() || !FPorts.Empty())
    fields = FrameFields(d, len);

  // Frame-level protocols. In exclusive mode with IP-level protocols selected the frame-level
  // selection is not applied at all.
  if (FProtoFrame) {
    const int member = FrameMember(fields.TypeWord);
    bool pf = member >= 0 && (FProtoFrame >> member & 1);
    // Exclusive mode without IP-level protocols inverts the result: with {ARP} selected, an ARP
    // frame is rejected and every other frame passes.
    if (!FProtoIPLayer && FFilterModeProto == fmExclusive) pf = !pf;
    if (!pf && !(FFilterModeProto == fmExclusive && FProtoIPLayer)) return false;
  }
  // The IP rules look at an IPv4 header right after the type word only (no tags).
  const bool ipv4 = fields.TypeWord == kEtherTypeIPv4 && fields.IpVersion == 4;
  const uint8_t proto = ipv4 ? fields.IpProtocol : 0;
  // Only IPv4 frames are checked against IP-level protocols; any other frame passes this stage.
  if (ipv4 && FProtoIPLayer) {
    bool pi = FIPProtocols.test(proto);
    if (FFilterModeProto == fmExclusive) pi = !pi;
    if (!pi) return false;
  }

  if (!FMACAddrList.Empty()) {
    const uint8_t* dst = d;
    // A frame starts with the destination address and then the source address.
    const uint8_t* src = d + 6;
    bool pm = false;
    for (const TMACFilterItem& r : FMACAddrList) {
      if (RuleMatches(r.MACSrc, r.MACDst, r.MACDirection, src, dst, MacEquals)) {
        pm = true;
        break;
      }
    }
    // Exclusive mode rejects a frame that matches any rule.
    if (FFilterModeMac == fmExclusive) pm = !pm;
    if (!pm) return false;
  }

  if (ipv4 && !FIPAddrList.Empty()) {
    const uint8_t* ip = d + fields.IpOffset;
    const uint32_t src = Octets(ipfield::V4SourceBytes(ip)),
                   dst = Octets(ipfield::V4DestinationBytes(ip));
    bool pa = false;
    for (const TIPFilterItem& r : FIPAddrList) {
      if (RuleMatches(r.IPSrc, r.IPDst, r.IPDirection, src, dst, IPEquals)) {
        pa = true;
        break;
      }
    }
    if (FFilterModeIp == fmExclusive) pa = !pa;
    if (!pa) return false;
  }

  if (!FPorts.Empty()) {
    // The ports follow the IPv4 header, whose real length the header states (20 bytes at
    // least); fragments after the first carry no TCP/UDP header.
    bool pp = false;
    if (ipv4 && (proto == kIpProtoTcp || proto == kIpProtoUdp)) {
      // With IpOffset 14, a 20-byte header and TCP, the ports start at 34 and the frame needs 54
      // bytes.
      const size_t l4 = fields.IpOffset + fields.IpHeaderLength;
      const size_t need = l4 + (proto == kIpProtoTcp ? 20 : 8);
      if (fields.IpHeaderLength >= 20 && fields.FragmentOffset == 0 && len >= need)
        pp = FPorts.Contains(LoadBE16(d + l4)) || FPorts.Contains(LoadBE16(d + l4 + 2));
    }
    // In exclusive mode a frame that is not TCP or UDP, or is too short, passes this stage.
    if (FFilterModePorts == fmExclusive) pp = !pp;
    if (!pp) return false;
  }

  if (!FDataFilter.Empty()) {
    bool pd = false;
    // dmAllWords needs every pattern and the other mode needs any one; there is no exclusive mode
    // for content.
    if (FDataFilterMode == dmAllWords) {
      pd = true;
      for (const TDataFilterItem& item : FDataFilter) {
        if (!item.Found(d, len)) {
          pd = false;
          break;
        }
      }
    } else {
      for (const TDataFilterItem& item : FDataFilter) {
        if (item.Found(d, len)) {
          pd = true;
          break;
        }
      }
    }
    if (!pd) return false;
  }

  // The captured length is passed as both the wire length and the buffer length.
  if (FEnableScript && FBPFFilter.CheckPacket(d, len) == 0) return false;
  return true;
}

TFilter& GlobalFilter() {
  // Constructed on the first call and shared by every caller.
  static TFilter filter;
  return filter;
}

}  // namespace tw
