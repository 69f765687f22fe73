// The loopback monitor's model: what a frame yields, whose packet it is, the list's texts and
// orders, flows, the process filter and the payload search.
#include <gtest/gtest.h>

#include <cstring>

#include "core/tools/loopback_capture.h"
#include "core/tools/loopback_session.h"
#include "tests/common/test_support.h"

namespace tw::test {
namespace {

// Parses a textual IPv4 or IPv6 address into the stored form; a failed parse fails the calling
// test through EXPECT_TRUE but still returns the default-constructed address.
TIPAddr Stored(const char* text) {
  TIPAddr a;
  EXPECT_TRUE(TIPAddr::Parse(text, a));
  return a;
}

// Builds one captured packet with its payload bytes, record number, process and endpoints; the
// process path is made from the pid, so pid 1 becomes "/usr/bin/p1" and shows as "p1" in the row
// text.
TLBSessionItem Item(uint32_t recNo, uint32_t pid, const char* local, uint16_t localPort,
                    const char* remote, uint16_t remotePort, std::string payload,
                    TFlowDirection direction = fdCTOS, int32_t protocol = 6) {
  TLBSessionItem item = TLBSessionItem::CreateFromBuffer(
      reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
  item.FRecNo = recNo;
  item.FProcessID = pid;
  item.FProcessName = "/usr/bin/p" + std::to_string(pid);
  item.FLocalAddr = Stored(local);
  item.FLocalPort = localPort;
  item.FRemoteAddr = Stored(remote);
  item.FRemotePort = remotePort;
  item.FDirection = direction;
  item.FProtocol = protocol;
  return item;
}

// Appends the items under the list's lock in the given order, without renumbering them, so tests
// can set the record numbers and the order they are stored in.
void Fill(TLBSessionList& list, std::vector<TLBSessionItem> items) {
  TListLock<TLBSessionList> lock(list);
  for (TLBSessionItem& item : items) list.Items().push_back(std::move(item));
}

// Record numbers in the list's current order, so a sort or a filter can be checked as one vector.
std::vector<uint32_t> Numbers(TLBSessionList& list) {
  TListLock<TLBSessionList> lock(list);
  std::vector<uint32_t> n;
  for (const TLBSessionItem& item : list) n.push_back(item.FRecNo);
  return n;
}

// Ethernet + IPv4 + TCP or UDP frame from 127.0.0.1:sport to 127.0.0.2:dport.
std::vector<uint8_t> Frame(uint8_t protocol, const std::string& payload, uint16_t flags = 0,
                           int udpLengthDelta = 0) {
  // The TCP header is 20 bytes with no options, the UDP header 8, so a TCP frame with "hello" gets
  // an IPv4 total length of 20 + 20 + 5 = 45.
  const size_t transport = protocol == 6 ? 20 : 8;
  std::vector<uint8_t> f(14 + 20 + transport);
  // With byte 13 left at zero, the EtherType is 0x0800, IPv4.
  f[12] = 0x08;
  uint8_t* ip = f.data() + 14;
  // Version 4 with a header of 5 words, 20 bytes and no options, so the transport header starts
  // right at ip + 20.
  ip[0] = 0x45;
  const size_t total = 20 + transport + payload.size();
  ip[2] = static_cast<uint8_t>(total >> 8);
  ip[3] = static_cast<uint8_t>(total);
  // The flags and fragment offset word: 0x2000 sets more-fragments, 0x0010 a nonzero offset and
  // 0x4000 don't-fragment.
  ip[6] = static_cast<uint8_t>(flags >> 8);
  ip[7] = static_cast<uint8_t>(flags);
  ip[9] = protocol;
  const uint8_t addresses[8] = {127, 0, 0, 1, 127, 0, 0, 2};
  std::memcpy(ip + 12, addresses, 8);
  uint8_t* t = ip + 20;
  t[0] = 0x9C, t[1] = 0x40, t[2] = 0x1F, t[3] = 0x90;  // 40000 -> 8080
  if (protocol == 6) {
    // Data offset of 5 words: a 20-byte TCP header, so the payload follows it directly.
    t[12] = 0x50;
  } else {
    // The UDP length can be made to disagree with the IPv4 length: with "dns?" and a delta of -2
    // it is 8 + 4 - 2 = 10, leaving 2 bytes of payload.
    const size_t udp = 8 + payload.size() + udpLengthDelta;
    t[4] = static_cast<uint8_t>(udp >> 8);
    t[5] = static_cast<uint8_t>(udp);
  }
  for (char c : payload) f.push_back(static_cast<uint8_t>(c));
  return f;
}

// Each case either yields the listed payload or, when Payload is null, must not be reported as a
// packet with payload.
TEST(LoopbackFrame, PayloadOfEachKindOfFrame) {
  struct {
    const char* Name;
    std::vector<uint8_t> Frame;
    const char* Payload;  // null: not a packet with payload
  } cases[] = {
      {"TCP with payload", Frame(6, "hello"), "hello"},
      {"TCP without payload", Frame(6, ""), ""},
      {"UDP with payload", Frame(17, "dns?"), "dns?"},
      {"UDP length shorter than the packet", Frame(17, "dns?", 0, -2), "dn"},
      {"UDP length longer than the packet", Frame(17, "dns?", 0, 100), "dns?"},
      {"UDP length below its header", Frame(17, "dns?", 0, -5), nullptr},
      {"UDP length of its header only", Frame(17, "dns?", 0, -4), ""},
      {"first fragment", Frame(17, "dns?", 0x2000), nullptr},
      {"later fragment", Frame(17, "dns?", 0x0010), nullptr},
      {"don't-fragment bit set", Frame(6, "ok", 0x4000), "ok"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TLoopbackPacket p;
    const bool found = LoopbackPacketOf(c.Frame.data(), c.Frame.size(), p);
    // A frame counts as found exactly when the case expects a payload, even an empty one.
    ASSERT_EQ(found, c.Payload != nullptr);
    if (!found) continue;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.Payload), p.PayloadLength), c.Payload);
    EXPECT_EQ(p.Source, Stored("127.0.0.1"));
    EXPECT_EQ(p.Destination, Stored("127.0.0.2"));
    EXPECT_EQ(p.SourcePort, 40000);
    EXPECT_EQ(p.DestinationPort, 8080);
  }
  // Padding after the IPv4 packet is not payload; every prefix of a frame is safe to read (an
  // exact-size copy lets the sanitizer catch a read past its end).
  std::vector<uint8_t> padded = Frame(6, "abc");
  // Six trailing bytes after the IPv4 packet; the payload length must still come from the IPv4
  // total length, 3 bytes, not from the frame size.
  padded.resize(padded.size() + 6, 0xEE);
  TLoopbackPacket p;
  ASSERT_TRUE(LoopbackPacketOf(padded.data(), padded.size(), p));
  EXPECT_EQ(p.PayloadLength, 3u);
  // Every prefix from zero bytes to one short of the full frame is parsed; any one that parses
  // must keep its payload inside the copied bytes.
  for (size_t n = 0; n < padded.size(); ++n) {
    std::vector<uint8_t> prefix(padded.begin(), padded.begin() + static_cast<long>(n));
    if (LoopbackPacketOf(prefix.data(), prefix.size(), p)) {
      EXPECT_LE(p.Payload + p.PayloadLength, prefix.data() + prefix.size());
    }
  }
}

// Ethernet + IPv6 (an optional hop-by-hop header first) + TCP from [::1]:40000 to [::1]:8080.
std::vector<uint8_t> Frame6(const std::string& payload, bool hopByHop, uint8_t tcpFlags = 0x18) {
  std::vector<uint8_t> f(14 + 40 + (hopByHop ? 8 : 0) + 20);
  // EtherType 0x86DD, IPv6.
  f[12] = 0x86, f[13] = 0xDD;
  uint8_t* ip = f.data() + 14;
  ip[0] = 0x60;
  // The IPv6 payload length counts everything after the 40-byte fixed header, the 14-byte Ethernet
  // header excluded: 20 bytes of TCP, or 28 with the hop-by-hop header, plus the payload.
  const size_t length = f.size() - 54 + payload.size();
  ip[4] = static_cast<uint8_t>(length >> 8), ip[5] = static_cast<uint8_t>(length);
  // Next header: 0 sends the parser through the hop-by-hop header first, 6 leads straight to TCP.
  ip[6] = hopByHop ? 0 : 6;
  ip[7] = 64;
  // The last byte of each 16-byte address set to 1 makes both source and destination ::1.
  ip[23] = 1, ip[39] = 1;
  uint8_t* t = ip + 40;
  if (hopByHop) {
    t[0] = 6;  // next header TCP, length 0: 8 bytes
    t += 8;
  }
  t[0] = 0x9C, t[1] = 0x40, t[2] = 0x1F, t[3] = 0x90;
  t[12] = 0x50;
  // The default 0x18 is PSH and ACK, a data segment that does not open a connection.
  t[13] = tcpFlags;
  for (char c : payload) f.push_back(static_cast<uint8_t>(c));
  return f;
}

TEST(LoopbackFrame, IPv6PacketsAndWhoOpened) {
  for (bool hopByHop : {false, true}) {
    SCOPED_TRACE(hopByHop ? "with an extension header" : "plain");
    const std::vector<uint8_t> f = Frame6("hello", hopByHop);
    TLoopbackPacket p;
    ASSERT_TRUE(LoopbackPacketOf(f.data(), f.size(), p));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.Payload), p.PayloadLength), "hello");
    EXPECT_EQ(p.Source, Stored("::1"));
    EXPECT_EQ(p.Destination, Stored("::1"));
    EXPECT_EQ(p.SourcePort, 40000);
    EXPECT_EQ(p.DestinationPort, 8080);
    EXPECT_FALSE(p.Opening);
  }
  struct {
    uint8_t Flags;
    bool Opening, FromOpener;
  } flags[] = {{0x02, true, true}, {0x12, true, false}, {0x10, false, false}};
  for (auto& c : flags) {
    const std::vector<uint8_t> f = Frame6("", false, c.Flags);
    TLoopbackPacket p;
    ASSERT_TRUE(LoopbackPacketOf(f.data(), f.size(), p));
    EXPECT_EQ(p.Opening, c.Opening) << int(c.Flags);
    EXPECT_EQ(p.FromOpener, c.FromOpener) << int(c.Flags);
  }
}

// A socket owner as the socket tables would report it; an empty path stands for an executable that
// could not be read.
TSocketOwnerPtr Owner(uint32_t pid, const char* path, const char* name) {
  auto o = std::make_shared<TSocketOwner>();
  o->Pid = pid;
  o->Path = path;
  o->Name = name;
  return o;
}

// One row of the socket table; parse failures are not checked here, and the tests pass only valid
// addresses.
TSocketEntry Socket(const char* local, uint16_t lport, const char* remote, uint16_t rport,
                    TSocketOwnerPtr owner) {
  TSocketEntry e;
  TIPAddr::Parse(local, e.LocalAddress);
  TIPAddr::Parse(remote, e.RemoteAddress);
  e.LocalPort = lport;
  e.RemotePort = rport;
  e.Owner = std::move(owner);
  return e;
}

TLoopbackPacket Between(const char* from, uint16_t fromPort, const char* to, uint16_t toPort) {
  TLoopbackPacket p;
  p.Protocol = 6;
  p.Source = Stored(from);
  p.SourcePort = fromPort;
  p.Destination = Stored(to);
  p.DestinationPort = toPort;
  return p;
}

TEST(LoopbackAttribution, SenderThenLastSeenThenReceiver) {
  const auto server = Owner(100, "/usr/sbin/server", "server");
  const auto client = Owner(200, "", "client");  // executable unreadable: its comm
  std::vector<TSocketEntry> sockets = {
      Socket("127.0.0.1", 8080, "0.0.0.0", 0, server),
      Socket("127.0.0.1", 8080, "127.0.0.1", 5000, server),
      Socket("127.0.0.1", 5000, "127.0.0.1", 8080, client),
      Socket("127.0.0.1", 8080, "127.0.0.1", 5002, server),               // its client has closed
      Socket("127.0.0.1", 8080, "127.0.0.1", 5003, SystemSocketOwner()),  // closed, TIME_WAIT
      Socket("127.0.0.1", 7000, "127.0.0.2", 9, SystemSocketOwner()),
      Socket("::1", 5000, "::1", 8080, Owner(300, "", "v6client")),
  };
  TSocketOwnerCache::TOptions options;
  // The reader captures the vector by reference, so removing a socket from it below changes what
  // the next RefreshFor reads.
  options.Reader = [&] {
    TSocketTable t;
    t.Entries = sockets;
    return t;
  };
  TSocketOwnerCache cache(options);
  TLoopbackAttribution attribution(cache);
  // Reads the table once at this moment; the attribution cases below all work from this read.
  attribution.RefreshFor(TSocketOwnerCache::TClock::now());
  struct {
    const char* Name;
    TLoopbackPacket Packet;
    uint32_t Pid;
    const char* Process;
    TFlowDirection Direction;
    uint16_t LocalPort;
  } cases[] = {
      {"request from the client", Between("127.0.0.1", 5000, "127.0.0.1", 8080), 200, "client",
       fdCTOS, 5000},
      {"answer from the server", Between("127.0.0.1", 8080, "127.0.0.1", 5000), 100,
       "/usr/sbin/server", fdCTOS, 8080},
      {"sender gone: the receiver's, from its side", Between("127.0.0.1", 5002, "127.0.0.1", 8080),
       100, "/usr/sbin/server", fdSTOC, 8080},
      {"socket without a process: its listener's", Between("127.0.0.1", 8080, "127.0.0.1", 5003),
       100, "/usr/sbin/server", fdCTOS, 8080},
      {"only a socket without a process", Between("127.0.0.1", 7000, "127.0.0.2", 9), 0, "System",
       fdCTOS, 7000},
      {"IPv6 client", Between("::1", 5000, "::1", 8080), 300, "v6client", fdCTOS, 5000},
      {"no socket at all", Between("127.0.0.3", 1, "127.0.0.4", 2), 0, "0x00000000", fdCTOS, 1},
  };
  // The expected result is chosen in order: the sender's own socket, else a socket whose owner is
  // the system falls back to the listener on its port, else the receiving socket from its side,
  // else an unknown pid 0.
  for (auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TLBSessionItem item;
    attribution.Attribute(item, c.Packet);
    EXPECT_EQ(item.FProcessID, c.Pid);
    EXPECT_EQ(item.FProcessName, c.Process);
    EXPECT_EQ(item.FDirection, c.Direction);
    EXPECT_EQ(item.FLocalPort, c.LocalPort);
  }
  // The client closes: its packets still in flight stay the client's (last seen), not the
  // receiving server's.
  sockets.erase(sockets.begin() + 2);
  // After the client's socket is gone from the table, its earlier owner is still remembered for
  // the same endpoints.
  attribution.RefreshFor(TSocketOwnerCache::TClock::now());
  TLBSessionItem late;
  attribution.Attribute(late, Between("127.0.0.1", 5000, "127.0.0.1", 8080));
  EXPECT_EQ(late.FProcessID, 200u);
  EXPECT_EQ(late.FDirection, fdCTOS);
  // A new socket the tables do not list yet waits for a read made after it sent.
  const auto arrival = TSocketOwnerCache::TClock::now() + std::chrono::hours(1);
  // Port 5001 is in no table read, and the packet is dated an hour after the last read, so
  // attribution declines rather than guessing from an older table.
  EXPECT_FALSE(
      attribution.TryAttribute(late, Between("127.0.0.1", 5001, "127.0.0.1", 8080), arrival));
}

TEST(LoopbackSession, RowTexts) {
  TLBSessionItem item = Item(4, 1, "127.0.0.1", 8080, "10.1.2.3", 51234, "abc", fdSTOC, 17);
  // The last field is milliseconds, shown as ".001" in the time column.
  item.FTimeStamp = EncodeDateTime(2026, 12, 13, 10, 0, 0, 1);
  const char* expected[] = {
      "4", "p1", "10:00:00.001", "UDP", "127.0.0.1 : 8080", "<=", "10.1.2.3 : 51234", "3"};
  // Columns in order: number, process file name, time, protocol, local, direction, remote and
  // payload length.
  for (int column = 0; column < lpcCount; ++column)
    EXPECT_EQ(LBPacketCellText(item, column, 0), expected[column]) << column;
  item.FProtocol = 1;
  item.FDirection = fdBoth;
  // Protocols other than TCP and UDP, and the fdBoth direction, have no text of their own and show
  // as "***".
  EXPECT_EQ(LBPacketCellText(item, lpcProtocol, 0), "***");
  EXPECT_EQ(LBPacketCellText(item, lpcDirection, 0), "***");
  // Unknown processes are named by their pid as eight uppercase hex digits.
  EXPECT_EQ(UnknownProcessName(0x1a2b), "0x00001A2B");
  // IPv6 as the connection table shows it.
  const TLBSessionItem v6 = Item(5, 1, "::1", 8080, "fe80::1", 443, "");
  EXPECT_EQ(LBPacketCellText(v6, lpcLocal, 0), "[::1]: 8080");
  EXPECT_EQ(LBPacketCellText(v6, lpcRemote, 0), "[fe80::1]: 443");
  // File names are cut at a backslash as well as at a slash.
  EXPECT_EQ(ProcessFileName("C:\\Windows\\x.exe"), "x.exe");
}

TEST(LoopbackSession, SortingByAddressGoesByValue) {
  TLBSessionList list;
  Fill(list,
       {Item(0, 1, "::1", 1, "1.1.1.1", 1, "dddd"), Item(1, 1, "9.0.0.3", 1, "1.1.1.1", 1, "a"),
        Item(2, 1, "10.0.0.2", 1, "1.1.1.1", 1, "bb"),
        Item(3, 1, "10.0.0.2", 1, "1.1.1.1", 1, "c")});
  // A positive key sorts the column ascending, a negative one descending, and the column index is
  // offset by one so that the first column still has a sign.
  SortLBPackets(list, lpcLocal + 1);
  EXPECT_EQ(Numbers(list), (std::vector<uint32_t>{1, 2, 3, 0}));  // by value, IPv6 after IPv4
  SortLBPackets(list, -(lpcLocal + 1));
  EXPECT_EQ(Numbers(list), (std::vector<uint32_t>{0, 2, 3, 1}));
  SortLBPackets(list, -(lpcLength + 1));
  // Lengths are 4, 1, 2 and 1; descending gives 0 and 2, then 3 and 1, which tie and stay in the
  // order the previous sort left them.
  EXPECT_EQ(Numbers(list), (std::vector<uint32_t>{0, 2, 3, 1}));  // equal lengths keep their order
}

TEST(LoopbackSession, FlowsPairBothSidesOfAConnection) {
  TLBSessionList packets;
  // Out of number order, as a column sort leaves them. Client 10 at 5000, server 20 at 8080.
  Fill(packets, {
                    Item(3, 20, "127.0.0.1", 8080, "127.0.0.1", 5000, "resp", fdCTOS),
                    Item(1, 10, "127.0.0.1", 5000, "127.0.0.1", 8080, "req1", fdCTOS),
                    // Credited to the receiving server (its sender had gone): still client data.
                    Item(2, 20, "127.0.0.1", 8080, "127.0.0.1", 5000, "req2", fdSTOC),
                    Item(4, 10, "127.0.0.1", 5000, "127.0.0.1", 8080, "u", fdCTOS, 17),
                    // IPv6, a server that speaks first (SMTP): the ephemeral port names the client.
                    Item(5, 20, "::1", 25, "::1", 40000, "220 ready", fdCTOS),
                    Item(6, 11, "::1", 40000, "::1", 25, "HELO", fdCTOS),
                });
  TLBFlowList flows;
  ReconstructLBFlows(packets, flows);
  // Rebuilding the flows puts the packet list back in record-number order.
  EXPECT_EQ(Numbers(packets), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
  ASSERT_EQ(flows.Count(), 3u);
  const TLBFlowItem& tcp = flows[0];
  EXPECT_EQ(tcp.FRecNo, 1u);
  EXPECT_EQ(tcp.FProcessID, 10u);  // the client's
  EXPECT_EQ(LBFlowCellText(tcp, lfcLocal), "127.0.0.1 : 5000");
  EXPECT_EQ(LBFlowCellText(tcp, lfcRemote), "127.0.0.1 : 8080");
  // The TCP flow holds req1, req2 and resp, 4 bytes each, 12 in all.
  EXPECT_EQ(LBFlowCellText(tcp, lfcLength), "12");
  const std::vector<TDecoderData> chunks = tcp.Chunks();
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].Direction(), fdCTOS);
  EXPECT_EQ(chunks[1].Direction(), fdCTOS);
  EXPECT_EQ(chunks[2].Direction(), fdSTOC);
  EXPECT_EQ(chunks[2].Length(), 4u);
  EXPECT_EQ(flows[1].FProtocol, 17);
  const TLBFlowItem& smtp = flows[2];
  EXPECT_EQ(smtp.FProcessID, 11u);  // the client's, once it spoke
  EXPECT_EQ(LBFlowCellText(smtp, lfcLocal), "[::1]: 40000");
  ASSERT_EQ(smtp.FData.size(), 2u);
  EXPECT_EQ(smtp.FData[0].FDirection, fdSTOC);
  EXPECT_EQ(smtp.FData[1].FDirection, fdCTOS);

  // What the capture saw open a connection outweighs the ports.
  TLBSessionList seen;
  TLBSessionItem banner = Item(1, 20, "127.0.0.1", 40001, "127.0.0.1", 40002, "banner");
  // The capture marked the sender as the server side, so the process at 40001 is the server
  // although the ports alone would not say so.
  banner.FSenderSide = TLBSide::Server;
  Fill(seen, {banner, Item(2, 10, "127.0.0.1", 40002, "127.0.0.1", 40001, "hi")});
  ReconstructLBFlows(seen, flows);
  ASSERT_EQ(flows.Count(), 1u);
  EXPECT_EQ(flows[0].FSrcPort, 40002);
  EXPECT_EQ(flows[0].FData[0].FDirection, fdSTOC);

  // The same endpoints used again by a later connection the capture saw open: another flow.
  TLBSessionList reused;
  TLBSessionItem first = Item(1, 10, "127.0.0.1", 40000, "127.0.0.1", 80, "GET /1");
  TLBSessionItem second = Item(2, 11, "127.0.0.1", 40000, "127.0.0.1", 80, "GET /2");
  // Different connection numbers on identical endpoints keep the two requests in separate flows.
  first.FConnection = 1;
  second.FConnection = 2;
  Fill(reused, {first, second});
  ReconstructLBFlows(reused, flows);
  ASSERT_EQ(flows.Count(), 2u);
  EXPECT_EQ(flows[1].FProcessID, 11u);

  // Returns how many packets were removed: of six, only records 1 and 4 belong to process 10.
  EXPECT_EQ(RemoveOtherProcesses(packets, 10), 4u);
  EXPECT_EQ(Numbers(packets), (std::vector<uint32_t>{1, 4}));
  TLBSessionList empty;
  // Rebuilding from an empty list also clears the flows left by the previous call.
  ReconstructLBFlows(empty, flows);
  EXPECT_EQ(flows.Count(), 0u);
}

TEST(LoopbackSession, FindNextBothWaysAndHexOffsets) {
  TLBSessionList list;
  Fill(list, {Item(0, 1, "127.0.0.1", 1, "127.0.0.1", 2, "GET /a"),
              Item(1, 1, "127.0.0.1", 1, "127.0.0.1", 2, "nothing"),
              Item(2, 1, "127.0.0.1", 1, "127.0.0.1", 2, "xx get /b")});
  TPacketSearch up;
  up.Text = "get";
  up.Down = false;
  // Searching up from packet 2 includes packet 2 itself; the match is case-insensitive unless
  // MatchCase is set.
  up.Position = 2;
  TPacketMatch m = FindNextLBPacket(list, up);
  EXPECT_EQ(m.Index, 2);
  // Positions count bytes from 1: in "xx get /b" the 'g' is byte 4.
  EXPECT_EQ(m.Position, 4u);
  EXPECT_EQ(m.Length, 3u);
  m = FindNextLBPacket(list, up);  // continues before the match
  EXPECT_EQ(m.Index, 0);
  EXPECT_EQ(FindNextLBPacket(list, up).Index, -1);
  EXPECT_EQ(FindNextLBPacket(list, up).Index, -1);  // stays past the end

  // Only the lowercase "get" in packet 2 matches when case counts.
  TPacketSearch exact{.Text = "get", .MatchCase = true, .Position = 0};
  EXPECT_EQ(FindNextLBPacket(list, exact).Index, 2);
  // Hex from byte 3 on: "GET /a" has 47 45 54 at byte 1 only.
  TPacketSearch hex{.Text = "474554", .Hex = true, .Offset = 3, .Position = 0};
  // From byte 3 on, "GET /a" no longer holds the bytes and "xx get /b" holds only lowercase ones,
  // so nothing matches.
  EXPECT_EQ(FindNextLBPacket(list, hex).Index, -1);
  hex = {.Text = "2F", .Hex = true, .Offset = 6, .Position = 0};
  m = FindNextLBPacket(list, hex);
  EXPECT_EQ(m.Index, 2);  // "GET /a" has its '/' at byte 5; the 6-byte packet is skipped too
  EXPECT_EQ(m.Position, 8u);
}

}  // namespace
}  // namespace tw::test
