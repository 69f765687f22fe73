#include "decoders/decoder_util.h"

namespace tw::dec {

std::string IPv4Text(const uint8_t* p) {
  // Written directly: DHCP and DNS show dozens of addresses per frame.
  char buf[16];
  char* out = buf;
  for (int i = 0; i < 4; ++i) {
    const unsigned v = p[i];
    if (v >= 100) *out++ = static_cast<char>('0' + v / 100);
    if (v >= 10) *out++ = static_cast<char>('0' + v / 10 % 10);
    *out++ = static_cast<char>('0' + v % 10);
    if (i < 3) *out++ = '.';
  }
  return std::string(buf, out);
}

std::string ChecksumVerdict(uint16_t stored, uint16_t computed) {
  if (stored == computed) return "Correct";
  return CaptionF("Incorrect, should be 0x%.4x", computed);
}

}  // namespace tw::dec

namespace tw::dec {

void WalkOptions(TDecodeTree& tree, TDecodeNode* optionsNode, const uint8_t* options,
                 uint16_t count, uint16_t base, const TOptionWalk& walk) {
  uint32_t pos = 0;
  while (pos < count) {
    uint8_t type = options[pos];
    TDecodeNode* option = tree.AddF(optionsNode, "%s", walk.Name(type));
    if (type == 0 || type == 1) {
      SetNodeParams(option, niHeader, static_cast<uint16_t>(base + pos), 1);
      if (type == 0) break;
      pos += 1;
      continue;
    }
    if (pos + 1 >= count) {
      // The length byte would lie past the options area: the option cannot be valid.
      SetNodeParams(option, niHeader, 0, 0);
      NodeNoRange(tree, option, niField, "Length: missing");
      Fail(walk.LengthError);
    }
    uint8_t len = options[pos + 1];
    bool valid = len >= 2 && pos + len <= count;
    if (valid)
      SetNodeParams(option, niHeader, static_cast<uint16_t>(base + pos), len);
    else
      SetNodeParams(option, niHeader, 0, 0);
    Node(tree, option, niField, base + pos + 1, 1, "Length: %u bytes", len);
    if (!valid) Fail(walk.LengthError);
    if (len == 2) {
      NodeNoRange(tree, option, niData, "Option data: No data");
    } else {
      uint16_t m = static_cast<uint16_t>(len - 2);
      uint16_t b = static_cast<uint16_t>(base + pos + 2);
      if (!walk.Body(tree, option, type, options + pos + 2, m, b))
        Node(tree, option, niData, b, m, "Option data: %u bytes", m);
    }
    pos += len;
  }
  pos += 1;
  if (pos < count)
    Node(tree, optionsNode, niData, base + pos, count - pos, "Padding: %u bytes", count - pos);
}

}  // namespace tw::dec

namespace tw::dec {

std::string CutShortVerdict(const char* what) {
  return std::string("Unverified, ") + what + " cut short";
}

namespace {
thread_local int gNestingDepth = 0;
}

TNestingGuard::TNestingGuard() {
  if (gNestingDepth >= kMaxDepth) Fail("Too many nested headers");
  ++gNestingDepth;
}

TNestingGuard::~TNestingGuard() {
  --gNestingDepth;
}

}  // namespace tw::dec
