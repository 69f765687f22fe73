// The user's settings as plain values with their defaults. Storage (QSettings) and the Options
// dialog live in the GUI; the engine reads these values.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "core/shared/ip_util.h"

namespace tw {

// The packet list's fourteen columns, in order.
constexpr int kPacketListColumnCount = 14;
extern const std::array<const char*, kPacketListColumnCount> kPacketListColumnCaptions;
extern const std::array<int, kPacketListColumnCount> kPacketListDefaultWidths;
enum TPacketListColumn : int {
  colN = 0,
  colTime,
  colMacSource,
  colMacDestination,
  colFrame,
  colProtocol,
  colIPSource,
  colIPDestination,
  colPortSource,
  colPortDestination,
  colSEQ,
  colACK,
  colSize,
  colPayload
};

enum TMemOverflowAction : int { moStopCapture = 0, moResetBuffer = 1, moSaveToFile = 2 };

// Font style bits.
enum : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

struct TFontSetting {
  std::string Name = "Courier New";
  uint8_t Style = 0;
  uint8_t Charset = 1;
  int Size = 10;
};

struct TColumnSetting {
  bool State = true;
  int Width = 80;
};

// Sentinel for a window position that has never been saved: the window is centred.
constexpr int kCentredPosition = INT_MIN;

struct TSettings {
  // General
  std::string SearchHistory;
  bool InstallWAN = false;
  int MemAllocated = 1000;  // frames
  int MemOverflowAction = moStopCapture;
  bool MinToTray = false;
  bool ResolveMacAddr = false;
  int InterfaceIndex = 0;
  std::string FolderSaveBuffer;
  bool EnableAutoStart = false;
  bool FilterWarning = true;
  bool Maximised = false;
  int Left = kCentredPosition;  // default: screen width / 2 - 347
  int Top = kCentredPosition;   // default: screen height / 2 - 240
  int Width = 695;
  int Height = 480;
  bool RemoveOldFiles = false;
  int KeepFiles = 100;
  // Name the local process of each frame of a live capture (the packet list's "Process"
  // column); off by default: it costs time for every frame.
  bool CaptureProcess = false;

  // Columns
  std::array<TColumnSetting, kPacketListColumnCount> Columns = DefaultColumns();

  // Report
  bool AutoScroll = false;
  int TimestampFormat = 0;     // 0 time only, 1 time and date, 2 date only
  int DisplayPayloadMode = 0;  // 0 hex, 1 text

  // Decoder
  uint32_t ClientDataColor = 0xFF0000;  // 0x00BBGGRR: blue
  uint32_t ServerDataColor = 0x8000;    // dark green
  bool AcceptBadIPcs = true;
  bool AcceptBadTCPcs = true;
  TFontSetting Font{"Courier New", 0, 1, 10};
  TFontSetting HexFont{"Courier New", 0, 1, 9};

  // AddrBook: the address book itself (core/tools), stored in the same store.

  // MRUCapture, MRUFilter: most recent first, at most 9.
  std::vector<std::string> MRUCapture;
  std::vector<std::string> MRUFilter;

  static std::array<TColumnSetting, kPacketListColumnCount> DefaultColumns();
  // The window's default position on a screen of the given size.
  static int DefaultLeft(int screenWidth) { return screenWidth / 2 - 347; }
  static int DefaultTop(int screenHeight) { return screenHeight / 2 - 240; }
};

// The process-wide settings. Read on the user-interface thread; the capture path takes the
// values it needs through the capture list's buffer policy instead.
TSettings& Settings();

// Rounds a memory-buffer size down to a multiple of 1000 within 1000..600000.
int RoundMemAllocated(int frames);
// "Memory buffer (%u pkts, %s)" for a buffer size (each frame counted as 1514 bytes).
std::string MemoryBufferLabel(int frames);

}  // namespace tw
