// Building the vendor and service tables from the built-in resources (done once at start-up).
#include <benchmark/benchmark.h>

#include "core/shared/reference_db.h"
#include "core/shared/resources.h"

namespace {

void BM_LoadVendorAndServiceLists(benchmark::State& state) {
  for (auto _ : state) {
    tw::TEthernetDB vendors(tw::EthernetResource());
    tw::TPortDB services(tw::ServicesResource());
    benchmark::DoNotOptimize(vendors.Count() + services.Count());
  }
}
BENCHMARK(BM_LoadVendorAndServiceLists)->Unit(benchmark::kMillisecond);

void BM_PortCaption(benchmark::State& state) {
  uint16_t port = 0;
  for (auto _ : state) benchmark::DoNotOptimize(tw::PortCaption(port += 7));
}
BENCHMARK(BM_PortCaption);

}  // namespace
