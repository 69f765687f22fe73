// The filter that decides which frames are kept: frame-level and IP-level protocols, MAC and
// IPv4 address rules, TCP/UDP ports, content patterns and an optional user program, plus the
// hardware filter mode handed to the adapter. One instance lives for the whole run
// (GlobalFilter()); capture threads call Match for every frame while the user-interface thread
// may replace the whole content, always under the filter's own re-entrant lock.
//
// Lock order: the capture list's lock may be held while the filter's is taken, never the reverse.
#pragma once

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/filter/bpf_user_filter.h"
#include "core/shared/formatting.h"
#include "core/shared/ip_util.h"

namespace tw {

enum THardwareMode : uint8_t { hmPromisc = 0, hmOwnerAll = 1, hmOwnerRecv = 2, hmBroadcast = 3 };
// fmInclusive keeps what a test selects, fmExclusive drops it.
enum TFilterMode : uint8_t { fmInclusive = 0, fmExclusive = 1 };

// Frame-level protocols; bit n of a TFilterFrameSet is member n.
enum TFilterFrame : uint8_t {
  pfARP,      // type 0x0806
  pf8023,     // an 802.3 length, 1 to 1500
  pfIP,       // 0x0800
  pfNetware,  // 0x8137
  pfSNA,      // 0x80D5
  pfSNMP,     // 0x814C
  pfVLAN,     // 0x8100
  pfIPv6,     // 0x86DD
};
using TFilterFrameSet = uint8_t;

// IP-level protocols; bit n of a TFilterIPLayerSet is member n.
enum TFilterIPLayer : uint8_t {
  piTCP,
  piUDP,
  piICMP,
  piAH,
  piAX25,
  piCOMP,
  piEGP,
  piENCAP,
  piESP,
  piGGP,
  piGRE,
  piIDP,
  piIGMP,
  piIGP,
  piIPX,
  piISOTP,
  piL2TP,
  piMTP,
  piOSPF,
  piPGM,
  piPIM,
  piPTP,
  piPUP,
  piRDP,
  piRSVP,
  piSCTP,
  piST,
  piRAW,
};
using TFilterIPLayerSet = uint32_t;
constexpr int kFilterIPLayerCount = 28;
// The IPv4 protocol number of each member (piICMP also selects 58).
constexpr std::array<uint8_t, kFilterIPLayerCount> kFilterIPLayerProtocols = {
    6,   17, 1,   51, 93, 108, 8,   98,  50, 3,  47, 22,  2, 9,
    111, 29, 115, 92, 89, 113, 103, 123, 12, 27, 46, 132, 5, 255};

// adSrcToDst "=>": the rule's first address is the source; adDstToSrc "<=": it is the
// destination; adBoth "<=>": either way. Other values never match.
enum TAddrDirection : uint8_t { adSrcToDst = 0, adDstToSrc = 1, adBoth = 2 };

enum TDataFilterValType : uint8_t { vtTXT = 0, vtSTR = 1, vtHEX = 2 };
enum TDataFilterMode : uint8_t { dmAnyWord = 0, dmAllWords = 1 };

struct TMACFilterItem {
  THWAddr MACSrc;
  THWAddr MACDst;
  TAddrDirection MACDirection = adBoth;
};

// Addresses hold the four octets in wire order (see InetAddr); a 0 octet matches any value.
struct TIPFilterItem {
  uint32_t IPSrc = 0;
  uint32_t IPDst = 0;
  TAddrDirection IPDirection = adBoth;
};

// A list of value records in rule order.
template <class T>
class TFilterList {
 public:
  size_t Count() const { return FItems.size(); }
  bool Empty() const { return FItems.empty(); }
  const T& operator[](size_t i) const { return FItems[i]; }
  auto begin() const { return FItems.begin(); }
  auto end() const { return FItems.end(); }
  void Clear() { FItems.clear(); }

 protected:
  std::vector<T> FItems;
};

class TMACFilterList : public TFilterList<TMACFilterItem> {
 public:
  void Add(const THWAddr& src, const THWAddr& dst, TAddrDirection direction) {
    FItems.push_back({src, dst, direction});
  }
};

class TIPFilterList : public TFilterList<TIPFilterItem> {
 public:
  void Add(uint32_t src, uint32_t dst, TAddrDirection direction) {
    FItems.push_back({src, dst, direction});
  }
};

// TCP/UDP ports in host order, duplicates allowed, with a bit per port for Match.
class TPortList : public TFilterList<uint16_t> {
 public:
  void Add(uint16_t port) {
    FItems.push_back(port);
    FBits.set(port);
  }
  void Clear() {
    FItems.clear();
    FBits.reset();
  }
  bool Contains(uint16_t port) const { return FBits.test(port); }

 private:
  std::bitset<65536> FBits;
};

// One content pattern: found when its bytes occur in the frame at or after Offset. vtTXT
// compares without regard to letter case (Windows-1252 upper case), the others byte for byte.
class TDataFilterItem {
 public:
  TDataFilterItem(TBytes bytes, TDataFilterValType valType, uint16_t offset);

  const TBytes& Bytes() const { return FBytes; }
  TDataFilterValType ValType() const { return FValType; }
  uint16_t Offset() const { return FOffset; }

  // The search over one frame; allocates nothing.
  bool Found(const uint8_t* data, uint16_t length) const;

 private:
  TBytes FBytes;
  TDataFilterValType FValType;
  uint16_t FOffset;
  TBytes FPattern;  // what the frame is compared with: upper case for vtTXT
  bool FFold;       // compare the frame's bytes upper-cased
  // The bytes a frame may hold at the pattern's first and last position (two each: a letter in
  // either case, or the same byte twice).
  uint8_t FFirst[2] = {0, 0};
  uint8_t FLast[2] = {0, 0};
  bool FFastScan = false;
};

class TDataFilterList {
 public:
  void Add(TBytes bytes, TDataFilterValType valType, uint16_t offset) {
    FItems.emplace_back(std::move(bytes), valType, offset);
  }
  size_t Count() const { return FItems.size(); }
  bool Empty() const { return FItems.empty(); }
  const TDataFilterItem& operator[](size_t i) const { return FItems[i]; }
  auto begin() const { return FItems.begin(); }
  auto end() const { return FItems.end(); }
  void Clear() { FItems.clear(); }

 private:
  std::vector<TDataFilterItem> FItems;
};

// Warnings of an operation that still succeeded ("Unable to recompile the filter program").
using TFilterWarnings = std::vector<std::string>;

extern const char* const kFilterRecompileWarning;  // "Unable to recompile the filter program"

class TFilter {
 public:
  TFilter();
  TFilter(const TFilter&) = delete;
  TFilter& operator=(const TFilter&) = delete;

  // The re-entrant lock guarding every field. Readers of the lists below hold it.
  void Lock() {
    FCriticalSection.lock();
    FLockCount.store(FLockCount.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }
  void Unlock() {
    FLockCount.store(FLockCount.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    FCriticalSection.unlock();
  }
  int LockCount() const { return FLockCount.load(std::memory_order_relaxed); }

  // Empties every test, switches the script off and sets the promiscuous hardware mode, which
  // goes to the adapter at once (the SetupHardware handler). The compiled program is kept but
  // no longer run.
  void Clear();

  // True when the frame (`length` captured bytes from the Ethernet destination address on)
  // passes every test. Frames shorter than 14 bytes never pass.
  bool Match(const uint8_t* data, uint16_t length);

  // Replaces the whole content with a filter file's. The file is read into a new filter first:
  // on any failure this one stays as it was and TError carries "Unable to load the filter
  // (reason)". A script that does not compile is switched off with a warning.
  TFilterWarnings LoadFromFile(const std::string& fileName);
  TFilterWarnings LoadFromString(std::string_view xml);
  // Writes the filter file (replacing an existing one); TError "Unable to save the filter
  // (reason)" on failure.
  void SaveToFile(const std::string& fileName);
  std::string SaveToString();

  // Takes over the whole content of `other` (which is left empty) in one step under the lock,
  // then hands the hardware mode to the adapter.
  void Assign(TFilter& other);

  // Sets the script text (UTF-8) and, when `enabled`, compiles it (as Windows-1252). False when
  // it did not compile: the script is then off. Compiler reports go to `onError` when given.
  bool SetScript(bool enabled, std::string lines, THNUserFilter::TAsmErrorEvent onError = {});

  // True when some test is set, so that frames may be dropped (the hardware mode aside).
  bool Active();
  // The filter file the content was last loaded from or saved to; empty once it came from
  // elsewhere (cleared, changed in the editor).
  std::string FileName();
  // What names the filter in use: "" when no test is set, else the base name of its file, or
  // "on" when it has none ("Filter: web.xml", "Filter: on").
  std::string InUseCaption();

  // Fields. Setters take the lock; the list accessors need it held by the caller.
  THardwareMode HardwareMode() const { return FHardwareMode; }
  void SetHardwareMode(THardwareMode mode);  // does not touch the adapter
  TFilterFrameSet ProtoFrame() const { return FProtoFrame; }
  void SetProtoFrame(TFilterFrameSet set);
  TFilterIPLayerSet ProtoIPLayer() const { return FProtoIPLayer; }
  void SetProtoIPLayer(TFilterIPLayerSet set);
  TMACFilterList& MACAddrList() { return FMACAddrList; }
  TIPFilterList& IPAddrList() { return FIPAddrList; }
  TPortList& Ports() { return FPorts; }
  TDataFilterList& DataFilter() { return FDataFilter; }
  TDataFilterMode DataFilterMode() const { return FDataFilterMode; }
  void SetDataFilterMode(TDataFilterMode mode);
  bool EnableScript() const { return FEnableScript; }
  const std::string& ScriptLines() const { return FScriptLines; }
  TFilterMode FilterModeProto() const { return FFilterModeProto; }
  TFilterMode FilterModeMAC() const { return FFilterModeMac; }
  TFilterMode FilterModeIP() const { return FFilterModeIp; }
  TFilterMode FilterModePorts() const { return FFilterModePorts; }
  void SetFilterModes(TFilterMode proto, TFilterMode mac, TFilterMode ip, TFilterMode ports);
  const THNUserFilter& BPFFilter() const { return FBPFFilter; }

  // The main window's SetupHardware: hands a hardware mode to the current adapter. Called after
  // the filter's lock is released (the adapter's capture thread may be waiting for it in Match).
  void SetOnSetupHardware(std::function<void(THardwareMode)> handler);
  // Hands the current hardware mode to the adapter.
  void SetupHardware();

 private:
  std::atomic<int> FLockCount{0};
  std::recursive_mutex FCriticalSection;
  THardwareMode FHardwareMode = hmPromisc;
  TFilterFrameSet FProtoFrame = 0;
  TFilterIPLayerSet FProtoIPLayer = 0;
  TMACFilterList FMACAddrList;
  TIPFilterList FIPAddrList;
  TPortList FPorts;
  TDataFilterList FDataFilter;
  TDataFilterMode FDataFilterMode = dmAnyWord;
  bool FEnableScript = false;
  std::string FScriptLines;
  TFilterMode FFilterModeProto = fmInclusive;
  TFilterMode FFilterModeMac = fmInclusive;
  TFilterMode FFilterModeIp = fmInclusive;
  TFilterMode FFilterModePorts = fmInclusive;
  THNUserFilter FBPFFilter;
  std::string FFileName;

  std::bitset<256> FIPProtocols;  // protocol numbers selected by FProtoIPLayer
  std::function<void(THardwareMode)> FOnSetupHardware;

  void ClearContent();
  void ReadDocument(std::string_view xml, TFilterWarnings& warnings);
};

// Holds a filter's lock for a scope.
class TFilterLock {
 public:
  explicit TFilterLock(TFilter& filter) : FFilter(filter) { FFilter.Lock(); }
  ~TFilterLock() { FFilter.Unlock(); }
  TFilterLock(const TFilterLock&) = delete;
  TFilterLock& operator=(const TFilterLock&) = delete;

 private:
  TFilter& FFilter;
};

// The process-wide filter.
TFilter& GlobalFilter();

}  // namespace tw
