// Packet templates and checksum correction: the template bytes, every failure with the bytes it
// leaves, corrected checksums as the decoders and tshark judge them, and real frames whose
// checksums were spoiled coming back byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>

#include "core/builder/checksum_correction.h"
#include "core/builder/packet_templates.h"
#include "core/shared/errors.h"
#include "tests/builder/builder_fixture.h"

using namespace tw;
using namespace tw::test;

namespace {

using TFrameBytes = std::vector<uint8_t>;

TFrameBytes Template(TPacketTemplate kind) {
  TTemplateRandom random;
  random.Seed(7);
  return MakePacketTemplate(kind, random);
}

uint16_t Word(const TFrameBytes& f, size_t at) {
  return static_cast<uint16_t>(f[at] << 8 | f[at + 1]);
}

void SetWord(TFrameBytes& f, size_t at, uint16_t value) {
  f[at] = static_cast<uint8_t>(value >> 8);
  f[at + 1] = static_cast<uint8_t>(value);
}

// Runs the correction; the failure's message, empty on success.
std::string Correct(TFrameBytes& frame) {
  try {
    VerifyAndCorrectChecksums(frame.data(), static_cast<uint16_t>(frame.size()));
  } catch (const TError& e) {
    return e.what();
  }
  return {};
}

// An Ethernet/IPv4 frame: the template's IPv4 header with `protocol`, `after` bytes of 0x5A after
// it, and the total length covering them.
TFrameBytes IPv4Frame(uint8_t protocol, size_t after) {
  TFrameBytes f;
  MakeEthernetHeader(&f, 0x0800);
  MakeIPv4Header(&f, protocol);
  f.resize(f.size() + after, 0x5A);
  SetWord(f, 16, static_cast<uint16_t>(20 + after));
  return f;
}

}  // namespace

TEST(PacketTemplates, BytesOfEachTemplate) {
  const std::string ethernetIPv4 = "000000000000 000000000000 0800";
  const std::string ipv4 = "4500 %s 0000 0000 63 %s 0000 7f000001 7f000001";
  auto ip = [&](const char* length, const char* protocol) {
    std::string text = ipv4;
    text.replace(text.find("%s"), 2, length);
    text.replace(text.find("%s"), 2, protocol);
    return ethernetIPv4 + text;
  };
  struct TCase {
    TPacketTemplate Kind;
    const char* Caption;
    std::string Hex;
  };
  // The ICMP identifier and sequence number are the first two numbers of the generator seeded
  // with 7 (below).
  TTemplateRandom seeded;
  seeded.Seed(7);
  char idSeq[16];
  const uint16_t id = seeded.Next(), seq = seeded.Next();
  std::snprintf(idSeq, sizeof idSeq, "%.4x%.4x", id, seq);
  const TCase cases[] = {
      {TPacketTemplate::Arp, "ARP",
       "000000000000 000000000000 0806 0001 0800 06 04 0001 000000000000 ffffffff "
       "000000000000 ffffffff"},
      {TPacketTemplate::Tcp, "TCP",
       ip("0028", "06") + "0000 0000 00000000 00000000 5000 0000 0000 0000"},
      {TPacketTemplate::Udp, "UDP", ip("001c", "11") + "0000 0000 0008 0000"},
      {TPacketTemplate::Icmp, "ICMP", ip("001c", "01") + "08 00 0000" + idSeq},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Caption);
    const TFrameBytes frame = Template(c.Kind);
    EXPECT_EQ(frame, Hex(c.Hex));
    EXPECT_EQ(PacketTemplateCaption(c.Kind), c.Caption);
    TPacketTemplate parsed{};
    std::string lower = c.Caption;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(ch));
    ASSERT_TRUE(PacketTemplateFromName(lower, parsed));
    EXPECT_EQ(parsed, c.Kind);
  }
  TPacketTemplate parsed{};
  EXPECT_FALSE(PacketTemplateFromName("IGMP", parsed));
  EXPECT_FALSE(PacketTemplateFromName("", parsed));
}

TEST(PacketTemplates, TwoIcmpTemplatesDifferOnlyInIdentifierAndSequence) {
  TTemplateRandom random;
  random.Seed(1);
  const TFrameBytes first = MakePacketTemplate(TPacketTemplate::Icmp, random);
  const TFrameBytes second = MakePacketTemplate(TPacketTemplate::Icmp, random);
  ASSERT_EQ(first.size(), 42u);
  ASSERT_EQ(second.size(), 42u);
  std::set<size_t> differing;
  for (size_t i = 0; i < first.size(); ++i)
    if (first[i] != second[i]) differing.insert(i);
  EXPECT_FALSE(differing.empty());
  for (size_t i : differing)
    EXPECT_GE(i, 38u) << "byte " << i << " is not the identifier or sequence";
  // A fixed seed gives the same frame again.
  random.Seed(1);
  EXPECT_EQ(MakePacketTemplate(TPacketTemplate::Icmp, random), first);
}

TEST(PacketTemplates, EachHeaderRoutineNeedsAStream) {
  TTemplateRandom random;
  const std::pair<std::function<void()>, const char*> cases[] = {
      {[] { MakeEthernetHeader(nullptr, 0x0800); }, "Cannot make ethernet header (Stream error)"},
      {[] { MakeArpHeader(nullptr); }, "Cannot make ARP header (Stream error)"},
      {[] { MakeIPv4Header(nullptr, 6); }, "Cannot make IP header (Stream error)"},
      {[] { MakeTcpHeader(nullptr); }, "Cannot make TCP header (Stream error)"},
      {[] { MakeUdpHeader(nullptr); }, "Cannot make UDP header (Stream error)"},
      {[&] { MakeIcmpHeader(nullptr, random); }, "Cannot make ICMP header (Stream error)"},
  };
  for (const auto& [make, message] : cases) {
    try {
      make();
      ADD_FAILURE() << "no failure, expected " << message;
    } catch (const TError& e) {
      EXPECT_STREQ(e.what(), message);
    }
  }
  // A routine appends to what the stream holds.
  TFrameBytes stream = {1, 2};
  MakeIPv4Header(&stream, 47);
  ASSERT_EQ(stream.size(), 22u);
  EXPECT_EQ(Word(stream, 4), 20) << "no transport header for protocol 47";
  EXPECT_EQ(stream[11], 47);
}

TEST(ChecksumCorrection, TemplatesComeOutCorrect) {
  struct TCase {
    TPacketTemplate Kind;
    size_t ChecksumAt;   // the transport checksum's offset in the frame
    uint16_t Transport;  // its value, worked out by hand (0: the identifier varies)
    std::vector<std::string> Verdicts;
  };
  const TCase cases[] = {
      // Pseudo-header 7f00 0001 7f00 0001 0006 0014, header 5000: ~0x4e1d.
      {TPacketTemplate::Tcp, 50, 0xB1E2, {"IPv4 header: Correct", "TCP header: Correct"}},
      // Pseudo-header with 0011 0008, header 0008: ~0xfe23.
      {TPacketTemplate::Udp, 40, 0x01DC, {"IPv4 header: Correct", "UDP header: Correct"}},
      {TPacketTemplate::Icmp, 36, 0, {"IPv4 header: Correct", "ICMP header: Correct"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(PacketTemplateCaption(c.Kind)));
    TFrameBytes frame = Template(c.Kind);
    const TFrameBytes before = frame;
    ASSERT_EQ(Correct(frame), "");
    EXPECT_EQ(frame.size(), before.size());
    if (c.Kind == TPacketTemplate::Tcp) {
      EXPECT_EQ(Word(frame, 24), 0x59CE) << "IPv4 header checksum";
    }
    if (c.Transport) {
      EXPECT_EQ(Word(frame, c.ChecksumAt), c.Transport);
    }
    for (size_t i = 0; i < frame.size(); ++i) {
      if (i != 24 && i != 25 && i != c.ChecksumAt && i != c.ChecksumAt + 1) {
        ASSERT_EQ(frame[i], before[i]) << "byte " << i << " is no checksum";
      }
    }
    EXPECT_EQ(ChecksumVerdicts(frame), c.Verdicts);
    // Running it again changes nothing.
    TFrameBytes again = frame;
    ASSERT_EQ(Correct(again), "");
    EXPECT_EQ(again, frame);
  }
}

TEST(ChecksumCorrection, LengthsCoveredFailuresAndWhatTheyLeave) {
  const std::string ipOk = "IPv4 header: Correct";
  struct TCase {
    const char* Name;
    std::function<TFrameBytes()> Make;
    std::string Error;                  // empty: succeeds
    bool IPv4Rewritten;                 // the IPv4 header checksum was written
    std::vector<std::string> Verdicts;  // after the correction (empty: not checked)
  };
  const TCase cases[] = {
      {"ARP template",
       [] { return Template(TPacketTemplate::Arp); },
       "Cannot verify checksum for non-IPv4 packet",
       false,
       {}},
      {"33-byte frame",
       [] {
         TFrameBytes f = Template(TPacketTemplate::Tcp);
         f.resize(33);
         return f;
       },
       "Insufficient packet size (must be at least 34 bytes)",
       false,
       {}},
      {"header length 16",
       [] {
         TFrameBytes f = Template(TPacketTemplate::Tcp);
         f[14] = 0x44;
         return f;
       },
       "IP header length is 16 bytes, must be at least 20 bytes",
       false,
       {}},
      {"header longer than the frame",
       [] {
         TFrameBytes f = Template(TPacketTemplate::Udp);
         f[14] = 0x4F;
         return f;
       },
       "IP header length is 60 bytes, out of packet bounds",
       false,
       {}},
      {"protocol 47: only the IPv4 header", [] { return IPv4Frame(47, 24); }, "", true, {ipOk}},
      {"ICMP with 3 bytes", [] { return IPv4Frame(1, 3); }, "No ICMP section", true, {}},
      {"TCP with 19 bytes",
       [] { return IPv4Frame(6, 19); },
       "Insufficient packet size (no TCP section)",
       true,
       {}},
      {"UDP with 7 bytes",
       [] { return IPv4Frame(17, 7); },
       "Insufficient packet size (no UDP section)",
       true,
       {}},
      // Ethernet padding after the IPv4 packet is no part of any checksum.
      {"TCP template padded to 60 bytes",
       [] {
         TFrameBytes f = Template(TPacketTemplate::Tcp);
         f.resize(60, 0xEE);
         return f;
       },
       "",
       true,
       {ipOk, "TCP header: Correct"}},
      // The UDP length field decides, even below what the frame and the IPv4 header hold.
      {"UDP template with 18 more bytes",
       [] {
         TFrameBytes f = Template(TPacketTemplate::Udp);
         f.resize(60, 0xAB);
         SetWord(f, 16, 46);
         return f;
       },
       "",
       true,
       {ipOk, "UDP header: Correct"}},
      // A total length past the frame's end: the bytes there are what counts.
      {"TCP total length beyond the frame",
       [] {
         TFrameBytes f = Template(TPacketTemplate::Tcp);
         SetWord(f, 16, 1500);
         return f;
       },
       "",
       true,
       {}},
      {"IPv4 options before TCP",
       [] {
         TFrameBytes f = IPv4Frame(6, 4 + 20 + 6);
         f[14] = 0x46;
         std::memcpy(f.data() + 34, "\x01\x01\x01\x00", 4);  // NOP NOP NOP EOL
         std::memset(f.data() + 38, 0, 20);
         f[38 + 12] = 0x50;
         f[38 + 13] = 0x18;  // PSH ACK
         return f;
       },
       "",
       true,
       {ipOk, "TCP header: Correct"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFrameBytes frame = c.Make();
    // Whatever the fields held before must not matter.
    if (frame.size() >= 26) SetWord(frame, 24, 0xBEEF);
    const TFrameBytes before = frame;
    EXPECT_EQ(Correct(frame), c.Error);
    EXPECT_EQ(frame.size(), before.size());
    if (!c.IPv4Rewritten) {
      EXPECT_EQ(frame, before) << "nothing may change before the failure";
    } else {
      EXPECT_NE(Word(frame, 24), 0xBEEF);
      EXPECT_EQ(ChecksumVerdicts(frame).at(0), ipOk);
    }
    if (c.Error.empty() && !c.Verdicts.empty()) {
      EXPECT_EQ(ChecksumVerdicts(frame), c.Verdicts);
    }
    if (c.Verdicts.size() == 1) {
      // Only the IPv4 header checksum changed.
      for (size_t i = 0; i < frame.size(); ++i)
        if (i != 24 && i != 25) {
          ASSERT_EQ(frame[i], before[i]) << "byte " << i;
        }
    }
  }
}

TEST(ChecksumCorrection, TcpLengthFollowsTheTotalLengthThenTheFrame) {
  // Two TCP frames that differ only in what lies past the IPv4 total length sum the same.
  TFrameBytes a = Template(TPacketTemplate::Tcp);
  TFrameBytes b = a;
  b.resize(64, 0x77);
  ASSERT_EQ(Correct(a), "");
  ASSERT_EQ(Correct(b), "");
  EXPECT_EQ(Word(a, 50), Word(b, 50));
  // With the total length past the end, the bytes present are summed: the two differ.
  TFrameBytes c = b;
  SetWord(c, 16, 9000);
  ASSERT_EQ(Correct(c), "");
  EXPECT_NE(Word(c, 50), Word(b, 50));
}

TEST(ChecksumCorrection, UdpSumOfZeroIsWrittenAsAllOnes) {
  // A two-byte payload chosen so that the whole sum comes to 0xFFFF: the computed checksum is 0.
  TFrameBytes frame = IPv4Frame(17, 10);
  std::memset(frame.data() + 34, 0, 10);
  SetWord(frame, 38, 10);  // UDP length
  ASSERT_EQ(Correct(frame), "");
  const uint16_t withZeroPayload = Word(frame, 40);
  SetWord(frame, 42, withZeroPayload);
  ASSERT_EQ(Correct(frame), "");
  EXPECT_EQ(Word(frame, 40), 0xFFFF) << "zero would mean the sender computed none";
  EXPECT_EQ(ChecksumVerdicts(frame),
            (std::vector<std::string>{"IPv4 header: Correct", "UDP header: Correct"}));
}

TEST(ChecksumCorrection, NeverTouchesBytesPastTheSize) {
  // The frame sits inside a larger buffer; the correction gets only a prefix of it.
  for (TPacketTemplate kind : kPacketTemplates) {
    const TFrameBytes frame = Template(kind);
    for (size_t size = 0; size <= frame.size(); ++size) {
      TFrameBytes buffer = frame;
      buffer.resize(frame.size() + 8, 0xC3);
      const TFrameBytes before = buffer;
      try {
        VerifyAndCorrectChecksums(buffer.data(), static_cast<uint16_t>(size));
      } catch (const TError&) {
      }
      for (size_t i = size; i < buffer.size(); ++i)
        ASSERT_EQ(buffer[i], before[i]) << PacketTemplateCaption(kind) << " size " << size;
    }
  }
}

TEST(ChecksumCorrection, TsharkAgreesWithTheCorrectedFrames) {
  if (!HaveProgram("tshark")) GTEST_SKIP() << "tshark is not installed";
  std::vector<TFrameBytes> frames;
  for (TPacketTemplate kind : {TPacketTemplate::Tcp, TPacketTemplate::Udp, TPacketTemplate::Icmp})
    frames.push_back(Template(kind));
  TFrameBytes udpPayload = IPv4Frame(17, 8 + 13);
  SetWord(udpPayload, 38, 21);
  frames.push_back(udpPayload);
  TFrameBytes tcpPayload = IPv4Frame(6, 20 + 11);
  std::memset(tcpPayload.data() + 34, 0, 20);
  tcpPayload[34 + 12] = 0x50;
  frames.push_back(tcpPayload);
  for (TFrameBytes& f : frames) ASSERT_EQ(Correct(f), "");
  TTempDir dir;
  WriteEthernetPcap(dir / "corrected.pcap", frames);
  int status = -1;
  const std::string out = RunCommand(
      "tshark -n -o ip.check_checksum:TRUE -o tcp.check_checksum:TRUE -o udp.check_checksum:TRUE "
      "-r '" +
          (dir / "corrected.pcap").string() +
          "' -T fields -E separator=, -e ip.checksum.status -e tcp.checksum.status "
          "-e udp.checksum.status -e icmp.checksum.status 2>/dev/null",
      &status);
  ASSERT_EQ(status, 0) << out;
  // Status 1 is "Good"; one line per frame: IPv4, then the transport's.
  EXPECT_EQ(out, "1,1,,\n1,,1,\n1,,,1\n1,,1,\n1,1,,\n");
}

TEST(ChecksumCorrection, RealFramesComeBackAfterTheirChecksumsWereSpoiled) {
  TW_SKIP_WITHOUT_CORPUS();
  size_t checked = 0;
  std::set<uint8_t> protocols;
  for (const auto& file : CorpusFiles()) {
    for (const TFrameBytes& original : EthernetFrames(file)) {
      if (original.size() < 34 || Word(original, 12) != 0x0800 || (original[14] >> 4) != 4)
        continue;
      // Only frames whose every checksum the decoders call correct, and unfragmented ones.
      const std::vector<std::string> verdicts = ChecksumVerdicts(original);
      if (verdicts.size() != 2 || (Word(original, 20) & 0x3FFF) != 0) continue;
      bool allCorrect = true;
      for (const std::string& v : verdicts) allCorrect &= v.ends_with(": Correct");
      const uint8_t protocol = original[23];
      if (!allCorrect || (protocol != 1 && protocol != 6 && protocol != 17)) continue;
      const size_t transport = 14 + 4 * (original[14] & 0x0F);
      const size_t field = transport + (protocol == 1 ? 2 : protocol == 6 ? 16 : 6);
      TFrameBytes spoiled = original;
      SetWord(spoiled, 24, static_cast<uint16_t>(Word(spoiled, 24) ^ 0x1234));
      SetWord(spoiled, field, static_cast<uint16_t>(Word(spoiled, field) ^ 0x4321));
      ASSERT_EQ(Correct(spoiled), "") << file;
      ASSERT_EQ(spoiled, original) << file << " protocol " << int(protocol);
      protocols.insert(protocol);
      ++checked;
    }
  }
  EXPECT_EQ(protocols, (std::set<uint8_t>{1, 6, 17}));
  EXPECT_GT(checked, 1000u);
}
