// Reads a capture file's frames with libpcap for the corpus tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/flows/tcp_frame.h"

namespace tw::test {

struct TPcapFrames {
  TMediumType Medium = TMediumType::Ethernet;
  std::vector<std::vector<uint8_t>> Frames;
  std::string Error;  // libpcap gave up before the end of the file
};

// The frames of a libpcap or pcapng file whose link type the session manager reads; nothing
// when libpcap cannot open the file or its link type is another.
std::optional<TPcapFrames> ReadPcapFrames(const std::filesystem::path& path);

}  // namespace tw::test
