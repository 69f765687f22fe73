/*
 * Table-driven checks of the text helpers: byte sizes and durations as text, hex dumps, hex and
 * UTF-16 conversions, byte searches, padding, and the texts and exceptions for SDK and BPF result
 * codes. Each case pairs an input with its exact expected text, so any change in spacing, case or
 * rounding fails.
 */
#include <gtest/gtest.h>

#include "core/shared/errors.h"
#include "core/shared/formatting.h"
#include "core/shared/sdk_result.h"
#include "tests/common/test_support.h"

using namespace tw;

// Units change at each power of 1024, and one byte under a boundary stays in the smaller unit:
// 1048575 / 1024 = 1023.999 is shown as "1024.00 KB". The last case is 12000 * 1514 = 18168000
// bytes, / 1048576 = 17.326, shown as "17.33 MB".
TEST(Formatting, ByteSizeThresholds) {
  struct {
    int64_t n;
    const char* text;
  } cases[] = {{-5, "-5 B"},
               {0, "0 B"},
               {1023, "1023 B"},
               {1024, "1.00 KB"},
               {1048575, "1024.00 KB"},
               {1048576, "1.00 MB"},
               {1073741823, "1024.00 MB"},
               {1073741824, "1.00 GB"},
               {12000LL * 1514, "17.33 MB"}};
  for (auto& c : cases) EXPECT_EQ(FormatByteSize(c.n), c.text) << c.n;
}

// Parts that are zero are left out. 90061 = 86400 + 3600 + 60 + 1, and 3601 has no minutes, so
// none are shown.
TEST(Formatting, Duration) {
  struct {
    uint32_t s;
    const char* text;
  } cases[] = {{0, "0 secs"},         {59, "59 secs"},   {60, "1 min"},
               {3600, "1 hrs"},       {86400, "1 days"}, {90061, "1 days 1 hrs 1 min 1 secs"},
               {3601, "1 hrs 1 secs"}};
  for (auto& c : cases) EXPECT_EQ(FormatDuration(c.s), c.text) << c.s;
}

// Nineteen bytes per line, ending in CRLF, with a four-digit hex offset. A short last line is
// padded with three blanks per missing byte so its text column lines up. Twenty bytes give a full
// line and a second line at offset 0x13 = 19 with 18 blank cells.
TEST(Formatting, HexDumpLinesAndCells) {
  EXPECT_EQ(HexDumpText({}), "");
  TBytes bytes(20);
  // Bytes 1 to 18 become 0x31 to 0x42, and byte 19 is 'A'.
  for (int i = 0; i < 20; ++i) bytes[i] = static_cast<uint8_t>(i == 19 ? 'A' : i + 0x30);
  bytes[0] = 0x01;  // control byte shows as '.'
  std::string dump = HexDumpText(bytes);
  std::string first =
      "0000: 01 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F 40 41 42 .123456789:;<=>?@AB\r\n";
  std::string second = "0013: 41 " + std::string(18 * 3, ' ') + "A\r\n";
  EXPECT_EQ(dump, first + second);
}

TEST(Formatting, HexDumpOffsetsGrowPastFourDigits) {
  TBytes bytes(0x10000 + 40, 0x41);
  std::string dump = HexDumpText(bytes);
  // Lines start at multiples of 19: 65550 = 0x1000E is the first past 0xFFFF.
  EXPECT_NE(dump.find("\r\nFFFB: "), std::string::npos);
  EXPECT_NE(dump.find("\r\n1000E: "), std::string::npos) << "offsets grow past four digits";
}

TEST(Formatting, HexConversions) {
  TBytes b;
  // Either case is accepted on input, and upper case is given on output.
  EXPECT_TRUE(HexToBytes("00aBff", b));
  EXPECT_EQ(b, (TBytes{0x00, 0xAB, 0xFF}));
  EXPECT_TRUE(HexToBytes("414", b)) << "an odd last digit is ignored";
  EXPECT_EQ(b, (TBytes{0x41}));
  EXPECT_FALSE(HexToBytes("4G", b));
  EXPECT_EQ(BytesToHex(TBytes{0x0a, 0xbc, 0xde}), "0ABCDE");
  // The second argument limits the output to the first two bytes.
  EXPECT_EQ(BytesToHex(TBytes{0x0a, 0xbc, 0xde}, 2), "0ABC");
  EXPECT_TRUE(IsHexText("a0B1"));
  // The text must be non-empty, have an even length and hold only hex digits.
  EXPECT_FALSE(IsHexText(""));
  EXPECT_FALSE(IsHexText("abc"));
  EXPECT_FALSE(IsHexText("zz"));
}

TEST(Formatting, TextToHexIsUtf16LittleEndian) {
  // Each character becomes two bytes, low byte first, so 'A' gives 41 00.
  EXPECT_EQ(TextToHex("AB"), "41004200");
  EXPECT_EQ(TextToHex("é"), "E900");
  EXPECT_EQ(HexToText("41004200"), "AB");
  EXPECT_EQ(HexToText(TextToHex("Grüße / 試験")), "Grüße / 試験");
  // Text that is not hex gives an empty string.
  EXPECT_EQ(HexToText("4X00"), "");
}

TEST(Formatting, FindHexInBytes) {
  TBytes data = {0x01, 0x02, 0x03, 0x01, 0x02};
  size_t pos, len;
  // Positions are 1-based. The match at index 0 is reported as 1; starting at 2 finds the one at
  // index 3, reported as 4. A failed search resets pos to 0.
  EXPECT_TRUE(FindHexInBytes(data, "0102", 0, pos, len));
  EXPECT_EQ(pos, 1u);
  EXPECT_EQ(len, 2u);
  EXPECT_TRUE(FindHexInBytes(data, "0102", 2, pos, len)) << "start is 1-based";
  EXPECT_EQ(pos, 4u);
  EXPECT_FALSE(FindHexInBytes(data, "0102", 5, pos, len));
  EXPECT_EQ(pos, 0u);
  EXPECT_FALSE(FindHexInBytes(data, "0909", 0, pos, len));
  EXPECT_FALSE(FindHexInBytes(data, "", 0, pos, len));
}

TEST(Formatting, FindTextInBytes) {
  std::string s = "xxGET /a\xE9\x00";
  TBytes ansi(s.begin(), s.end());
  size_t pos, len;
  // The third argument asks for a case-sensitive match, the fourth for two-byte characters. "GET"
  // starts at index 2, reported as 3. In "/AÉ" the 'É' is matched against the single byte after
  // "/a", at index 6, reported as 7.
  EXPECT_TRUE(FindTextInBytes(ansi, "GET", true, false, pos, len));
  EXPECT_EQ(pos, 3u);
  EXPECT_EQ(len, 3u);
  EXPECT_FALSE(FindTextInBytes(ansi, "get", true, false, pos, len));
  EXPECT_TRUE(FindTextInBytes(ansi, "get", false, false, pos, len));
  EXPECT_EQ(pos, 3u);
  EXPECT_TRUE(FindTextInBytes(ansi, "/AÉ", false, false, pos, len)) << "Windows-1252 upper case";
  EXPECT_EQ(pos, 7u);

  TBytes wide = {'z', 'H', 0, 'i', 0};
  // Each character is followed by a zero byte. The match starts at index 1, reported as 2, and is
  // 4 bytes long.
  EXPECT_TRUE(FindTextInBytes(wide, "hI", false, true, pos, len));
  EXPECT_EQ(pos, 2u);
  EXPECT_EQ(len, 4u);
  EXPECT_FALSE(FindTextInBytes(wide, "hI", true, true, pos, len));
}

TEST(Formatting, PadRight) {
  EXPECT_EQ(PadRight("ab", 5), "ab   ");
  EXPECT_EQ(PadRight("abcdef", 5), "abcdef");
  // "é" is two UTF-8 bytes but one character, so two blanks are added.
  EXPECT_EQ(PadRight("é", 3), "é  ") << "counts characters, not bytes";
}

// Known codes map to fixed texts. An unknown code is shown in hex (400 = 0x190) and kept in
// Code(). An extra reason is appended in parentheses.
TEST(SdkResult, TextsAndErrors) {
  EXPECT_NO_THROW(CheckSdkResult(0));
  EXPECT_EQ(SdkResultText(9), "Internal error: Cannot open the adapter");
  EXPECT_EQ(SdkResultText(311), "Event handler is not set");
  try {
    CheckSdkResult(400);
    FAIL();
  } catch (const TSdkError& e) {
    EXPECT_STREQ(e.what(), "Unknown internal error (0x190)");
    EXPECT_EQ(e.Code(), 400);
  }
  try {
    CheckSdkResult(9, "Operation not permitted");
    FAIL();
  } catch (const TError& e) {
    EXPECT_STREQ(e.what(), "Internal error: Cannot open the adapter (Operation not permitted)");
  }
}

TEST(SdkResult, BpfErrorTexts) {
  // Different codes can share a text. Unknown codes are shown in hex.
  EXPECT_EQ(BpfErrorText(102), "Wrong index of memory cell");
  EXPECT_EQ(BpfErrorText(208), "Wrong index of memory cell");
  EXPECT_EQ(BpfErrorText(106), "No progamm defined");
  EXPECT_EQ(BpfErrorText(214), "Label points back or does not exist");
  EXPECT_EQ(BpfErrorText(0x3FF), "Unknown error (0x3FF)");
}
