// Helpers of the decoder tests: a frame's decode tree as text with icons and ranges, and a
// check that given lines appear in it in order.
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include <string>
#include <vector>

#include "core/decoders/decoders.h"
#include "tests/common/test_support.h"

namespace tw::test {

// One line per node: two blanks per level, the caption, then "  #icon" and " offset:length"
// when the node has a range.
inline std::string Dump(const TDecodeTree& tree) {
  std::string out;
  tree.ForEach([&](const TDecodeNode& node) {
    out.append(2 * static_cast<size_t>(node.Level()), ' ');
    out += node.Caption();
    out += "  #";
    out += std::to_string(node.ImageIndex());
    if (node.HasRange()) {
      out += ' ';
      out += std::to_string(node.RangeOffset());
      out += ':';
      out += std::to_string(node.RangeLength());
    }
    out += '\n';
  });
  return out;
}

inline std::string DecodeHex(const std::string& hex) {
  std::vector<uint8_t> bytes = Hex(hex);
  TDecodeTree tree;
  DecodeFrame(tree, bytes.data(), static_cast<uint16_t>(bytes.size()));
  return Dump(tree);
}

// The lines of the decoded tree from the first line that holds `header` to the end (all of it
// when no line does).
inline std::string DecodeHexFrom(const std::string& hex, const std::string& header) {
  const std::string dump = DecodeHex(hex);
  const size_t at = dump.find(header);
  return at == std::string::npos ? dump : dump.substr(at);
}

// Lines joined, each with its line end: the expected text of a dump.
inline std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

// True when every expected line is a whole line of `dump`, in the given order.
inline ::testing::AssertionResult HasLines(const std::string& dump,
                                           const std::vector<std::string>& expected) {
  size_t pos = 0;
  for (const std::string& line : expected) {
    size_t at = std::string::npos;
    for (size_t p = pos; (p = dump.find(line, p)) != std::string::npos; ++p) {
      bool start = p == 0 || dump[p - 1] == '\n';
      bool end = p + line.size() == dump.size() || dump[p + line.size()] == '\n';
      if (start && end) {
        at = p;
        break;
      }
    }
    if (at == std::string::npos)
      return ::testing::AssertionFailure() << "missing (or out of order): \"" << line << "\"\nin:\n"
                                           << dump;
    pos = at + line.size();
  }
  return ::testing::AssertionSuccess();
}

// Calls fn(bytes, n) for every prefix of a frame placed right before an inaccessible page, in
// read-only memory: a write into the frame or a read past its end crashes the test.
template <class Fn>
void ForEachPrefixGuarded(const std::vector<uint8_t>& frame, Fn&& fn) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t readable = (frame.size() + page - 1) / page * page + page;
  void* map =
      mmap(nullptr, readable + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  uint8_t* base = static_cast<uint8_t*>(map);
  uint8_t* end = base + readable;
  std::memcpy(end - frame.size(), frame.data(), frame.size());
  ASSERT_EQ(mprotect(base, readable, PROT_READ), 0);
  ASSERT_EQ(mprotect(end, page, PROT_NONE), 0);
  for (size_t n = 0; n <= frame.size(); ++n) fn(static_cast<const uint8_t*>(end - n), n);
  munmap(map, readable + page);
}

// Decodes every prefix of a frame against a guard page (ForEachPrefixGuarded).
inline void DecodeAllPrefixesGuarded(const std::vector<uint8_t>& frame) {
  TDecodeTree tree;
  ForEachPrefixGuarded(frame, [&](const uint8_t* bytes, size_t n) {
    DecodeFrame(tree, bytes, static_cast<uint16_t>(n));
    // Every range lies inside the frame.
    tree.ForEach([&](const TDecodeNode& node) {
      if (node.HasRange()) {
        EXPECT_LE(size_t(node.RangeOffset()) + node.RangeLength(), n) << node.Caption();
      }
    });
  });
}

struct TDecodeCase {
  const char* Name;
  const char* Hex;
  std::vector<std::string> Lines;  // expected lines, in order
  bool Whole = false;              // the lines are the whole tree
};

inline void RunDecodeCases(const std::vector<TDecodeCase>& cases) {
  for (const TDecodeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string dump = DecodeHex(c.Hex);
    DecodeAllPrefixesGuarded(Hex(c.Hex));
    if (c.Whole) {
      std::string expected;
      for (const std::string& line : c.Lines) expected += line + "\n";
      EXPECT_EQ(dump, expected);
    } else {
      EXPECT_TRUE(HasLines(dump, c.Lines));
    }
  }
}

}  // namespace tw::test
