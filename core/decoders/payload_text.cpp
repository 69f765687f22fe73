#include "core/decoders/payload_text.h"

#include <algorithm>
#include <cstring>

#include "core/decoders/frame_locator.h"
#include "core/shared/protocol_numbers.h"

namespace tw {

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

std::string PayloadText(const uint8_t* bytes, uint16_t length, int mode) {
  std::string text;
  AppendPayloadText(text, bytes, length, mode);
  return text;
}

}  // namespace tw
