// The kernel programs of socket_owner.bpf.c, loaded and attached in this process.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "core/platform/socket_events.h"

#ifdef TW_HAVE_BPF
#include <bpf/libbpf.h>

#include "core/platform/linux/socket_events_abi.h"
#include "core/platform/linux/socket_owner.skel.h"
#endif

#ifndef SO_NETNS_COOKIE
// Fallback definition for system headers that lack this socket option.
#define SO_NETNS_COOKIE 71
#endif

namespace tw {

namespace {

// Guards the factory between SetSocketEventSourceFactory and OpenSocketEvents.
std::mutex gFactoryLock;

// Set by initializers of other files before main runs: made on first use, whatever their order.
TSocketEventSourceFactory& Factory() {
  static TSocketEventSourceFactory factory;
  return factory;
}

}  // namespace

uint64_t CurrentNetnsCookie() {
  // Any socket this process makes reports the process's network namespace. This socket serves only
  // the query and is closed again.
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  uint64_t cookie = 0;
  socklen_t length = sizeof cookie;
  // A failed query gives 0, which the kernel programs read as "report every namespace" once it is
  // stored in target_netns.
  if (getsockopt(fd, SOL_SOCKET, SO_NETNS_COOKIE, &cookie, &length) != 0) cookie = 0;
  close(fd);
  return cookie;
}

void SetSocketEventSourceFactory(TSocketEventSourceFactory factory) {
  std::lock_guard<std::mutex> guard(gFactoryLock);
  Factory() = std::move(factory);
}

std::unique_ptr<TSocketEventSource> OpenSocketEvents(const TSocketEventOptions& options,
                                                     std::string& why) {
  TSocketEventSourceFactory factory;
  {
    std::lock_guard<std::mutex> guard(gFactoryLock);
    // The factory is copied under the lock and called outside it, so a slow factory does not hold
    // the lock, and it may replace itself without deadlock.
    factory = Factory();
  }
  // With no factory set, the kernel programs are loaded.
  return factory ? factory(options, why) : OpenKernelSocketEvents(options, why);
}

#ifndef TW_HAVE_BPF

std::unique_ptr<TSocketEventSource> OpenKernelSocketEvents(const TSocketEventOptions&,
                                                           std::string& why) {
  why = "this build has no eBPF support";
  return nullptr;
}

#else

namespace {

// Where the cgroup v2 hierarchy is mounted, from /proc/self/mountinfo; empty when nowhere.
std::string CgroupTwoMount() {
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    // ID PARENT MAJ:MIN ROOT MOUNTPOINT OPTIONS... - FSTYPE SOURCE SUPEROPTIONS
    const size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    // The fields after the separator begin with the file system type.
    std::istringstream tail(line.substr(dash + 3));
    std::string type;
    tail >> type;
    if (type != "cgroup2") continue;
    std::istringstream head(line.substr(0, dash));
    std::string id, parent, device, root, point;
    // The fifth field before the separator is the mount point; the fourth is the root of the
    // mounted part of the tree.
    head >> id >> parent >> device >> root >> point;
    if (root != "/") continue;  // a bind mount of a part of the tree
    // Mount points escape blanks and backslashes as octal.
    std::string unescaped;
    for (size_t i = 0; i < point.size(); ++i) {
      const auto octal = [&](size_t k) { return point[k] >= '0' && point[k] <= '7'; };
      // A backslash followed by three octal digits becomes one byte, and i then skips the digits.
      // For example, \040 gives 0*64 + 4*8 + 0 = 32, a space.
      if (point[i] == '\\' && i + 4 <= point.size() && octal(i + 1) && octal(i + 2) &&
          octal(i + 3)) {
        unescaped += static_cast<char>((point[i + 1] - '0') * 64 + (point[i + 2] - '0') * 8 +
                                       (point[i + 3] - '0'));
        i += 3;
      } else {
        unescaped += point[i];
      }
    }
    // The first mount of the whole cgroup2 tree wins.
    return unescaped;
  }
  return {};
}

// A descriptor of the root of the cgroup v2 hierarchy: where it is mounted, else through a
// mount of our own that is taken away again at once (the descriptor keeps the tree open).
int OpenCgroupTwoRoot(std::string& why) {
  const std::string mounted = CgroupTwoMount();
  if (!mounted.empty()) {
    const int fd = open(mounted.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) return fd;
    why = "cannot open the cgroup v2 hierarchy at " + mounted + ": " + std::strerror(errno);
    return -1;
  }
  // mkdtemp replaces the six Xs in place, so folder then holds the path it made.
  char folder[] = "/tmp/tarnwick-cgroup2-XXXXXX";
  if (!mkdtemp(folder)) {
    why = std::string("cannot make a folder to mount cgroup v2: ") + std::strerror(errno);
    return -1;
  }
  int fd = -1;
  if (mount("cgroup2", folder, "cgroup2", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
    why = std::string("cgroup v2 is not mounted and cannot be: ") + std::strerror(errno);
  } else {
    fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) why = std::string("cannot open cgroup v2: ") + std::strerror(errno);
    // The mount is detached at once: the open descriptor keeps the hierarchy reachable while no
    // mount stays visible. The folder is removed whether mounting succeeded or not.
    umount2(folder, MNT_DETACH);
  }
  rmdir(folder);
  return fd;
}

// libbpf's own messages go nowhere: the reason a load failed is told by the caller.
int QuietLibbpf(enum libbpf_print_level, const char*, va_list) {
  return 0;
}

class TKernelSocketEvents final : public TSocketEventSource {
 public:
  // The ring reader goes first, then the links that detach the programs, then the skeleton that
  // owns the maps the ring reads.
  ~TKernelSocketEvents() override {
    if (FRing) ring_buffer__free(FRing);
    for (bpf_link* link : FLinks) bpf_link__destroy(link);
    if (FSkeleton) socket_owner::destroy(FSkeleton);
  }

  bool Open(const TSocketEventOptions& options, std::string& why) {
    // This setting is process-wide, so every later libbpf message in the process is silenced too.
    libbpf_set_print(QuietLibbpf);
    FSkeleton = socket_owner::open();
    if (!FSkeleton) return Fail(why, "cannot open the kernel programs", errno);
    // Must be written between open and load, because the read-only data is frozen once the
    // programs are loaded.
    FSkeleton->rodata->target_netns = CurrentNetnsCookie();
    if (const int rc = socket_owner::load(FSkeleton); rc != 0)
      return Fail(why, "the kernel refused the programs", -rc);
    const int cgroup = OpenCgroupTwoRoot(why);
    // OpenCgroupTwoRoot has already set why.
    if (cgroup < 0) return false;
    bpf_program* programs[] = {
        FSkeleton->progs.tw_sock_create, FSkeleton->progs.tw_connect4, FSkeleton->progs.tw_connect6,
        FSkeleton->progs.tw_sockops,     FSkeleton->progs.tw_egress,   FSkeleton->progs.tw_ingress,
    };
    for (bpf_program* program : programs) {
      // Ingress is attached only when received packets are wanted; every other program is always
      // attached.
      if (program == FSkeleton->progs.tw_ingress && !options.Received) continue;
      bpf_link* link = bpf_program__attach_cgroup(program, cgroup);
      if (!link) {
        // errno is saved before close can change it.
        const int error = errno;
        close(cgroup);
        // Links attached so far stay in FLinks and are destroyed with this object when
        // OpenKernelSocketEvents drops it.
        return Fail(why, "cannot attach the kernel programs to cgroup v2", error);
      }
      FLinks.push_back(link);
    }
    // The links keep the programs attached, so the cgroup descriptor is no longer needed.
    close(cgroup);
    // this is passed as the context so that the static OnRecord can reach FOut.
    FRing = ring_buffer__new(bpf_map__fd(FSkeleton->maps.events), OnRecord, this, nullptr);
    if (!FRing) return Fail(why, "cannot read the kernel programs' reports", errno);
    return true;
  }

  void Poll(std::vector<TSocketEvent>& events) override {
    // FOut points at the caller's vector only during consume, so records are appended to it, not
    // put in place of what it holds.
    FOut = &events;
    ring_buffer__consume(FRing);
    FOut = nullptr;
  }

  uint64_t Lost() const override {
    // Read atomically because the kernel programs add to this counter concurrently with
    // __sync_fetch_and_add.
    return __atomic_load_n(&FSkeleton->bss->lost_events, __ATOMIC_RELAXED);
  }

  // A descriptor to wait on until records are ready, before calling Poll.
  int Descriptor() const override { return ring_buffer__epoll_fd(FRing); }

 private:
  static bool Fail(std::string& why, const char* what, int error) {
    why = std::string(what) + ": " + std::strerror(error);
    return false;
  }

  static int OnRecord(void* context, void* data, size_t size) {
    auto* self = static_cast<TKernelSocketEvents*>(context);
    // Records that are too short are skipped. Returning 0 lets ring_buffer__consume go on with the
    // next record.
    if (size < sizeof(tw_socket_event) || !self->FOut) return 0;
    tw_socket_event record;
    std::memcpy(&record, data, sizeof record);
    TSocketEvent& e = self->FOut->emplace_back();
    e.Time = record.time;
    e.Cookie = record.cookie;
    e.Pid = record.pid;
    e.Direction = record.direction == TW_RECEIVED ? TSocketEventDirection::Received
                                                  : TSocketEventDirection::Sent;
    e.Inherited = record.inherited != 0;
    e.Family = record.endpoints.family;
    e.Protocol = record.endpoints.protocol;
    // Ports are already in host order; the kernel side converts them.
    e.SourcePort = record.endpoints.source_port;
    e.DestinationPort = record.endpoints.destination_port;
    std::memcpy(e.Source, record.endpoints.source, 16);
    std::memcpy(e.Destination, record.endpoints.destination, 16);
    std::memcpy(e.Comm, record.comm, sizeof e.Comm);
    return 0;
  }

  // Owns the loaded programs and their maps; released after the ring and links in the destructor.
  socket_owner* FSkeleton = nullptr;
  std::vector<bpf_link*> FLinks;
  ring_buffer* FRing = nullptr;
  // The vector of the Poll in progress; null at all other times.
  std::vector<TSocketEvent>* FOut = nullptr;
};

}  // namespace

std::unique_ptr<TSocketEventSource> OpenKernelSocketEvents(const TSocketEventOptions& options,
                                                           std::string& why) {
  auto source = std::make_unique<TKernelSocketEvents>();
  // On failure the partly opened source is destroyed here, which releases whatever Open had
  // already set up.
  if (!source->Open(options, why)) return nullptr;
  return source;
}

#endif

}  // namespace tw
