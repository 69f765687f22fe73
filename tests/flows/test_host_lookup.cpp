// The host-name lookup chain: one request at a time, in order, cancellable.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "core/flows/host_lookup.h"
#include "tests/flows/tcp_frames.h"

namespace tw::test {
namespace {

TEST(HostLookup, ResolvesInOrderOneAtATime) {
  std::atomic<int> active{0}, most{0};
  THostLookupChain chain([&](const TIPAddr& a, std::string& name) {
    most = std::max(most.load(), ++active);
    bool ok = a.Text() != "10.0.0.2";
    if (ok) name = "host-" + a.Text();
    --active;
    return ok;
  });
  std::mutex m;
  std::vector<std::string> seen;
  int finished = 0;
  THostLookupChain::TCallbacks cb;
  // The index is the address's place in the list given to Start, so the expected strings also
  // check the order in which results arrive.
  cb.OnResult = [&](uint64_t, size_t index, const TIPAddr& addr, bool ok, const std::string& name) {
    std::lock_guard lock(m);
    seen.push_back(std::to_string(index) + " " + addr.Text() + " " + (ok ? name : "-"));
  };
  cb.OnFinished = [&](uint64_t) { ++finished; };
  chain.Start({Ep("10.0.0.1", 0).Addr, Ep("10.0.0.2", 0).Addr, Ep("2001:db8::1", 0).Addr}, cb);
  chain.Wait();
  EXPECT_FALSE(chain.Running());
  EXPECT_EQ(seen, (std::vector<std::string>{"0 10.0.0.1 host-10.0.0.1", "1 10.0.0.2 -",
                                            "2 2001:db8::1 host-2001:db8::1"}));
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(most.load(), 1);
}

TEST(HostLookup, CancelStopsTheChainAndDropsThePendingResult) {
  std::mutex m;
  std::condition_variable cv;
  bool release = false, entered = false;
  THostLookupChain chain([&](const TIPAddr&, std::string& name) {
    std::unique_lock lock(m);
    entered = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
    name = "late";
    return true;
  });
  std::atomic<int> results{0};
  THostLookupChain::TCallbacks cb;
  cb.OnResult = [&](uint64_t, size_t, const TIPAddr&, bool, const std::string&) { ++results; };
  uint64_t first = chain.Start({Ep("10.0.0.1", 0).Addr, Ep("10.0.0.2", 0).Addr}, cb);
  {
    std::unique_lock lock(m);
    // Cancel only after the resolver is entered, so it interrupts a pending lookup rather than a
    // chain not yet begun.
    cv.wait(lock, [&] { return entered; });
  }
  chain.Cancel();
  EXPECT_FALSE(chain.Running());
  // A new chain after the cancelled one gets a new generation and its own results.
  std::atomic<uint64_t> generation{0};
  cb.OnResult = [&](uint64_t g, size_t, const TIPAddr&, bool, const std::string&) {
    generation = g;
    ++results;
  };
  uint64_t second = chain.Start({Ep("10.0.0.3", 0).Addr}, cb);
  EXPECT_NE(first, second);
  {
    std::lock_guard lock(m);
    // The first lookup ends only now, after the second Start; a single result overall, stamped
    // with `second`, shows the late one was dropped.
    release = true;
  }
  cv.notify_all();
  chain.Wait();
  EXPECT_EQ(results.load(), 1);
  EXPECT_EQ(generation.load(), second);
}

TEST(HostLookup, SystemLookupOfLoopback) {
  TIPAddr local;
  ASSERT_TRUE(TIPAddr::Parse("127.0.0.1", local));
  std::string name;
  if (!SystemReverseLookup(local, name)) GTEST_SKIP() << "this machine does not name 127.0.0.1";
  EXPECT_FALSE(name.empty());
}

}  // namespace
}  // namespace tw::test
