/*
 * Maps the numeric result codes of the capture layer and of the BPF assembler to English messages.
 * Capture codes run from 1 to 27 for driver and adapter failures and from 300 to 311 for file
 * handling. CheckSdkResult turns any nonzero code into a TSdkError carrying the code and that
 * text, so callers can pass results straight through it. BPF codes only get a text.
 */
#include "core/shared/sdk_result.h"

#include <cstdio>

#include "core/shared/errors.h"

namespace tw {

// Codes not listed, 0 included, fall to the default text with the code in hex.
std::string SdkResultText(int code) {
  switch (code) {
    case 1:
      return "Internal error: Non supported OS version";
    case 2:
      return "Internal error: Adapter config was not defined";
    case 3:
      return "Internal error: Registry key opening error";
    case 4:
      return "Internal error: Address accessing error";
    case 5:
      return "Internal error: Wrong buffer size";
    case 6:
      return "Internal error: Wrong packets count";
    case 7:
      return "Internal error: Driver not loaded";
    case 8:
      return "Internal error: Control device not opened";
    case 9:
      return "Internal error: Cannot open the adapter";
    case 10:
      return "Internal error: Adapter was already opened";
    case 11:
      return "Internal error: Error opening adapter";
    case 12:
      return "Internal error: Adapter request error";
    case 13:
      return "Internal error: Adapter list error";
    case 14:
      return "Internal error: Adapter state error";
    case 15:
      return "Internal error: Adapter thread error";
    case 16:
      return "Internal error: Too many threads";
    case 17:
      return "Internal error: Memory allocation error";
    case 18:
      return "Internal error: Invalid handle";
    case 19:
      return "Internal error: Memory freeing error";
    case 20:
      return "Internal error: Creating sync objects error";
    case 21:
      return "Internal error: Thread error";
    case 22:
      return "Internal error: Incompatible version";
    case 23:
      return "Internal error: Cannot install driver";
    case 24:
      return "Internal error: Cannot uninstall driver";
    case 25:
      return "Internal error: Driver was installed";
    case 26:
      return "Internal error: Cannot unload driver";
    case 27:
      return "Internal error: Pool is too big for this system";
    // 300 to 311 concern files and CAP capture files; there is no case for 28 to 299.
    case 300:
      return "File open error";
    case 301:
      return "File read error";
    case 302:
      return "File write error";
    case 303:
      return "CAP file format is not recognized completely";
    case 304:
      return "CAP file format version is not supported";
    case 305:
      return "Wrong device type";
    case 306:
      return "Packet size is greater than the buffer";
    case 307:
      return "End of file reached";
    case 308:
      return "Unknown CAP file format";
    case 309:
      return "Incompatible mode";
    case 310:
      return "File size limit is reached";
    case 311:
      return "Event handler is not set";
    default: {
      char buf[64];
      // The cast prints negative codes as their unsigned bit pattern: with a 32-bit int, -1 gives
      // "0xFFFFFFFF", and 64 bytes hold the longest such text.
      std::snprintf(buf, sizeof buf, "Unknown internal error (0x%X)", static_cast<unsigned>(code));
      return buf;
    }
  }
}

void CheckSdkResult(int code) {
  // Zero is success and returns quietly; the thrown error keeps the numeric code next to its text.
  if (code != 0) throw TSdkError(code, SdkResultText(code));
}

void CheckSdkResult(int code, const std::string& reason) {
  if (code == 0) return;
  // An empty reason leaves the text without brackets; otherwise code 9 with reason "Access denied"
  // gives "Internal error: Cannot open the adapter (Access denied)".
  if (reason.empty()) throw TSdkError(code, SdkResultText(code));
  throw TSdkError(code, SdkResultText(code) + " (" + reason + ")");
}

// Unlisted codes, 0 included, give "Unknown error" with the code in hex, as in SdkResultText.
std::string BpfErrorText(int code) {
  switch (code) {
    case 4:
      return "Memory access error";
    case 5:
      return "Wrong memory buffer size";
    case 6:
      return "Wrong number of packets";
    case 17:
      return "Memory allocation error";
    case 18:
      return "Invalid component handle";
    // 100 to 110 concern instruction checks and program files or buffers.
    case 100:
      return "Bad instructions count";
    case 101:
      return "No return instruction at the end";
    case 102:
    // 102 and 208 share one text.
    case 208:
      return "Wrong index of memory cell";
    case 103:
      return "Too far jump";
    case 104:
      return "Wrong instruction code";
    case 105:
      return "Wrong instruction parameter";
    case 106:
      return "No progamm defined";
    case 107:
      return "Unable to load file";
    case 108:
      return "Unable to save file";
    case 109:
      return "Memory buffer too small";
    case 110:
      return "General memory buffer error";
    // 200 to 218 are errors met in program source, such as syntax, labels and identifiers.
    case 200:
      return "Syntax error";
    case 201:
      return "Illegal character";
    case 202:
      return "Unclosed comment";
    case 203:
      return "Unclosed string";
    case 204:
      return "Unable to open file";
    case 205:
      return "Duplicate label";
    case 206:
      return "Redefined constant";
    case 207:
      return "Division by zero";
    case 209:
      return "Wrong instruction format";
    case 210:
      return "Identifier is too long";
    case 211:
      return "Wrong register name";
    case 212:
      return "Wrong operand size";
    case 213:
      return "Unknown label";
    case 214:
      return "Label points back or does not exist";
    case 215:
      return "Too far label";
    case 216:
      return "String too long";
    case 217:
      return "Unknown identifier";
    case 218:
      return "Compilation error";
    default: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "Unknown error (0x%X)", static_cast<unsigned>(code));
      return buf;
    }
  }
}

}  // namespace tw
