/*
 * Opens a capture with libpcap, maps its link type to the TMediumType the flow code reads, and
 * copies each record's captured bytes into Frames. A link type outside the switch closes the
 * handle and gives nothing.
 */
#include "tests/flows/pcap_frames.h"

#include <pcap/pcap.h>

namespace tw::test {

std::optional<TPcapFrames> ReadPcapFrames(const std::filesystem::path& path) {
  char err[PCAP_ERRBUF_SIZE];
  pcap_t* p = pcap_open_offline(path.c_str(), err);
  if (!p) return std::nullopt;
  TPcapFrames out;
  switch (pcap_datalink(p)) {
    case DLT_EN10MB:
      out.Medium = TMediumType::Ethernet;
      break;
    case DLT_RAW:
    case 228:  // IPv4
    case 229:  // IPv6
      out.Medium = TMediumType::RawIP;
      break;
    case DLT_LINUX_SLL:
      out.Medium = TMediumType::LinuxCooked;
      break;
    case 276:
      out.Medium = TMediumType::LinuxCooked2;
      break;
    case DLT_NULL:
    case DLT_LOOP:
      out.Medium = TMediumType::Null;
      break;
    default:
      pcap_close(p);
      return std::nullopt;
  }
  pcap_pkthdr* h;
  const u_char* data;
  int rc;
  while ((rc = pcap_next_ex(p, &h, &data)) == 1) out.Frames.emplace_back(data, data + h->caplen);
  // Only caplen bytes of each record are kept. A read error ends the loop, and its libpcap text
  // goes to Error while the frames read before it stay.
  if (rc == PCAP_ERROR) out.Error = pcap_geterr(p);
  pcap_close(p);
  return out;
}

}  // namespace tw::test
