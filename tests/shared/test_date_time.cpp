/*
 * Tests local-time conversion, date encoding and format patterns, then IP and hardware address
 * ordering and text, and settings defaults. Before each DateTime test the fixture sets TZ and
 * calls tzset, so every conversion uses one zone with summer time. The address and settings tests
 * do not depend on it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "core/shared/date_time.h"
#include "core/shared/ip_util.h"
#include "core/shared/settings.h"

using namespace tw;

// ctest runs with TZ=Europe/Berlin: UTC+1 in winter, UTC+2 in summer.
class DateTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // tzset must follow setenv so later local-time conversions use the new zone.
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
  }
};

TEST_F(DateTimeTest, UnixToLocalDateTimeAndBack) {
  // 2024-01-15 12:00:00 UTC is 13:00 in Berlin.
  TDateTime winter = DateTimeFromUnix(1705320000, 250000000);
  TDateTimeParts p = DecodeDateTime(winter);
  EXPECT_EQ(p.Year, 2024);
  EXPECT_EQ(p.Month, 1);
  EXPECT_EQ(p.Day, 15);
  EXPECT_EQ(p.Hour, 13);
  // The 250000000 nanoseconds come back as 250 milliseconds.
  EXPECT_EQ(p.Millisecond, 250);
  // 2024-07-15 12:00:00 UTC is 14:00 in Berlin.
  EXPECT_EQ(DecodeDateTime(DateTimeFromUnix(1721044800)).Hour, 14);

  int64_t sec;
  uint32_t nsec;
  // Converting back undoes the local offset, giving the same seconds and nanoseconds through the
  // out-parameters.
  UnixFromDateTime(winter, sec, nsec);
  EXPECT_EQ(sec, 1705320000);
  EXPECT_EQ(nsec, 250000000u);
  UnixFromDateTime(DateTimeFromUnix(1721044800, 999999000), sec, nsec);
  EXPECT_EQ(sec, 1721044800);
  // 999999000 ns comes back only if the stored value keeps microsecond precision.
  EXPECT_EQ(nsec, 999999000u) << "microseconds survive the round trip";
}

TEST_F(DateTimeTest, EncodeDecodeAndEpoch) {
  EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 30), 0.0);
  EXPECT_DOUBLE_EQ(EncodeDateTime(1970, 1, 1), kUnixEpochDateTime);
  TDateTime t = EncodeDateTime(2026, 12, 13, 23, 59, 59, 999);
  TDateTimeParts p = DecodeDateTime(t);
  EXPECT_EQ(p.Year, 2026);
  EXPECT_EQ(p.Day, 13);
  EXPECT_EQ(p.Second, 59);
  EXPECT_EQ(p.Millisecond, 999);
  // DayOfWeek counts Sunday as 0.
  EXPECT_EQ(p.DayOfWeek, 0) << "2026-12-13 is a Sunday";
}

TEST_F(DateTimeTest, FormatPatterns) {
  TDateTime t = EncodeDateTime(2026, 3, 5, 7, 8, 9, 42);
  // hh, nn and ss are two-digit, zzz three-digit milliseconds, ddddd a dashed year-month-day, mmm
  // the month abbreviation, single letters unpadded, and quoted text is copied.
  EXPECT_EQ(FormatDateTime("hh:nn:ss.zzz", t), "07:08:09.042");
  EXPECT_EQ(FormatDateTime("ddddd hh:nn:ss.zzz", t), "2026-03-05 07:08:09.042");
  EXPECT_EQ(FormatDateTime("mmm-dd-yyyy-hh-nn-ss", t), "Mar-05-2026-07-08-09");
  EXPECT_EQ(FormatDateTime("d/m/yy 'at' h", t), "5/3/26 at 7");
}

TEST(IpUtil, AddressOrderingEmptinessAndText) {
  TIPAddr zero;
  EXPECT_TRUE(zero.IsEmpty());
  EXPECT_EQ(zero.Text(), "0.0.0.0");
  TIPAddr a, b, v6;
  ASSERT_TRUE(TIPAddr::Parse("10.0.0.2", a));
  ASSERT_TRUE(TIPAddr::Parse("9.255.255.255", b));
  ASSERT_TRUE(TIPAddr::Parse("::1", v6));
  EXPECT_LT(b, a) << "numeric, not textual";
  EXPECT_LT(a, v6) << "IPv4 before IPv6";
  EXPECT_EQ(v6.Text(), "::1");
  EXPECT_FALSE(v6.IsEmpty());
  TIPAddr v6zero;
  ASSERT_TRUE(TIPAddr::Parse("::", v6zero));
  EXPECT_TRUE(v6zero.IsEmpty());
  EXPECT_NE(v6zero, zero) << "different versions are different addresses";
  EXPECT_FALSE(TIPAddr::Parse("1.2.3", a));
  EXPECT_EQ(a.V4HostOrder(), 0x0A000002u);

  const uint8_t m1[6] = {0, 1, 2, 3, 4, 5}, m2[6] = {0, 1, 2, 3, 4, 6};
  // Ordering compares the six bytes in turn; Text joins them with dashes and HexText with no
  // separator.
  EXPECT_LT(THWAddr::Create(m1), THWAddr::Create(m2));
  EXPECT_EQ(THWAddr::Create(m1).Text(), "00-01-02-03-04-05");
  EXPECT_EQ(THWAddr::Create(m2).HexText(), "000102030406");
}

TEST(Settings, DefaultsAndSlider) {
  TSettings s;
  EXPECT_EQ(s.MemAllocated, 1000);
  EXPECT_EQ(s.Width, 695);
  EXPECT_EQ(s.Height, 480);
  EXPECT_EQ(s.KeepFiles, 100);
  EXPECT_TRUE(s.FilterWarning);
  EXPECT_TRUE(s.AcceptBadIPcs);
  EXPECT_EQ(s.ClientDataColor, 0xFF0000u);
  EXPECT_EQ(s.ServerDataColor, 0x8000u);
  EXPECT_EQ(s.Font.Size, 10);
  EXPECT_EQ(s.HexFont.Size, 9);
  EXPECT_FALSE(s.Columns[colPayload].State);
  EXPECT_TRUE(s.Columns[colN].State);
  // 613 equals (1920 - 695) / 2 = 612.5 rounded up.
  EXPECT_EQ(TSettings::DefaultLeft(1920), 613);
  // Rounds to a multiple of 1000 held within 1000 to 600000: 12345 gives 12000, 5 gives 1000 and
  // 700000 gives 600000.
  EXPECT_EQ(RoundMemAllocated(12345), 12000);
  EXPECT_EQ(RoundMemAllocated(5), 1000);
  EXPECT_EQ(RoundMemAllocated(700000), 600000);
  EXPECT_EQ(MemoryBufferLabel(12000), "Memory buffer (12000 pkts, 17.33 MB)");
}
