// IGMP: the old version 0 messages, versions 1 to 3 (all shown with the version 2 layout) and
// RGMP.
#include <algorithm>

#include "core/decoders/decode_cursor.h"
#include "core/decoders/decoder_util.h"
#include "core/decoders/decoders.h"
#include "core/shared/inet_checksum.h"

namespace tw {

namespace {

// Fallback caption that keeps the raw value visible, for example "Unknown (9)".
std::string Unknown(uint8_t value) {
  return CaptionF("Unknown (%d)", value);
}

std::string IgmpV0TypeName(uint8_t type) {
  static const char* const kNames[] = {
      "Create Group Request", "Create Group Reply", "Join Group Request",    "Join Group Reply",
      "Leave Group Request",  "Leave Group Reply",  "Confirm Group Request", "Confirm Group Reply"};
  // Version 0 types 1 to 8 index the table at type - 1; for example, 3 gives "Join Group Request".
  return type >= 1 && type <= 8 ? kNames[type - 1] : Unknown(type);
}

std::string IgmpV0CodeName(uint8_t code) {
  return code == 0 ? "Public" : code == 1 ? "Private" : Unknown(code);
}

// Types inside 17 to 50 that are not listed here read "Unknown" with their number.
std::string IgmpV2TypeName(uint8_t type) {
  switch (type) {
    case 17:
      return "Group Membership Query";
    case 18:
      return "IGMPv1 Membership Report";
    case 19:
      return "DVMRP";
    case 20:
      return "PIM";
    case 21:
      return "Cisco Trace Messages";
    case 22:
      return "IGMPv2 Membership Report";
    case 23:
      return "IGMPv2 Leave Group";
    case 30:
      return "Multicast Traceroute Response";
    case 31:
      return "Multicast Traceroute";
    case 34:
      return "IGMPv3 Membership Report";
    case 48:
      return "Multicast Router Advertisement";
    case 49:
      return "Multicast Router Solicitation";
    case 50:
      return "Multicast Router Termination";
    default:
      return Unknown(type);
  }
}

std::string RgmpTypeName(uint8_t type) {
  switch (type) {
    case 252:
      return "Leave";
    case 253:
      return "Join";
    case 254:
      return "Bye";
    case 255:
      return "Hello";
    default:
      return Unknown(type);
  }
}

}  // namespace

void DecodeIGMP(const TDecodeScope& scope, const TIpContext& ip) {
  const dec::TCursor c(scope, "IGMP header corrupted");
  c.Need(0, 4);
  const uint32_t length = c.Size();
  TDecodeNode* header = c.Node(scope.Parent, niHeader, 0, 4, "IGMP header");
  const dec::TCursor h = c.Under(header);
  const uint8_t type = h.U8(0);
  bool version0 = false;
  // The type byte alone picks the layout: 1 to 8 is version 0, 17 to 50 uses the version 2 layout,
  // and 252 and above is RGMP. Types 9 to 16 and 51 to 251 fail.
  if (type >= 1 && type <= 8) {
    version0 = true;
    h.Field(0, 1, "Version: 0");
    h.Field(0, 1, "Type: %s", IgmpV0TypeName(type));
    h.Field(1, 1, "Code: %s", IgmpV0CodeName(h.U8(1)));
  } else if (type >= 17 && type <= 50) {
    h.Field(0, 1, "Version: 2");
    h.Field(0, 1, "Type: %s", IgmpV2TypeName(type));
    // The byte counts tenths of a second; for example, 100 shows as 10.0 sec.
    h.Field(1, 1, "Max Time: %f sec", h.U8(1) / 10.0);
  } else if (type >= 252) {
    // The second byte gets no field for RGMP.
    h.Field(0, 1, "Version 2: RGMP");
    h.Field(0, 1, "Type: %s", RgmpTypeName(type));
  } else {
    dec::Fail(CaptionF("Unknown IGMP version (0x%x)", type));
  }

  // A version 0 message is 20 bytes; the other layouts are 8 bytes.
  const uint32_t size = version0 ? 20 : 8;
  const uint16_t stored = h.BE16(2);
  const uint32_t declared = ip.DeclaredLength;
  // The checksum covers the whole message. IGMPv3 queries and reports are longer than the
  // layout shown here: for them the IP layer's length says how far the sum goes.
  std::string verdict;
  // While more fragments follow, the message is incomplete here, so no sum is formed.
  if (ip.MoreFragments) {
    verdict = "Assumed to be correct";
  } else if (declared > size && declared > length) {
    verdict = dec::CutShortVerdict("message");
  } else {
    // The sum runs over the larger of the layout and the declared length, bounded by what was
    // captured. A version 2 message of 8 bytes with 46 captured sums 8 bytes; a 16-byte IGMPv3
    // report sums 16.
    const uint32_t n = std::min(length, std::max(size, declared));
    verdict = dec::ChecksumVerdict(
        stored, InternetChecksumZeroed(c.Bytes(0, n), static_cast<uint16_t>(n), 2));
  }
  h.Node(header, niChecksum, 2, 2, "Checksum: 0x%.4x (%s)", stored, verdict);

  // This check comes after the checksum line is added, so a short message still shows its type and
  // checksum before failing.
  c.Need(0, size);
  if (version0) {
    // Version 0 layout: ident at 4, group address at 8, and two 32-bit access-key words at 12 and
    // 16.
    h.Field32(4, "Ident: 0x%.4x");
    h.Field(12, 8, "Access key: 0x%.4x 0x%4x", h.BE32(12), h.BE32(16));
    h.Field(8, 4, "Group Address: %s", dec::IPv4Text(h.Bytes(8, 4)));
  } else {
    h.Field(4, 4, "Group Address: %s", dec::IPv4Text(h.Bytes(4, 4)));
  }
  // The header covers only the fixed layout. Later bytes, such as IGMPv3 records, get no node from
  // this decoder.
  SetNodeParams(header, niHeader, scope.Offset, static_cast<uint16_t>(size));
}

}  // namespace tw
