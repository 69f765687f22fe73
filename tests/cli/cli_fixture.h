// Helpers of the tarnwick-cli tests: small pcap files written from frames, and running the
// program.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/common/test_support.h"

namespace tw::test {

// Writes a little-endian microsecond pcap file with the given link type; frame i has the time
// 1700000000 + i seconds and i microseconds.
inline void WritePcap(const std::string& path, const std::vector<std::vector<uint8_t>>& frames,
                      uint32_t linkType = 1) {
  std::ofstream out(path, std::ios::binary);
  auto put32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto put16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  put32(0xA1B2C3D4);
  put16(2);
  put16(4);
  put32(0);
  put32(0);
  put32(65535);
  put32(linkType);
  for (size_t i = 0; i < frames.size(); ++i) {
    put32(static_cast<uint32_t>(1700000000 + i));
    put32(static_cast<uint32_t>(i % 1000000));
    put32(static_cast<uint32_t>(frames[i].size()));
    put32(static_cast<uint32_t>(frames[i].size()));
    out.write(reinterpret_cast<const char*>(frames[i].data()),
              static_cast<std::streamsize>(frames[i].size()));
  }
}

// Runs tarnwick-cli with the arguments (a shell word list); standard error goes to `errors`.
inline std::string RunCli(const std::string& arguments, int* status = nullptr,
                          std::string* errors = nullptr) {
  static int counter = 0;
  std::string errFile =
      "/tmp/tw_cli_test_" + std::to_string(getpid()) + "_" + std::to_string(++counter) + ".err";
  std::string out =
      RunCommand(std::string(TW_CLI_PATH) + " " + arguments + " 2>" + errFile, status);
  if (errors) {
    std::ifstream in(errFile);
    errors->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::remove(errFile.c_str());
  return out;
}

inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t p; (p = text.find('\n', start)) != std::string::npos; start = p + 1)
    lines.push_back(text.substr(start, p - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

inline std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> cells;
  size_t start = 0;
  for (size_t p; (p = line.find('\t', start)) != std::string::npos; start = p + 1)
    cells.push_back(line.substr(start, p - start));
  cells.push_back(line.substr(start));
  return cells;
}

}  // namespace tw::test
