// The pcapng reader on files written here block by block: byte orders, sections, interfaces that
// differ, time resolutions, every packet block, blocks and options to pass over, and damage, which
// ends the read with a message naming the block while the frames before it stay read.
#include <gtest/gtest.h>

#include "core/files/capture_input.h"
#include "core/files/capture_reader.h"
#include "core/shared/errors.h"
#include "core/shared/formatting.h"
#include "tests/common/test_support.h"
#include "tests/files/fixtures.h"
#include "tests/files/pcapng_builder.h"

using namespace tw;
using namespace tw::test;

namespace {

// Holds everything one read produced. Error carries a message from opening or from reading, and
// the frames and link types gathered before that message stay filled in.
struct TRead {
  std::vector<TByteVector> Frames;
  std::vector<std::string> Times;  // Unix seconds and microseconds, "1700000000.123456"
  std::string Error;
  uint64_t Skipped = 0;
  std::string LinkTypes;  // "1:2 105:1-" (link type, frames, "-" when skipped)
};

// The outer try catches failures to open, which leave the frames empty. The inner one catches a
// failure in Next, so Skipped and LinkTypes are still collected after the frames read before it.
TRead Read(const TByteVector& bytes) {
  TRead r;
  try {
    auto reader = OpenPcapNgReader(std::make_unique<TCaptureInput>(std::span(bytes)));
    TFrameView f;
    try {
      while (reader->Next(f)) {
        r.Frames.emplace_back(f.Data, f.Data + f.Length);
        int64_t seconds;
        uint32_t nanos;
        UnixFromDateTime(f.Time, seconds, nanos);
        // nanos / 1000 truncates. The 123457 expected below for 123456789 ns therefore depends on
        // the time having been rounded before it reaches this point.
        r.Times.push_back(Format("%lld.%06u", static_cast<long long>(seconds), nanos / 1000));
      }
    } catch (const TError& e) {
      r.Error = e.what();
    }
    r.Skipped = reader->Skipped();
    // Link types are listed in the order the reader reports them, separated by spaces, with a
    // trailing "-" on those that were not loaded.
    for (const TLinkTypeCount& c : reader->LinkTypes())
      r.LinkTypes += Format("%s%u:%llu%s", r.LinkTypes.empty() ? "" : " ", c.LinkType,
                            static_cast<unsigned long long>(c.Frames), c.Loaded ? "" : "-");
  } catch (const TError& e) {
    r.Error = e.what();
  }
  return r;
}

constexpr uint64_t kSecond = 1700000000;
// A 20-byte IPv4 header as a raw IP frame. kIPv4AsEthernet is the same bytes after 12 zero address
// bytes and the EtherType 0800, the form the reader is expected to produce.
const TByteVector kIPv4 = Hex("4500 0014 0000 0000 4011 0000 0a000001 0a000002");
const TByteVector kIPv4AsEthernet =
    Hex("000000000000 000000000000 0800 4500 0014 0000 0000 4011 0000 0a000001 0a000002");

struct TCase {
  std::string Name;
  TByteVector File;
  std::vector<TByteVector> Frames;
  std::vector<std::string> Times;
  std::string Error;
  std::string LinkTypes;
};

// Builds each case's file with TNg, together with the frames, microsecond times, error and link
// type summary that Read must return for it.
std::vector<TCase> Cases() {
  std::vector<TCase> cases;
  const TByteVector a = EthernetFrame(1), b = EthernetFrame(2, 1514), c = EthernetFrame(3, 64);
  // 1700000000 s plus 123456 µs as one microsecond count, the unit of an interface that has no
  // resolution option.
  const uint64_t micros = kSecond * 1000000 + 123456;

  // The same section in either byte order. TNg(big) writes every field big-endian, and the reader
  // has to follow the order that the section header declares.
  for (bool big : {false, true}) {
    TNg f(big);
    f.Section().Interface(1).Enhanced(0, micros, a).Enhanced(0, micros + 1, b);
    cases.push_back({big ? "BigEndian" : "LittleEndian",
                     f.Bytes(),
                     {a, b},
                     {"1700000000.123456", "1700000000.123457"},
                     "",
                     "1:2"});
  }
  {
    // Each section numbers its own interfaces and has its own byte order.
    TNg f;
    // Interface 1 of the first section is Ethernet. The link type 105 interface carries no frame,
    // so it does not appear in the link types.
    f.Section().Interface(105).Interface(1).Enhanced(1, micros, a);
    TNg second(true);
    // Interface 0 here belongs to the second section, which makes it Ethernet again, so both
    // frames count under link type 1.
    second.Section().Interface(1).Enhanced(0, micros, b);
    f.Raw(second.Bytes());
    cases.push_back(
        {"TwoSections", f.Bytes(), {a, b}, {"1700000000.123456", "1700000000.123456"}, "", "1:2"});
  }
  {
    // What libpcap refuses: interfaces with other snapshot lengths and link types. Raw IP gets
    // an Ethernet header, 802.11 is skipped and counted.
    TNg f;
    f.Section().Interface(1, 65535).Interface(101, 128).Interface(105, 256);
    // Frames come from interfaces 1, 2, 0 and 2. The link types are therefore listed as 101, 105,
    // 1, each in the order of its first frame, and the two 105 frames are skipped rather than
    // shown.
    f.Enhanced(1, micros, kIPv4).Enhanced(2, micros, c).Enhanced(0, micros, a);
    f.Enhanced(2, micros, c);
    cases.push_back({"MixedInterfaces",
                     f.Bytes(),
                     {kIPv4AsEthernet, a},
                     {"1700000000.123456", "1700000000.123456"},
                     "",
                     "101:1 105:2- 1:1"});
  }
  {
    TNg f;
    // if_tsresol 10^-9 with if_tsoffset 100 s; if_tsresol 2^-20; an unknown option first.
    f.Section();
    // The first interface has only an option with code 2 and no time options, so its frames are in
    // microseconds.
    f.Interface(1, 0, f.Option(2, {'e', 't', 'h', '0'}));
    TByteVector nanoOptions = f.Option(9, {9});
    TByteVector offset = f.Option(14, {100, 0, 0, 0, 0, 0, 0, 0});
    nanoOptions.insert(nanoOptions.end(), offset.begin(), offset.end());
    f.Interface(1, 0, nanoOptions);
    // 0x80 | 20 sets the high bit, which makes 20 a power-of-two exponent: time units of 2^-20 s.
    f.Interface(1, 0, f.Option(9, {0x80 | 20}));
    // In nanoseconds with the 100 s offset added, this is 1700000100.123456789, expected as
    // .123457.
    f.Enhanced(1, kSecond * 1000000000 + 123456789, a);
    // kSecond whole seconds in 2^-20 units plus 2^19 units, which is half a second: .500000.
    f.Enhanced(2, (kSecond << 20) + (1 << 19), b);
    f.Enhanced(0, micros, c);
    cases.push_back({"TimeResolutionsAndOffset",
                     f.Bytes(),
                     {a, b, c},
                     {"1700000100.123457", "1700000000.500000", "1700000000.123456"},
                     "",
                     "1:3"});
  }
  {
    // A Simple Packet Block is cut to interface 0's snapshot length and has no time of its own.
    TNg f;
    // Interface 0 has a snapshot length of 60. The 1514-byte frame b comes back as its first 60
    // bytes, and its expected time is that of the Enhanced frame before it.
    f.Section().Interface(1, 60).Enhanced(0, micros, a).Simple(1514, b);
    cases.push_back({"SimplePacket",
                     f.Bytes(),
                     {a, TByteVector(b.begin(), b.begin() + 60)},
                     {"1700000000.123456", "1700000000.123456"},
                     "",
                     "1:2"});
  }
  {
    // The obsolete Packet Block; name resolution, statistics, custom and unknown blocks are
    // passed over.
    TNg f;
    // Type 4 and type 5 blocks, a custom block (0x40000BAD) and an unknown type (0x1234) surround
    // the obsolete packet block. None of them yields a frame or an error, while the obsolete block
    // gives frame a.
    f.Section().Interface(1).Block(4, {0, 0, 0, 0}).Obsolete(0, micros, a);
    f.Block(5, TByteVector(12, 0)).Block(0x40000BAD, TByteVector(9, 7)).Block(0x1234, {1});
    f.Enhanced(0, micros, b);
    cases.push_back({"ObsoleteAndUnknownBlocks",
                     f.Bytes(),
                     {a, b},
                     {"1700000000.123456", "1700000000.123456"},
                     "",
                     "1:2"});
  }

  // Damage after a first frame: the frame stays read, the message names the block.
  auto damaged = [&](const std::string& name, auto addBlock, const std::string& message) {
    TNg f;
    f.Section().Interface(1).Enhanced(0, micros, a);
    // at is the offset where the damaged block starts; it fills the %u of the expected message.
    size_t at = f.Size();
    addBlock(f);
    cases.push_back({name,
                     f.Bytes(),
                     {a},
                     {"1700000000.123456"},
                     Format(message.c_str(), static_cast<unsigned>(at)),
                     "1:1"});
  };
  // Type 6 with a length word of 8, below the 12-byte minimum of type, length and trailing length.
  damaged(
      "ShortLength", [](TNg& f) { f.Word(6).Word(8).Word(8); },
      "The Enhanced Packet Block at offset %u has a length of 8 bytes, less than the 12 of any "
      "block");
  // Length 34 is filled out with 26 zero bytes, so the bytes are all present and only the length
  // not being a multiple of 4 is wrong.
  damaged(
      "OddLength", [](TNg& f) { f.Word(6).Word(34).Raw(TByteVector(26, 0)); },
      "The Enhanced Packet Block at offset %u has a length of 34 bytes, not a multiple of 4");
  // An Enhanced block for the 1514-byte frame b is 1548 bytes: 28 bytes of fixed fields, 1516 of
  // padded data and a 4-byte trailing length. Only its first 100 bytes are written here.
  damaged(
      "TruncatedBody",
      [&](TNg& f) {
        TNg whole;
        whole.Enhanced(0, micros, b);
        TByteVector bytes = whole.Bytes();
        f.Raw(TByteVector(bytes.begin(), bytes.begin() + 100));
      },
      "The Enhanced Packet Block at offset %u runs past the end of the file (1548 bytes, 100 "
      "left)");
  // Type 0x1234 with length 16, one zero body word, then a trailing length of 20 that disagrees
  // with it.
  damaged(
      "TrailingLengthDiffers", [](TNg& f) { f.Word(0x1234).Word(16).Word(0).Word(20); },
      "The block of type 0x00001234 at offset %u ends with a length of 20 bytes, not 16");
  // The section describes only interface 0, so index 3 is out of range.
  damaged(
      "UnknownInterface", [&](TNg& f) { f.Enhanced(3, micros, b); },
      "The Enhanced Packet Block at offset %u names interface 3, which its section does not "
      "describe");
  // The fourth argument claims 65 captured bytes for the 64-byte frame c.
  damaged(
      "CapturedLengthPastBlock", [&](TNg& f) { f.Enhanced(0, micros, c, 65); },
      "The Enhanced Packet Block at offset %u holds a frame of 65 bytes, more than the block");
  // 12 bytes of framing plus 8 bytes of body give 20. That is short of the 32 an Enhanced block
  // needs: 28 for fixed fields and 4 for the trailing length.
  damaged(
      "EnhancedBlockTooShort", [](TNg& f) { f.Block(6, TByteVector(8, 0)); },
      "The Enhanced Packet Block at offset %u has a length of 20 bytes, less than the 32 it "
      "needs");
  // Only the 4-byte type word follows, with no length after it.
  damaged(
      "EndsInsideBlockHeader", [](TNg& f) { f.Word(6); },
      "The file ends in the middle of a block at offset %u");
  {
    TNg f;
    // Both interfaces have link types the reader cannot load, so every frame is skipped and the
    // read ends with an error listing their names.
    f.Section().Interface(105).Enhanced(0, micros, a).Interface(127).Enhanced(1, micros, a);
    cases.push_back({"NothingToShow",
                     f.Bytes(),
                     {},
                     {},
                     "The file holds IEEE 802.11, IEEE 802.11 radiotap frames; only Ethernet, "
                     "Linux cooked, raw IP, BSD loopback and PPP captures can be loaded",
                     "105:1- 127:1-"});
  }
  {
    TNg f;
    f.Section();
    TByteVector bytes = f.Bytes();
    // Byte 12 comes after the type, length and byte-order magic. It is the first byte of the
    // little-endian major version.
    bytes[12] = 2;  // major version 2
    cases.push_back({"OtherVersion", bytes, {}, {}, "Unsupported pcapng version 2.0", ""});
  }
  return cases;
}

}  // namespace

TEST(PcapNgFormat, ReadsHandMadeFiles) {
  for (const TCase& c : Cases()) {
    SCOPED_TRACE(c.Name);
    TRead r = Read(c.File);
    EXPECT_EQ(r.Error, c.Error);
    EXPECT_EQ(r.Frames, c.Frames);
    EXPECT_EQ(r.Times, c.Times);
    EXPECT_EQ(r.LinkTypes, c.LinkTypes);
  }
}

// A file is taken for pcapng by its first block, and read through OpenCaptureReader.
TEST(PcapNgFormat, RecognisedAndOpenedByName) {
  TNg f;
  // Link type 113 with a 16-byte header ending in 0800. The file name has no extension, so the
  // format is recognised from the content. The frame comes back with a 14-byte Ethernet header of
  // zero addresses and type 0800 in place of that header, then the payload 4500.
  f.Section().Interface(113).Enhanced(0, 5000000,
                                      Hex("0000 0001 0006 0a0b0c0d0e0f 0000 0800 4500"));
  TTempDir dir;
  WriteFile(dir / "cooked", f.Bytes());
  auto reader = OpenCaptureReader((dir / "cooked").string());
  EXPECT_EQ(reader->FileFormat(), TCaptureFormat::PcapNg);
  TFrameView frame;
  ASSERT_TRUE(reader->Next(frame));
  EXPECT_EQ(TByteVector(frame.Data, frame.Data + frame.Length),
            Hex("000000000000 000000000000 0800 4500"));
  EXPECT_FALSE(reader->Next(frame));
}
