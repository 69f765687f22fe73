// The sample user programs that the filter editor offers under "Examples" ("ARP", "ICMP",
// "SMTP"), line by line; lines are joined with CR LF as the editor holds them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tw {

// Name and the lines are views of string literals, so they stay valid for the whole run.
struct TFilterSample {
  std::string_view Name;
  std::vector<std::string_view> Lines;
};

// The list is built on the first call and shared afterwards. In each program, the second and third
// operands of jeq and jset are the targets when the test holds and when it fails, and 0 means the
// next line, as the inline comments show. "ret -1" accepts the packet and "ret 0" rejects it. The
// SMTP program rejects fragments before reading ports, then looks for port 25 as either the source
// or the destination. The ports lie at X+14 and X+16 because the IP header of length X follows the
// 14-byte Ethernet header.
inline const std::vector<TFilterSample>& FilterSamples() {
  static const std::vector<TFilterSample> samples = {
      {"ARP",
       {"#define ETHERTYPE_ARP 0x806",
        "ld   P[12:2] // A = WORD offset 12 (protocol in the Ethernet header)",
        "jeq  ETHERTYPE_ARP, 0, Exit // If A <> 0x806 (ARP), exit",
        "ret  -1 // It is an ARP packet, exit and return TRUE",
        "Exit:", "ret  0  // It is not an ARP packet, exit and return FALSE"}},
      {"ICMP",
       {"#define IP_PROTO 0x800", "#define IPPROTO_ICMP 0x1",
        "ld  P[12:2] // A = WORD offset 12 (protocol in the Ethernet header)",
        "jeq IP_PROTO, 0, Exit // If A <> 0x800 (IP), exit",
        "ld  P[23]   // A = BYTE offset 23 (protocol in the IP header)",
        "jeq IPPROTO_ICMP, 0, Exit // If A <> 1 (ICMP), exit",
        "ret -1      // It is an ICMP packet, exit and return TRUE",
        "Exit:", "ret 0       // It is not an ICMP packet, exit and return FALSE"}},
      {"SMTP",
       {"#define IP_PROTO 0x800", "#define TCP_PROTO 6", "#define SMTP_PORT 25",
        "ld   P[12:2]            // A = WORD offset 12 (protocol in the Ethernet header)",
        "jeq  IP_PROTO, 0, Exit  // If A <> 0x800 (IP), exit",
        "ld   P[23]              // A = BYTE offset 23 (protocol in the IP header)",
        "jeq  TCP_PROTO, 0, Exit // If A <> 6 (TCP), exit",
        "ld   P[20:2]            // A = WORD offset 20 (IP flags)",
        "jset 0x1FFF, Exit, 0    // A & 0x1FFF - reject fragmented packets",
        "ldxm P[14]              // X = length of the IP header = 4*(P[14] & 0x0F)",
        "ld   P[X+14:2]          // A = Source port",
        "jeq  SMTP_PORT, SMTP, 0 // If A = SMTP_PORT (25), OK",
        "ld   P[X+16:2]          // A = Destination port",
        "jeq  SMTP_PORT, 0, Exit // If A <> SMTP_PORT (25), then it is not an SMTP packet",
        "SMTP:", "ret  -1                 // It is SMTP packet, exit and return TRUE",
        "Exit:", "ret  0                  // It is not an SMTP packet, exit and return FALSE"}},
  };
  return samples;
}

// A sample's text, lines joined with CR LF.
inline std::string FilterSampleText(const TFilterSample& sample) {
  std::string text;
  for (size_t i = 0; i < sample.Lines.size(); ++i) {
    // The separator goes only between lines: no CR LF is added after the last line, and an empty
    // sample gives an empty text.
    if (i) text += "\r\n";
    text += sample.Lines[i];
  }
  return text;
}

}  // namespace tw
