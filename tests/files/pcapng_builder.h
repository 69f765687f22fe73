// pcapng files for the tests, written block by block in either byte order, so that each test
// shows the layout it exercises.
#pragma once

#include <cstdint>

#include "tests/files/fixtures.h"

namespace tw::test {

// A pcapng file in either byte order, block by block.
class TNg {
 public:
  // Every multi-byte field this builder writes follows FBig, block types and lengths included, and
  // the choice cannot change after construction.
  explicit TNg(bool bigEndian = false) : FBig(bigEndian) {}

  TNg& Section() {
    TByteVector body;
    // The byte-order magic is followed by version 1.0. Written in FBig's order, the magic is what
    // tells a reader the section's byte order.
    Put32(body, 0x1A2B3C4D);
    Put16(body, 1);
    Put16(body, 0);
    // An all-ones 64-bit length, which is -1 in either byte order.
    for (int i = 0; i < 8; ++i) body.push_back(0xFF);  // section length not given
    return Block(0x0A0D0D0A, body);
  }
  // An interface; `options` are whole options (see Option), the end option is added.
  TNg& Interface(uint16_t linkType, uint32_t snapLength = 0, const TByteVector& options = {}) {
    TByteVector body;
    Put16(body, linkType);
    Put16(body, 0);
    Put32(body, snapLength);
    body.insert(body.end(), options.begin(), options.end());
    // The closing end-of-options word (code 0, length 0) is added only when options were given, so
    // a plain interface body ends at the snapshot length.
    if (!options.empty()) Put32(body, 0);
    return Block(1, body);
  }
  // The length field holds the unpadded value size, while the value itself is zero-padded to 4
  // bytes. A 3-byte value therefore gives 4 + 4 bytes.
  TByteVector Option(uint16_t code, const TByteVector& value) const {
    TByteVector o;
    Put16(o, code);
    Put16(o, static_cast<uint16_t>(value.size()));
    o.insert(o.end(), value.begin(), value.end());
    while (o.size() % 4) o.push_back(0);
    return o;
  }
  TNg& Enhanced(uint32_t interface, uint64_t stamp, const TByteVector& frame,
                uint32_t captured = UINT32_MAX) {
    TByteVector body;
    Put32(body, interface);
    // The timestamp is written as its high 32 bits, then its low 32 bits, each in the file's
    // order.
    Put32(body, static_cast<uint32_t>(stamp >> 32));
    Put32(body, static_cast<uint32_t>(stamp));
    // UINT32_MAX means "use the frame size". Any other value lets a test claim a captured length
    // that differs from the bytes present.
    Put32(body, captured == UINT32_MAX ? static_cast<uint32_t>(frame.size()) : captured);
    Put32(body, static_cast<uint32_t>(frame.size()));
    body.insert(body.end(), frame.begin(), frame.end());
    return Block(6, body);
  }
  TNg& Simple(uint32_t original, const TByteVector& frame) {
    TByteVector body;
    // Only the original length is written; this block has no captured-length field.
    Put32(body, original);
    body.insert(body.end(), frame.begin(), frame.end());
    return Block(3, body);
  }
  TNg& Obsolete(uint16_t interface, uint64_t stamp, const TByteVector& frame) {
    TByteVector body;
    Put16(body, interface);
    Put16(body, 0);  // drops
    Put32(body, static_cast<uint32_t>(stamp >> 32));
    Put32(body, static_cast<uint32_t>(stamp));
    Put32(body, static_cast<uint32_t>(frame.size()));
    Put32(body, static_cast<uint32_t>(frame.size()));
    body.insert(body.end(), frame.begin(), frame.end());
    return Block(2, body);
  }
  // Any block: body padded to 4 bytes, lengths around it.
  TNg& Block(uint32_t type, TByteVector body) {
    while (body.size() % 4) body.push_back(0);
    // The type, the length and the trailing length add 12 bytes, so a 20-byte body gives 32,
    // written at both ends.
    uint32_t length = static_cast<uint32_t>(body.size() + 12);
    Put32(FBytes, type);
    Put32(FBytes, length);
    FBytes.insert(FBytes.end(), body.begin(), body.end());
    Put32(FBytes, length);
    return *this;
  }
  TNg& Raw(const TByteVector& bytes) {
    FBytes.insert(FBytes.end(), bytes.begin(), bytes.end());
    return *this;
  }
  // Raw words and bytes are appended outside any block, for building damaged or truncated files.
  TNg& Word(uint32_t v) {
    Put32(FBytes, v);
    return *this;
  }
  size_t Size() const { return FBytes.size(); }
  TByteVector Bytes() const { return FBytes; }

 private:
  bool FBig;
  TByteVector FBytes;

  void Put16(TByteVector& out, uint16_t v) const {
    if (FBig) {
      out.push_back(static_cast<uint8_t>(v >> 8));
      out.push_back(static_cast<uint8_t>(v));
    } else {
      out.push_back(static_cast<uint8_t>(v));
      out.push_back(static_cast<uint8_t>(v >> 8));
    }
  }
  // Builds a 32-bit value from two 16-bit halves, high half first when big-endian.
  void Put32(TByteVector& out, uint32_t v) const {
    if (FBig) {
      Put16(out, static_cast<uint16_t>(v >> 16));
      Put16(out, static_cast<uint16_t>(v));
    } else {
      Put16(out, static_cast<uint16_t>(v));
      Put16(out, static_cast<uint16_t>(v >> 16));
    }
  }
};

}  // namespace tw::test
