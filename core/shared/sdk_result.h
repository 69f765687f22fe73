// Result codes of the capture layer and of the BPF assembler, and their texts.
#pragma once

#include <string>

namespace tw {

// Capture layer result codes (0 is success).
enum TSdkResult : int {
  HNERR_OK = 0,
  HNERR_NOT_SUPPORTED_OS = 1,
  HNERR_ADAPTER_CFG_NOT_DEFINED = 2,
  HNERR_REGISTRY = 3,
  HNERR_ADDRESS_ACCESS = 4,
  HNERR_WRONG_BUFFER_SIZE = 5,
  HNERR_WRONG_PACKETS_COUNT = 6,
  HNERR_DRIVER_NOT_LOADED = 7,
  HNERR_CONTROL_DEVICE = 8,
  HNERR_CANNOT_OPEN_ADAPTER = 9,
  HNERR_ADAPTER_ALREADY_OPENED = 10,
  HNERR_OPENING_ADAPTER = 11,
  HNERR_ADAPTER_REQUEST = 12,
  HNERR_ADAPTER_LIST = 13,
  HNERR_ADAPTER_STATE = 14,
  HNERR_ADAPTER_THREAD = 15,
  HNERR_TOO_MANY_THREADS = 16,
  HNERR_MEMORY_ALLOCATION = 17,
  HNERR_INVALID_HANDLE = 18,
  HNERR_MEMORY_FREEING = 19,
  HNERR_SYNC_OBJECTS = 20,
  HNERR_THREAD = 21,
  HNERR_INCOMPATIBLE_VERSION = 22,
  HNERR_CANNOT_INSTALL_DRIVER = 23,
  HNERR_CANNOT_UNINSTALL_DRIVER = 24,
  HNERR_DRIVER_INSTALLED = 25,
  HNERR_CANNOT_UNLOAD_DRIVER = 26,
  HNERR_POOL_TOO_BIG = 27,
  HNERR_FILE_OPEN = 300,
  HNERR_FILE_READ = 301,
  HNERR_FILE_WRITE = 302,
  HNERR_CAP_NOT_RECOGNIZED = 303,
  HNERR_CAP_VERSION = 304,
  HNERR_WRONG_DEVICE_TYPE = 305,
  HNERR_PACKET_TOO_BIG = 306,
  HNERR_END_OF_FILE = 307,
  HNERR_UNKNOWN_CAP_FORMAT = 308,
  HNERR_INCOMPATIBLE_MODE = 309,
  HNERR_FILE_SIZE_LIMIT = 310,
  HNERR_NO_EVENT_HANDLER = 311,
};

// The text of a capture layer result code ("Unknown internal error (0x%x)" for others).
std::string SdkResultText(int code);
// Does nothing for 0; otherwise throws TSdkError with the code's text.
void CheckSdkResult(int code);
// Like CheckSdkResult, with the system's reason appended: "text (reason)".
void CheckSdkResult(int code, const std::string& reason);

// The text of a BPF assembler or filter error code.
std::string BpfErrorText(int code);

}  // namespace tw
