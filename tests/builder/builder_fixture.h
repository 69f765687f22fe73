// Helpers of the packet builder tests: checksum verdicts as the decoders give them, frames of
// capture files read through libpcap, and pcap files for tshark.
#pragma once

#include <gtest/gtest.h>
#include <pcap/pcap.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/decoders/decoders.h"
#include "tests/common/test_support.h"

namespace tw::test {

// The checksum nodes of a frame's decode tree ("Checksum: 0x1234 (Correct)" and the like), in
// tree order, as "Header: verdict" (the header node's caption, then what is in parentheses).
inline std::vector<std::string> ChecksumVerdicts(const std::vector<uint8_t>& frame) {
  TDecodeTree tree;
  DecodeFrame(tree, frame.data(), static_cast<uint16_t>(frame.size()));
  std::vector<std::string> verdicts;
  tree.ForEach([&](const TDecodeNode& node) {
    const std::string& caption = node.Caption();
    if (caption.rfind("Checksum: ", 0) != 0 && caption.rfind("Header checksum: ", 0) != 0) return;
    const size_t open = caption.find('(');
    const std::string verdict =
        open == std::string::npos ? caption : caption.substr(open + 1, caption.size() - open - 2);
    const TDecodeNode* header = node.Parent();
    verdicts.push_back((header ? header->Caption() : std::string("?")) + ": " + verdict);
  });
  return verdicts;
}

// The Ethernet frames of a capture file (other link types give none).
inline std::vector<std::vector<uint8_t>> EthernetFrames(const std::filesystem::path& file) {
  std::vector<std::vector<uint8_t>> frames;
  char error[PCAP_ERRBUF_SIZE];
  pcap_t* p = pcap_open_offline(file.c_str(), error);
  if (!p) return frames;
  if (pcap_datalink(p) == DLT_EN10MB) {
    pcap_pkthdr* header;
    const u_char* data;
    while (pcap_next_ex(p, &header, &data) == 1)
      if (header->caplen == header->len && header->caplen <= 65535)
        frames.emplace_back(data, data + header->caplen);
  }
  pcap_close(p);
  return frames;
}

// Writes an Ethernet pcap file (microsecond, little-endian).
inline void WriteEthernetPcap(const std::filesystem::path& path,
                              const std::vector<std::vector<uint8_t>>& frames) {
  std::ofstream out(path, std::ios::binary);
  auto put32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto put16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  put32(0xA1B2C3D4);
  put16(2);
  put16(4);
  put32(0);
  put32(0);
  put32(65535);
  put32(1);
  for (size_t i = 0; i < frames.size(); ++i) {
    put32(static_cast<uint32_t>(1700000000 + i));
    put32(0);
    put32(static_cast<uint32_t>(frames[i].size()));
    put32(static_cast<uint32_t>(frames[i].size()));
    out.write(reinterpret_cast<const char*>(frames[i].data()),
              static_cast<std::streamsize>(frames[i].size()));
  }
}

}  // namespace tw::test
