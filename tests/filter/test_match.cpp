// Match: one table of (filter, frame, expected), plus the address and text conversions the
// rules are made from.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "core/filter/filter.h"
#include "core/filter/filter_ip.h"
#include "core/filter/filter_mac.h"
#include "tests/filter/frames.h"

namespace tw {
namespace {

using test::MakeArp;
using test::MakeFrame;
using test::TFrame;
using test::TFrameRecipe;

// Malformed text gives zero bytes rather than an error, as the address-text test at the end shows.
THWAddr Mac(const char* text) {
  return HWAddrFromText(text);
}
// The first octet lands in the lowest-addressed byte, so the value can be copied straight into a
// frame. Bad text gives all ones.
uint32_t Ip(const char* text) {
  return InetAddr(text);
}
// Only the characters are copied, without a terminating NUL, so a pattern is exactly its visible
// length.
TBytes Text(const std::string& s) {
  return TBytes(s.begin(), s.end());
}

TFrame WithType(uint16_t type, size_t length = 60) {
  TFrameRecipe s;
  s.Type = type;
  s.Length = length;
  return MakeFrame(s);
}
// length and optionWords go to the recipe unchanged. The table uses them to cut the frame short or
// to put IPv4 option words ahead of the TCP header.
TFrame Tcp(uint16_t src, uint16_t dst, size_t length = 0, uint8_t optionWords = 0) {
  TFrameRecipe s;
  s.SrcPort = src;
  s.DstPort = dst;
  s.Length = length;
  s.OptionWords = optionWords;
  return MakeFrame(s);
}
// An IPv4 frame carrying protocol number proto: 6 is TCP, 17 UDP and 1 ICMP in the rows below.
TFrame Proto(uint8_t proto) {
  TFrameRecipe s;
  s.Proto = proto;
  s.Length = 60;
  return MakeFrame(s);
}
// memcpy keeps the wire byte order InetAddr gives, so the frame's source and destination read as
// the dotted text.
TFrame FromTo(const char* src, const char* dst) {
  TFrameRecipe s;
  uint32_t a = Ip(src), b = Ip(dst);
  std::memcpy(s.IPSrc, &a, 4);
  std::memcpy(s.IPDst, &b, 4);
  return MakeFrame(s);
}
// The offset rows show this payload starting at frame byte 54.
TFrame Payload(const char* text, uint16_t type = 0x0800) {
  TFrameRecipe s;
  s.Type = type;
  s.Payload = text;
  return MakeFrame(s);
}

using TSetup = std::function<void(TFilter&)>;

// Sets the frame-level and IP-level sets and puts mode in the first slot, which governs the
// protocol test. Going by the rows, the four slots are protocols, MAC rules, IPv4 rules and ports.
void Frames(TFilter& f, TFilterFrameSet frames, TFilterIPLayerSet ip, TFilterMode mode) {
  f.SetProtoFrame(frames);
  f.SetProtoIPLayer(ip);
  f.SetFilterModes(mode, fmInclusive, fmInclusive, fmInclusive);
}
// Puts mode in the fourth slot, the port test, and leaves the other three inclusive.
void PortsOf(TFilter& f, std::initializer_list<uint16_t> ports, TFilterMode mode = fmInclusive) {
  for (uint16_t p : ports) f.Ports().Add(p);
  f.SetFilterModes(fmInclusive, fmInclusive, fmInclusive, mode);
}

// Each row starts from a fresh TFilter, so no setting carries over, and a failing row reports its
// name.
TEST(FilterMatch, Table) {
  // Protocol sets are bitmasks with one bit per enum position: 8 bits for frame protocols, 32 for
  // IP-layer ones.
  constexpr uint8_t ARP = 1 << pfARP, P8023 = 1 << pf8023, IP = 1 << pfIP, IP6 = 1 << pfIPv6,
                    VLAN = 1 << pfVLAN;
  constexpr uint32_t TCP = 1 << piTCP, ICMP = 1 << piICMP;
  // A filter with no rules, which the table expects to pass any frame of at least 14 bytes.
  const TSetup empty = [](TFilter&) {};
  // A nonzero fragment offset marks a later IPv4 fragment, which carries no TCP header. Its ports
  // cannot be read, so an inclusive list fails it and an exclusive one passes it.
  TFrameRecipe laterFragment;
  laterFragment.DstPort = 80;
  laterFragment.FragOffset = 100;
  TFrameRecipe udp53;
  udp53.Proto = 17;
  udp53.DstPort = 53;
  // 14 Ethernet + 20 IPv4 + 8 UDP = 42 bytes reach the end of the UDP header. Cutting to 41 drops
  // its last byte, and the inclusive port test then fails the frame.
  TFrame udp53Short = MakeFrame(udp53);
  udp53Short.resize(41);

  struct TCase {
    const char* Name;
    TSetup Setup;
    TFrame Frame;
    bool Expected;
  };
  // Thresholds the rows pin down. Under 14 bytes nothing passes. An IPv4 frame of 33 bytes, one
  // short of 14 + 20, skips the IP-layer test. TCP ports need 14 + 20 + 20 = 54 bytes. For 802.3,
  // a type of 0x05DC passes while 0 and 0x05DD fail. Inclusive ARP+TCP passes the ARP frame but
  // not the TCP one, while exclusive ARP+TCP passes ARP and drops only TCP.
  const TCase cases[] = {
      {"13 bytes, empty filter", empty, TFrame(13, 0), false},
      {"14 bytes, empty filter", empty, TFrame(14, 0), true},
      {"13 bytes pass nothing",
       [](TFilter& f) { f.SetFilterModes(fmExclusive, fmExclusive, fmExclusive, fmExclusive); },
       TFrame(13, 0), false},
      // Frame-level protocols.
      {"802.3 alone: length 0", [&](TFilter& f) { Frames(f, P8023, 0, fmInclusive); },
       WithType(0x0000), false},
      {"802.3 alone: 0x05DD", [&](TFilter& f) { Frames(f, P8023, 0, fmInclusive); },
       WithType(0x05DD), false},
      {"802.3 alone: 0x05DC", [&](TFilter& f) { Frames(f, P8023, 0, fmInclusive); },
       WithType(0x05DC), true},
      {"IPv6 selected", [&](TFilter& f) { Frames(f, IP6 | VLAN, 0, fmInclusive); },
       WithType(0x86DD), true},
      {"ARP excluded", [&](TFilter& f) { Frames(f, ARP, 0, fmExclusive); }, MakeArp(), false},
      {"ARP excluded, IP passes", [&](TFilter& f) { Frames(f, ARP, 0, fmExclusive); }, Proto(6),
       true},
      {"incl ARP+TCP: TCP frame", [&](TFilter& f) { Frames(f, ARP, TCP, fmInclusive); }, Proto(6),
       false},
      {"incl ARP+TCP: ARP frame", [&](TFilter& f) { Frames(f, ARP, TCP, fmInclusive); }, MakeArp(),
       true},
      {"excl ARP+TCP: ARP frame", [&](TFilter& f) { Frames(f, ARP, TCP, fmExclusive); }, MakeArp(),
       true},
      {"excl ARP+TCP: TCP frame", [&](TFilter& f) { Frames(f, ARP, TCP, fmExclusive); }, Proto(6),
       false},
      {"excl ARP+TCP: UDP frame", [&](TFilter& f) { Frames(f, ARP, TCP, fmExclusive); }, Proto(17),
       true},
      {"incl IP+TCP: TCP", [&](TFilter& f) { Frames(f, IP, TCP, fmInclusive); }, Proto(6), true},
      {"incl IP+TCP: UDP", [&](TFilter& f) { Frames(f, IP, TCP, fmInclusive); }, Proto(17), false},
      {"incl IP+TCP: IPv4 of 33 bytes skips the IP test",
       [&](TFilter& f) { Frames(f, IP, TCP, fmInclusive); }, WithType(0x0800, 33), true},
      {"ICMP selects 1", [&](TFilter& f) { Frames(f, 0, ICMP, fmInclusive); }, Proto(1), true},
      {"ICMP selects 58", [&](TFilter& f) { Frames(f, 0, ICMP, fmInclusive); }, Proto(58), true},
      {"ICMP: TCP fails", [&](TFilter& f) { Frames(f, 0, ICMP, fmInclusive); }, Proto(6), false},
      {"IP-level test skips IPv6", [&](TFilter& f) { Frames(f, 0, ICMP, fmInclusive); },
       WithType(0x86DD), true},
      // MAC rules.
      {"MAC any <=> any", [](TFilter& f) { f.MACAddrList().Add({}, {}, adBoth); }, Proto(6), true},
      {"MAC => matches source",
       [](TFilter& f) { f.MACAddrList().Add(Mac("00AABBCCDDEE"), {}, adSrcToDst); }, Proto(6),
       true},
      {"MAC <= wants it as destination",
       [](TFilter& f) { f.MACAddrList().Add(Mac("00AABBCCDDEE"), {}, adDstToSrc); }, Proto(6),
       false},
      {"MAC <= destination",
       [](TFilter& f) { f.MACAddrList().Add(Mac("00-11-22-33-44-55"), {}, adDstToSrc); }, Proto(6),
       true},
      {"MAC pair both ways",
       [](TFilter& f) { f.MACAddrList().Add(Mac("001122334455"), Mac("00AABBCCDDEE"), adBoth); },
       Proto(6), true},
      {"MAC pair wrong way",
       [](TFilter& f) {
         // As the single-address rows show, MakeFrame frames go from 00AABBCCDDEE to 001122334455.
         // This rule names the pair reversed, so adSrcToDst fails while adBoth passes.
         f.MACAddrList().Add(Mac("001122334455"), Mac("00AABBCCDDEE"), adSrcToDst);
       },
       Proto(6), false},
      {"MAC direction 3 never matches",
       [](TFilter& f) { f.MACAddrList().Add({}, {}, TAddrDirection(3)); }, Proto(6), false},
      {"MAC second rule matches",
       [](TFilter& f) {
         // Rules are tried in turn and one match is enough. This first address is absent from the
         // frame; the second is its source.
         f.MACAddrList().Add(Mac("010101010101"), {}, adBoth);
         f.MACAddrList().Add(Mac("00AABBCCDDEE"), {}, adBoth);
       },
       Proto(6), true},
      {"MAC exclusive",
       [](TFilter& f) {
         // Under fmExclusive in the MAC slot, a frame that matches any rule is dropped.
         f.MACAddrList().Add(Mac("00AABBCCDDEE"), {}, adBoth);
         f.SetFilterModes(fmInclusive, fmExclusive, fmInclusive, fmInclusive);
       },
       Proto(6), false},
      {"MAC rules test ARP too",
       [](TFilter& f) { f.MACAddrList().Add(Mac("010101010101"), {}, adBoth); }, MakeArp(), false},
      // IPv4 rules: a 0 octet matches any value.
      {"10.0.0.0 => any", [](TFilter& f) { f.IPAddrList().Add(Ip("10.0.0.0"), 0, adSrcToDst); },
       FromTo("10.1.2.3", "8.8.8.8"), true},
      {"10.0.0.0 <= any, from 10",
       [](TFilter& f) { f.IPAddrList().Add(Ip("10.0.0.0"), 0, adDstToSrc); },
       FromTo("10.1.2.3", "8.8.8.8"), false},
      {"10.0.0.0 <= any, to 10",
       [](TFilter& f) { f.IPAddrList().Add(Ip("10.0.0.0"), 0, adDstToSrc); },
       FromTo("8.8.8.8", "10.1.2.3"), true},
      {"10.0.0.5 matches 10.x.y.5",
       [](TFilter& f) { f.IPAddrList().Add(Ip("10.0.0.5"), 0, adBoth); },
       FromTo("1.1.1.1", "10.9.8.5"), true},
      {"10.0.0.5 not 10.9.8.6", [](TFilter& f) { f.IPAddrList().Add(Ip("10.0.0.5"), 0, adBoth); },
       FromTo("1.1.1.1", "10.9.8.6"), false},
      {"IPv4 rules skip ARP",
       [](TFilter& f) { f.IPAddrList().Add(Ip("1.2.3.4"), Ip("1.2.3.4"), adBoth); }, MakeArp(),
       true},
      {"IPv4 exclusive",
       [](TFilter& f) {
         f.IPAddrList().Add(Ip("192.168.0.0"), 0, adBoth);
         f.SetFilterModes(fmInclusive, fmInclusive, fmExclusive, fmInclusive);
       },
       FromTo("1.1.1.1", "192.168.7.7"), false},
      // Ports.
      {"TCP port listed", [](TFilter& f) { PortsOf(f, {80}); }, Tcp(1234, 80), true},
      {"TCP source port listed", [](TFilter& f) { PortsOf(f, {1234}); }, Tcp(1234, 80), true},
      {"TCP port not listed",
       [](TFilter& f) {
         PortsOf(f, {25, 443});
       },
       Tcp(1234, 80), false},
      {"TCP of 53 bytes is not tested", [](TFilter& f) { PortsOf(f, {80}); }, Tcp(1234, 80, 53),
       false},
      {"TCP of 54 bytes is tested", [](TFilter& f) { PortsOf(f, {80}); }, Tcp(1234, 80, 54), true},
      {"ports after IPv4 options", [](TFilter& f) { PortsOf(f, {80}); }, Tcp(1234, 80, 0, 2), true},
      {"option bytes are not ports", [](TFilter& f) { PortsOf(f, {0x0101}); }, Tcp(1234, 80, 0, 2),
       false},
      {"TCP header cut after options", [](TFilter& f) { PortsOf(f, {80}); },
       Tcp(1234, 80, 54 + 4, 2), false},
      {"later fragment has no ports", [](TFilter& f) { PortsOf(f, {80}); },
       MakeFrame(laterFragment), false},
      {"later fragment, exclusive list", [](TFilter& f) { PortsOf(f, {80}, fmExclusive); },
       MakeFrame(laterFragment), true},
      {"UDP port", [](TFilter& f) { PortsOf(f, {53}); }, MakeFrame(udp53), true},
      {"UDP of 41 bytes", [](TFilter& f) { PortsOf(f, {53}); }, udp53Short, false},
      {"inclusive ports fail ICMP", [](TFilter& f) { PortsOf(f, {80}); }, Proto(1), false},
      {"exclusive ports pass ICMP", [](TFilter& f) { PortsOf(f, {80}, fmExclusive); }, Proto(1),
       true},
      {"exclusive ports drop the port", [](TFilter& f) { PortsOf(f, {80}, fmExclusive); },
       Tcp(1234, 80), false},
      {"inclusive ports fail IPv6", [](TFilter& f) { PortsOf(f, {80}); }, WithType(0x86DD), false},
      {"duplicate ports",
       [](TFilter& f) {
         PortsOf(f, {80, 80});
       },
       Tcp(1234, 80), true},
      // Content.
      {"TXT abc finds ABC", [](TFilter& f) { f.DataFilter().Add(Text("abc"), vtTXT, 0); },
       Payload("xxABCxx"), true},
      {"STR abc misses ABC", [](TFilter& f) { f.DataFilter().Add(Text("abc"), vtSTR, 0); },
       Payload("xxABCxx"), false},
      {"STR finds exact", [](TFilter& f) { f.DataFilter().Add(Text("ABC"), vtSTR, 0); },
       Payload("xxABCxx"), true},
      {"HEX finds bytes",
       [](TFilter& f) {
         // vtHEX bytes are compared as given; CR LF appears in the payload as \r\n.
         f.DataFilter().Add({0x0D, 0x0A}, vtHEX, 0);
       },
       Payload("a\r\nb"), true},
      {"TXT upper-cases Windows-1252",
       [](TFilter& f) {
         // vtTXT must match the pattern bytes 0xE9 and 't' against 0xC9 and 'T' in the payload, so
         // its case folding reaches past ASCII into Windows-1252.
         f.DataFilter().Add({0xE9, 't', 0xE9}, vtTXT, 0);
       },
       Payload("\xC9T\xC9"), true},
      {"TXT on the last bytes", [](TFilter& f) { f.DataFilter().Add(Text("end"), vtTXT, 0); },
       Payload("the END"), true},
      {"offset past the pattern", [](TFilter& f) { f.DataFilter().Add(Text("xxA"), vtSTR, 55); },
       Payload("xxABCxx"), false},
      {"offset at the pattern", [](TFilter& f) { f.DataFilter().Add(Text("xxA"), vtSTR, 54); },
       Payload("xxABCxx"), true},
      {"offset beyond the frame", [](TFilter& f) { f.DataFilter().Add(Text("x"), vtSTR, 500); },
       Payload("xxABCxx"), false},
      {"empty pattern never found", [](TFilter& f) { f.DataFilter().Add({}, vtHEX, 0); },
       Payload("xx"), false},
      {"any word",
       [](TFilter& f) {
         // In the default data mode one found word is enough: "nope" is absent but "abc" is found.
         f.DataFilter().Add(Text("nope"), vtTXT, 0);
         f.DataFilter().Add(Text("abc"), vtTXT, 0);
       },
       Payload("xxABCxx"), true},
      {"all words, one missing",
       [](TFilter& f) {
         // With dmAllWords every word must be found, so the missing "nope" fails the frame even
         // though "abc" is there.
         f.DataFilter().Add(Text("nope"), vtTXT, 0);
         f.DataFilter().Add(Text("abc"), vtTXT, 0);
         f.SetDataFilterMode(dmAllWords);
       },
       Payload("xxABCxx"), false},
      {"all words present",
       [](TFilter& f) {
         f.DataFilter().Add(Text("xx"), vtTXT, 0);
         f.DataFilter().Add(Text("abc"), vtTXT, 0);
         f.SetDataFilterMode(dmAllWords);
       },
       Payload("xxABCxx"), true},
      // The user program runs last.
      {"script accepts", [](TFilter& f) { ASSERT_TRUE(f.SetScript(true, "ret -1")); }, Proto(6),
       true},
      {"script rejects", [](TFilter& f) { ASSERT_TRUE(f.SetScript(true, "ret 0")); }, Proto(6),
       false},
      {"script off is not run", [](TFilter& f) { ASSERT_TRUE(f.SetScript(false, "ret 0")); },
       Proto(6), true},
      {"faulty script is off", [](TFilter& f) { ASSERT_FALSE(f.SetScript(true, "ret")); }, Proto(6),
       true},
  };
  // Rows that set a script expect "ret -1" to pass and "ret 0" to drop. A script that SetScript
  // rejects, like bare "ret", or one set with enable false, leaves the frame to the other tests.
  // The size cast fits Match's 16-bit length.
  for (const TCase& c : cases) {
    TFilter f;
    c.Setup(f);
    EXPECT_EQ(f.Match(c.Frame.data(), static_cast<uint16_t>(c.Frame.size())), c.Expected) << c.Name;
  }
}

// A content pattern at every position of frames of many lengths: the vector scan and the
// byte-by-byte tail must agree with a plain search.
TEST(FilterMatch, ContentSearchAtEveryPosition) {
  // The frame holds "gEt", so vtTXT has to fold case in both directions to find "GeT".
  const std::string pattern = "GeT";
  for (size_t len = 14; len < 80; ++len) {
    // pos runs one past the last full fit. For len 20 it reaches 18, where only "gE" fits and the
    // frame must not match.
    for (size_t pos = 0; pos + pattern.size() <= len + 1; ++pos) {
      TFrame frame(len, 'x');
      bool inside = pos + pattern.size() <= len;
      // Only bytes inside the frame are written, so at the last pos the final letter is dropped.
      for (size_t k = 0; k < pattern.size() && pos + k < len; ++k) frame[pos + k] = "gEt"[k];
      for (uint16_t offset : {0, 5}) {
        TFilter f;
        f.DataFilter().Add(Text(pattern), vtTXT, offset);
        // The offset counts from the frame's first byte: a pattern at pos is found only when pos
        // >= offset. With offset 5, a pattern at 4 is missed.
        EXPECT_EQ(f.Match(frame.data(), static_cast<uint16_t>(len)), inside && pos >= offset)
            << "length " << len << ", at " << pos << ", offset " << offset;
      }
    }
  }
}

// Lock nests within one thread and LockCount reports the depth. Match in the holding thread must
// not block on its own lock.
TEST(FilterMatch, LockIsReentrantAndCounted) {
  TFilter f;
  f.Lock();
  f.Lock();
  EXPECT_EQ(f.LockCount(), 2);
  TFrame frame(20, 0);
  EXPECT_TRUE(f.Match(frame.data(), 20));  // the holder may match
  f.Unlock();
  f.Unlock();
  EXPECT_EQ(f.LockCount(), 0);

  // Another thread's Match waits while the lock is held.
  std::atomic<bool> matched{false};
  f.Lock();
  // This Match has to wait for the Unlock. After 50 ms matched is still false; after the join it
  // is true, because the empty filter passes a 20-byte frame.
  std::thread t([&] { matched = f.Match(frame.data(), 20); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(matched);
  f.Unlock();
  t.join();
  EXPECT_TRUE(matched);
}

// Clear is expected to empty ports, data filter and script, to set hmPromisc, and to report that
// mode through the setup callback exactly once.
TEST(FilterMatch, ClearEmptiesAndAppliesPromiscuousMode) {
  TFilter f;
  std::vector<THardwareMode> applied;
  TFrame frame = Tcp(1, 2);
  f.SetOnSetupHardware([&](THardwareMode m) {
    // The adapter applies the mode on its capture thread and waits for it; that thread may be
    // in Match, so the filter's lock must be free here.
    bool matched = false;
    // If Clear held the filter's lock while calling back, Match on this thread would wait for it
    // and the join would never return.
    std::thread capture(
        [&] { matched = f.Match(frame.data(), static_cast<uint16_t>(frame.size())); });
    capture.join();
    EXPECT_TRUE(matched);
    applied.push_back(m);
  });
  // The callback must not run here, since the final check expects it to have seen only hmPromisc,
  // from Clear.
  f.SetHardwareMode(hmOwnerRecv);
  f.Ports().Add(80);
  f.DataFilter().Add(Text("x"), vtSTR, 0);
  // "ret 0" drops every frame, so the match after Clear shows that the script was removed.
  ASSERT_TRUE(f.SetScript(true, "ret 0"));
  f.Clear();
  EXPECT_EQ(f.HardwareMode(), hmPromisc);
  EXPECT_TRUE(f.Ports().Empty());
  EXPECT_TRUE(f.DataFilter().Empty());
  EXPECT_FALSE(f.EnableScript());
  EXPECT_TRUE(f.ScriptLines().empty());
  EXPECT_EQ(applied, std::vector<THardwareMode>{hmPromisc});
  EXPECT_TRUE(f.Match(frame.data(), static_cast<uint16_t>(frame.size())));
}

TEST(FilterAddressTexts, MacAndIPv4) {
  struct TMacCase {
    const char* Text;
    const char* Expected;
  };
  // Twelve hex digits, bare or split by '-' or ':', in either case, print in upper case. A wrong
  // digit count gives all zeros. A bad digit keeps the whole bytes before it: "00AAX..." gives
  // 00AA followed by zeros.
  const TMacCase macs[] = {
      {"00AABBCCDDEE", "00AABBCCDDEE"},      {"00-aa-bb-cc-dd-ee", "00AABBCCDDEE"},
      {"00:AA:BB:CC:DD:EE", "00AABBCCDDEE"}, {"00AABB", "000000000000"},
      {"00AAXBCCDDEE", "00AA00000000"},      {"", "000000000000"},
      {"00AABBCCDDEEFF", "000000000000"},
  };
  for (const TMacCase& c : macs)
    EXPECT_EQ(HWAddrToText(HWAddrFromText(c.Text)), c.Expected) << c.Text;
  EXPECT_EQ(HWAddrToText(HWAddrFromText("0A0B0C0D0E0F"), '-'), "0A-0B-0C-0D-0E-0F");
  EXPECT_TRUE(IsHWAddrText("00-11-22-33-44-55"));
  EXPECT_FALSE(IsHWAddrText("0011223344"));
  EXPECT_FALSE(IsHWAddrText("00112233445G"));

  struct TIpCase {
    const char* Text;
    const char* Expected;
  };
  // Fewer than four parts put the last one into the remaining bytes, so "10.1.258" is 10, 1 and
  // 258 = 1 × 256 + 2. 0x is hex and a leading 0 is octal, so 010 is 8 and 09 fails. A single
  // number fills all four bytes. A trailing space is accepted, a trailing letter is not, and every
  // failure prints as 255.255.255.255.
  const TIpCase ips[] = {
      {"192.168.1.2", "192.168.1.2"},   {"10.0.0.0", "10.0.0.0"},
      {"0.0.0.0", "0.0.0.0"},           {"10.1", "10.0.0.1"},
      {"10.1.258", "10.1.1.2"},         {"0x7f.1", "127.0.0.1"},
      {"010.0.0.1", "8.0.0.1"},         {"1.2.3.4 ", "1.2.3.4"},
      {"3232235777", "192.168.1.1"},    {"256.1.1.1", "255.255.255.255"},
      {"1.2.3.4.5", "255.255.255.255"}, {"", "255.255.255.255"},
      {"a.b.c.d", "255.255.255.255"},   {"1..2", "255.255.255.255"},
      {"09.1.1.1", "255.255.255.255"},  {"1.2.3.4x", "255.255.255.255"},
  };
  for (const TIpCase& c : ips) EXPECT_EQ(InetNtoa(InetAddr(c.Text)), c.Expected) << c.Text;
  // The first octet lies in the lowest-addressed byte, as in a frame.
  uint32_t a = InetAddr("1.2.3.4");
  const uint8_t wire[4] = {1, 2, 3, 4};
  EXPECT_EQ(std::memcmp(&a, wire, 4), 0);
}

}  // namespace
}  // namespace tw
