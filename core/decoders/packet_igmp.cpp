// IGMP: the old version 0 messages, versions 1 to 3 (all shown with the version 2 layout) and
// RGMP.
#include <algorithm>

#include "decoders/decoder_util.h"
#include "decoders/decoders.h"
#include "shared/inet_checksum.h"

namespace tw {

namespace {

std::string Unknown(uint8_t value) {
  return CaptionF("Unknown (%d)", value);
}

std::string IgmpV0TypeName(uint8_t type) {
  static const char* const kNames[] = {
      "Create Group Request", "Create Group Reply", "Join Group Request",    "Join Group Reply",
      "Leave Group Request",  "Leave Group Reply",  "Confirm Group Request", "Confirm Group Reply"};
  return type >= 1 && type <= 8 ? kNames[type - 1] : Unknown(type);
}

std::string IgmpV0CodeName(uint8_t code) {
  return code == 0 ? "Public" : code == 1 ? "Private" : Unknown(code);
}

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

void DecodeIGMP(bool moreFragments, TDecodeTree& tree, const uint8_t* data, uint16_t length,
                uint16_t offset, uint16_t declaredLength, TDecodeNode* parent) {
  const uint16_t o = offset;
  if (length < 4) dec::Fail("IGMP header corrupted");
  TDecodeNode* header = dec::Node(tree, parent, niHeader, o, 4, "IGMP header");
  const uint8_t type = data[0];
  bool version0 = false;
  if (type >= 1 && type <= 8) {
    version0 = true;
    dec::Node(tree, header, niField, o, 1, "Version: 0");
    dec::Node(tree, header, niField, o, 1, "Type: %s", IgmpV0TypeName(type));
    dec::Node(tree, header, niField, o + 1, 1, "Code: %s", IgmpV0CodeName(data[1]));
  } else if (type >= 17 && type <= 50) {
    dec::Node(tree, header, niField, o, 1, "Version: 2");
    dec::Node(tree, header, niField, o, 1, "Type: %s", IgmpV2TypeName(type));
    dec::Node(tree, header, niField, o + 1, 1, "Max Time: %f sec", data[1] / 10.0);
  } else if (type >= 252) {
    dec::Node(tree, header, niField, o, 1, "Version 2: RGMP");
    dec::Node(tree, header, niField, o, 1, "Type: %s", RgmpTypeName(type));
  } else {
    dec::Fail(CaptionF("Unknown IGMP version (0x%x)", type));
  }

  const uint16_t size = version0 ? 20 : 8;
  const uint16_t stored = LoadBE16(data + 2);
  // The checksum covers the whole message. IGMPv3 queries and reports are longer than the
  // layout shown here: for them the IP layer's length says how far the sum goes.
  std::string verdict;
  if (moreFragments)
    verdict = "Assumed to be correct";
  else if (declaredLength > size && declaredLength > length)
    verdict = dec::CutShortVerdict("message");
  else
    verdict = dec::ChecksumVerdict(
        stored, InternetChecksumZeroed(data, std::min(length, std::max(size, declaredLength)), 2));
  dec::Node(tree, header, niChecksum, o + 2, 2, "Checksum: 0x%.4x (%s)", stored, verdict);

  if (length < size) dec::Fail("IGMP header corrupted");
  if (version0) {
    dec::Node(tree, header, niField, o + 4, 4, "Ident: 0x%.4x", LoadBE32(data + 4));
    dec::Node(tree, header, niField, o + 12, 8, "Access key: 0x%.4x 0x%4x", LoadBE32(data + 12),
              LoadBE32(data + 16));
    dec::Node(tree, header, niField, o + 8, 4, "Group Address: %s", dec::IPv4Text(data + 8));
  } else {
    dec::Node(tree, header, niField, o + 4, 4, "Group Address: %s", dec::IPv4Text(data + 4));
  }
  SetNodeParams(header, niHeader, o, size);
}

}  // namespace tw
