// Raw packet files: the bytes of one frame and nothing else (no header, no time stamp).
#pragma once

#include <string>

#include "core/shared/formatting.h"

namespace tw {

// The largest frame the program holds.
constexpr size_t kMaxPacketSize = 65535;

// The file dialogs' filter and default extension.
inline constexpr const char* kRawPacketFilter = "Raw data|*.raw";
inline constexpr const char* kRawPacketExtension = "raw";

// Reads a raw packet file whole. Fails (TFileError) naming the file when it cannot be read,
// and refuses a file larger than a frame can be with a message saying so; an empty file is
// an empty packet.
TBytes LoadRawPacket(const std::string& fileName);
// Writes the bytes as the file's whole content (a previous file of that name is replaced).
// Fails (TFileError) naming the file; a partly written file is removed.
void SaveRawPacket(const std::string& fileName, TByteSpan bytes);

}  // namespace tw
