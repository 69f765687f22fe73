/*
 * Holds the helpers the protocol decoders share: the throw used by cursor reads, fast IPv4 text,
 * checksum and cut-short verdicts, the option walk for IPv4 and TCP headers, and a per-thread
 * limit on nested header decoders. WalkOptions moves a cursor over the options area, adds one node
 * per option and hands each body to the walk's decoder. It fails at the first option with a bad
 * length.
 */
#include "core/decoders/decoder_util.h"

#include "core/decoders/decode_cursor.h"

namespace tw::dec {

void FailWith(const char* message) {
  throw TDecodeError(message);
}

// Writes each octet without leading zeros: bytes 10,0,0,255 give 10.0.0.255. At most 15 characters
// are written, so they fit in the 16-byte buffer.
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
  // %.4x pads the value: a computed 0xAB gives "Incorrect, should be 0x00AB".
  return CaptionF("Incorrect, should be 0x%.4x", computed);
}

}  // namespace tw::dec

namespace tw::dec {

void WalkOptions(const TCursor& area, const TOptionWalk& walk) {
  TDecodeNode* optionsNode = area.Parent();
  const uint32_t count = area.Size();
  uint32_t pos = 0;
  while (pos < count) {
    const uint8_t type = area.U8(pos);
    TDecodeNode* option = area.Tree().AddF(optionsNode, "%s", walk.Name(type));
    if (type == 0 || type == 1) {
      SetNodeParams(option, niHeader, static_cast<uint16_t>(area.At(pos)), 1);
      // End of list stops the walk; any bytes after it are reported as padding below.
      if (type == 0) break;
      pos += 1;
      continue;
    }
    if (pos + 1 >= count) {
      // The length byte would lie past the options area: the option cannot be valid.
      SetNodeParams(option, niHeader, 0, 0);
      area.NodeNoRange(option, niField, "Length: missing");
      Fail(walk.LengthError);
    }
    const uint8_t len = area.U8(pos + 1);
    // The length counts the type and length bytes, so a length below 2 could not advance, and the
    // option must end inside the area. Example: pos 4, len 6 and count 10 is valid and ends
    // exactly at the area's end.
    const bool valid = len >= 2 && pos + len <= count;
    if (valid)
      SetNodeParams(option, niHeader, static_cast<uint16_t>(area.At(pos)), len);
    else
      SetNodeParams(option, niHeader, 0, 0);
    // The length field is added before failing, so the tree shows the bad value.
    area.Field(option, pos + 1, 1, "Length: %u bytes", len);
    if (!valid) Fail(walk.LengthError);
    if (len == 2) {
      area.NodeNoRange(option, niData, "Option data: No data");
    } else {
      const uint32_t m = len - 2u;
      // The body decoder sees only the m data bytes, and the nodes it adds still carry frame
      // offsets.
      if (!walk.Body(area.Slice(pos + 2, m).Under(option), type))
        area.Node(option, niData, pos + 2, m, "Option data: %u bytes", m);
    }
    pos += len;
  }
  // Skips the end-of-list byte. When the loop stopped by reaching the end, pos becomes count+1 and
  // no padding is added. Example: count 12 with the end marker at 5 gives 6 padding bytes.
  pos += 1;
  if (pos < count)
    area.Node(optionsNode, niData, pos, count - pos, "Padding: %u bytes", count - pos);
}

}  // namespace tw::dec

namespace tw::dec {

std::string CutShortVerdict(const char* what) {
  return std::string("Unverified, ") + what + " cut short";
}

namespace {
// Number of TNestingGuard objects alive on this thread, one per header decoder in progress.
thread_local int gNestingDepth = 0;
}

TNestingGuard::TNestingGuard() {
  // Throws before counting itself; a guard whose constructor fails never runs its destructor, so
  // the depth stays balanced.
  if (gNestingDepth >= kMaxDepth) Fail("Too many nested headers");
  ++gNestingDepth;
}

TNestingGuard::~TNestingGuard() {
  --gNestingDepth;
}

}  // namespace tw::dec
