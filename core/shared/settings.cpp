/*
 * Defines the packet list's column captions and default widths, builds the default column set from
 * them, keeps one process-wide settings object, and clamps and labels the memory-buffer size.
 */
#include "core/shared/settings.h"

#include "core/shared/formatting.h"

namespace tw {

const std::array<const char*, kPacketListColumnCount> kPacketListColumnCaptions = {
    "N",        "Time",      "MAC Source",     "MAC Destination", "Frame",
    "Protocol", "IP Source", "IP Destination", "Port Source",     "Port Destination",
    "SEQ",      "ACK",       "Size",           "Payload"};

const std::array<int, kPacketListColumnCount> kPacketListDefaultWidths = {
    60, 90, 120, 120, 70, 110, 110, 110, 85, 105, 92, 92, 50, 220};

std::array<TColumnSetting, kPacketListColumnCount> TSettings::DefaultColumns() {
  std::array<TColumnSetting, kPacketListColumnCount> columns;
  for (int i = 0; i < kPacketListColumnCount; ++i) {
    // Every column except the payload column starts shown.
    columns[i].State = i != colPayload;
    columns[i].Width = kPacketListDefaultWidths[i];
  }
  return columns;
}

TSettings& Settings() {
  static TSettings settings;
  return settings;
}

int RoundMemAllocated(int frames) {
  // The value is clamped to 1000..600000 and then truncated to whole thousands: 500 gives 1000,
  // 2500 gives 2000, and 700000 gives 600000.
  if (frames < 1000) frames = 1000;
  if (frames > 600000) frames = 600000;
  return frames / 1000 * 1000;
}

std::string MemoryBufferLabel(int frames) {
  // The count is widened to 64 bits before it is multiplied by 1514, so a large count cannot
  // overflow int.
  return Format("Memory buffer (%u pkts, %s)", static_cast<unsigned>(frames),
                FormatByteSize(static_cast<int64_t>(frames) * 1514).c_str());
}

}  // namespace tw
