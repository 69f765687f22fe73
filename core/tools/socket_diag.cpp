/*
 * Reads the kernel's TCP and UDP socket lists into TSocketEntry values, either from a
 * NETLINK_SOCK_DIAG dump or from the text tables under /proc/net. DumpSockDiag sends one dump
 * request tagged with a fresh sequence number, then hands each received buffer to
 * ParseSockDiagBuffer until it reports Done or Error; the parser copies every netlink header out
 * with memcpy and passes socket messages to DiagMessageToEntry. ReadProcNetSockets reads a whole
 * file and gives its text to ParseProcNetTable, which splits lines into fields and decodes them
 * with the hex and decimal helpers. Both paths append to the caller's vector and map state numbers
 * past NewSynRecv to Unknown.
 */
#include "core/tools/socket_diag.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <sstream>

namespace tw {

namespace {

constexpr size_t kNlHeader = sizeof(nlmsghdr);
constexpr size_t kNlAlign = NLMSG_ALIGNTO;

// Rounds up to the next multiple of NLMSG_ALIGNTO, a power of two (4): n = 13 gives (13 + 3) & ~3
// = 16, while n = 16 stays 16.
size_t NlAlign(size_t n) {
  return (n + kNlAlign - 1) & ~(kNlAlign - 1);
}

// Ports arrive in network byte order: the bytes 0x01 0xBB give 443.
uint16_t LoadBE16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

// A socket message's payload (struct inet_diag_msg) into an entry. The bytes are copied out
// field by field: a receive buffer carries no alignment promise.
bool DiagMessageToEntry(const uint8_t* p, size_t size, TSocketProtocol protocol,
                        TSocketEntry& entry) {
  // A payload too short for the fixed struct is skipped by the caller rather than treated as a
  // damaged buffer.
  if (size < sizeof(inet_diag_msg)) return false;
  inet_diag_msg m;
  std::memcpy(&m, p, sizeof m);
  if (m.idiag_family != AF_INET && m.idiag_family != AF_INET6) return false;
  entry = TSocketEntry();
  entry.Protocol = protocol;
  entry.Family = m.idiag_family == AF_INET ? 4 : 6;
  // Ports and addresses are read from the raw bytes at the struct's own offsets; idiag_sport and
  // idiag_dport are big-endian, hence LoadBE16.
  const uint8_t* id = p + offsetof(inet_diag_msg, id);
  entry.LocalPort = LoadBE16(id + offsetof(inet_diag_sockid, idiag_sport));
  entry.RemotePort = LoadBE16(id + offsetof(inet_diag_sockid, idiag_dport));
  const uint8_t* src = id + offsetof(inet_diag_sockid, idiag_src);
  const uint8_t* dst = id + offsetof(inet_diag_sockid, idiag_dst);
  // An IPv4 socket uses only the first 4 bytes of the 16-byte address fields.
  if (entry.Family == 4) {
    entry.LocalAddress = TIPAddr::FromV4(src);
    entry.RemoteAddress = TIPAddr::FromV4(dst);
  } else {
    entry.LocalAddress = TIPAddr::FromV6(src);
    entry.RemoteAddress = TIPAddr::FromV6(dst);
  }
  // The cast relies on TSocketState numbering the states as the kernel does; anything past
  // NewSynRecv becomes Unknown, so the enum only holds values it names.
  entry.State = m.idiag_state <= static_cast<uint8_t>(TSocketState::NewSynRecv)
                    ? static_cast<TSocketState>(m.idiag_state)
                    : TSocketState::Unknown;
  entry.Uid = m.idiag_uid;
  entry.Inode = m.idiag_inode;
  return true;
}

// Closes a descriptor when it goes out of scope.
struct TFd {
  int Fd = -1;
  ~TFd() {
    if (Fd >= 0) ::close(Fd);
  }
};

std::string ErrnoText(const char* what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

}  // namespace

TDiagParse ParseSockDiagBuffer(std::span<const uint8_t> buffer, uint32_t sequence,
                               TSocketProtocol protocol, std::vector<TSocketEntry>& out,
                               int& errorCode) {
  size_t offset = 0;
  // The loop needs a whole header left. The subtraction cannot underflow, because offset only
  // advances by a step smaller than what remains.
  while (buffer.size() - offset >= kNlHeader) {
    nlmsghdr h;
    std::memcpy(&h, buffer.data() + offset, kNlHeader);
    // A length below the header size or past the received bytes means the buffer is damaged; it
    // stops with EBADMSG instead of reading beyond the data.
    if (h.nlmsg_len < kNlHeader || h.nlmsg_len > buffer.size() - offset) {
      errorCode = EBADMSG;
      return TDiagParse::Error;
    }
    const uint8_t* payload = buffer.data() + offset + kNlHeader;
    const size_t payloadSize = h.nlmsg_len - kNlHeader;
    // Messages carrying another sequence number are stepped over unread.
    if (h.nlmsg_seq == sequence) {
      if (h.nlmsg_type == NLMSG_DONE) return TDiagParse::Done;
      if (h.nlmsg_type == NLMSG_ERROR) {
        int error = EBADMSG;
        // An error payload too short to hold the code leaves EBADMSG.
        if (payloadSize >= sizeof(int)) {
          std::memcpy(&error, payload, sizeof error);  // nlmsgerr.error, a negative errno
          // INT_MIN has no positive counterpart: no errno is that large anyway.
          error = error == INT_MIN ? EBADMSG : (error < 0 ? -error : error);
        }
        // An acknowledgement (error 0) in the middle of a dump is not an error.
        if (error != 0) {
          errorCode = error;
          return TDiagParse::Error;
        }
      } else if (h.nlmsg_type == SOCK_DIAG_BY_FAMILY) {
        TSocketEntry entry;
        if (DiagMessageToEntry(payload, payloadSize, protocol, entry))
          out.push_back(std::move(entry));
      }
    }
    // The next message starts at the aligned length. When that reaches the end, the buffer is used
    // up: 64 bytes received holding one message of nlmsg_len 62 gives step 64, the loop breaks and
    // the result is More.
    const size_t step = NlAlign(h.nlmsg_len);
    if (step >= buffer.size() - offset) break;
    offset += step;
  }
  return TDiagParse::More;
}

bool DumpSockDiag(TSocketProtocol protocol, int family, std::vector<TSocketEntry>& out,
                  std::string& error) {
  TFd fd;
  // Closed by the TFd on every return path.
  fd.Fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd.Fd < 0) {
    error = ErrnoText("sock_diag", errno);
    return false;
  }
  // Shared by all threads; the relaxed atomic increment still gives each call a distinct value,
  // which is the only thing the parser needs when it matches replies.
  static uint32_t nextSequence = 0x54570000;  // any value; each dump its own
  const uint32_t sequence = __atomic_add_fetch(&nextSequence, 1, __ATOMIC_RELAXED);

  struct {
    nlmsghdr Header;
    inet_diag_req_v2 Request;
  } message;
  // Zeroing leaves idiag_ext at 0, so no extra attributes are requested, and it clears every
  // reserved and filter field.
  std::memset(&message, 0, sizeof message);
  // The length covers the header and the request together, since the two are sent as one datagram.
  message.Header.nlmsg_len = sizeof message;
  message.Header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.Header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  message.Header.nlmsg_seq = sequence;
  message.Request.sdiag_family = family == 4 ? AF_INET : AF_INET6;
  message.Request.sdiag_protocol = protocol == TSocketProtocol::Tcp ? IPPROTO_TCP : IPPROTO_UDP;
  message.Request.idiag_states = ~0u;  // every state, request sockets and TIME_WAIT included

  // A zeroed netlink address (nl_pid 0) addresses the kernel.
  sockaddr_nl kernel;
  std::memset(&kernel, 0, sizeof kernel);
  kernel.nl_family = AF_NETLINK;
  ssize_t sent;
  // Retries only while the call is interrupted by a signal; any other failure is reported.
  do {
    sent = ::sendto(fd.Fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
                    sizeof kernel);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) {
    error = ErrnoText("sock_diag", errno);
    return false;
  }

  // Aligned for the kernel's sake; the parser does not rely on it.
  alignas(nlmsghdr) static thread_local uint8_t buffer[64 * 1024];
  for (;;) {
    ssize_t got = ::recv(fd.Fd, buffer, sizeof buffer, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      error = ErrnoText("sock_diag", errno);
      return false;
    }
    // The socket was closed before NLMSG_DONE arrived, so the list is incomplete.
    if (got == 0) {
      error = "sock_diag: the kernel ended the dump early";
      return false;
    }
    // The parser sets code only when it returns Error.
    int code = 0;
    switch (ParseSockDiagBuffer(std::span(buffer, static_cast<size_t>(got)), sequence, protocol,
                                out, code)) {
      case TDiagParse::Done:
        return true;
      case TDiagParse::Error:
        error = ErrnoText("sock_diag", code);
        return false;
      // The dump continues in the next datagram, so receive again.
      case TDiagParse::More:
        break;
    }
  }
}

namespace {

// Returns -1 for any character that is not a hex digit, and the callers reject the field.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A hexadecimal number of at most 16 digits filling the whole field.
bool ParseHex(std::string_view text, uint64_t& value) {
  // Allowing at most 16 digits keeps value << 4 from dropping bits.
  if (text.empty() || text.size() > 16) return false;
  value = 0;
  for (char c : text) {
    int d = HexDigit(c);
    if (d < 0) return false;
    // For example, "0277" accumulates 0x2, 0x27 and 0x277, which is 631.
    value = value << 4 | static_cast<uint64_t>(d);
  }
  return true;
}

bool ParseDecimal(std::string_view text, uint64_t& value) {
  // Twenty digits is the most a uint64_t can hold. A step whose result does not divide back to the
  // previous value is treated as overflow and rejected.
  if (text.empty() || text.size() > 20) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    uint64_t next = value * 10 + static_cast<uint64_t>(c - '0');
    if (next / 10 != value) return false;
    value = next;
  }
  return true;
}

// "0100007F:0277": the kernel prints each 32-bit word of the address as the number it holds in
// memory, so the word's bytes in host order are the address bytes in network order.
bool ParseEndpoint(std::string_view text, int family, TIPAddr& address, uint16_t& port) {
  // The colon must sit exactly after 8 hex digits for IPv4 or 32 for IPv6 (four words); at any
  // other position the endpoint is rejected.
  const size_t colon = text.find(':');
  const size_t digits = family == 4 ? 8 : 32;
  if (colon != digits) return false;
  uint8_t bytes[16];
  for (size_t word = 0; word < digits / 8; ++word) {
    uint64_t value;
    if (!ParseHex(text.substr(word * 8, 8), value)) return false;
    const uint32_t stored = static_cast<uint32_t>(value);
    std::memcpy(bytes + word * 4, &stored, 4);
  }
  uint64_t p;
  // The port field is hex of any width up to 16 digits, but a value above 0xFFFF rejects the
  // endpoint.
  if (!ParseHex(text.substr(colon + 1), p) || p > 0xFFFF) return false;
  address = family == 4 ? TIPAddr::FromV4(bytes) : TIPAddr::FromV6(bytes);
  port = static_cast<uint16_t>(p);
  return true;
}

// The fields of a line separated by blanks.
std::vector<std::string_view> Fields(std::string_view line) {
  // Runs of spaces or tabs count as one separator, and leading or trailing blanks produce no empty
  // fields.
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

}  // namespace

void ParseProcNetTable(std::string_view text, TSocketProtocol protocol, int family,
                       std::vector<TSocketEntry>& out) {
  bool header = true;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a newline is still parsed, because npos takes the whole remainder.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (header) {
      header = false;
      continue;
    }
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode
    std::vector<std::string_view> f = Fields(line);
    // A row needs at least 10 fields and a slot number ending in ':' such as "0:"; blank or
    // malformed lines are skipped.
    if (f.size() < 10 || f[0].empty() || f[0].back() != ':') continue;
    TSocketEntry entry;
    entry.Protocol = protocol;
    entry.Family = family;
    uint64_t state, uid, inode;
    // The state is hex ("0A" is 10), while uid and inode are decimal. Any field that fails drops
    // the whole line and never the table.
    if (!ParseEndpoint(f[1], family, entry.LocalAddress, entry.LocalPort) ||
        !ParseEndpoint(f[2], family, entry.RemoteAddress, entry.RemotePort) ||
        !ParseHex(f[3], state) || !ParseDecimal(f[7], uid) || !ParseDecimal(f[9], inode))
      continue;
    entry.State = state <= static_cast<uint8_t>(TSocketState::NewSynRecv)
                      ? static_cast<TSocketState>(state)
                      : TSocketState::Unknown;
    // Narrowed to the 32 bits the entry holds.
    entry.Uid = static_cast<uint32_t>(uid);
    entry.Inode = inode;
    out.push_back(std::move(entry));
  }
}

bool ReadProcNetSockets(TSocketProtocol protocol, int family, std::vector<TSocketEntry>& out,
                        std::string& error, const std::string& procRoot) {
  // With procRoot "/proc", UDP and family 6 this gives "/proc/net/udp6".
  std::string path = procRoot + "/net/" + (protocol == TSocketProtocol::Tcp ? "tcp" : "udp") +
                     (family == 6 ? "6" : "");
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // When the stream failed with errno still zero, ENOENT is reported so the message always
    // carries a reason.
    error = ErrnoText(path.c_str(), errno ? errno : ENOENT);
    return false;
  }
  std::ostringstream text;
  // The whole file is read first, so the parser sees complete lines.
  text << in.rdbuf();
  ParseProcNetTable(text.str(), protocol, family, out);
  return true;
}

}  // namespace tw
