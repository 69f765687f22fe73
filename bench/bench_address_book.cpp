// The address book at its largest (100,000 entries, the most a file or the settings may hold):
// writing and reading its XML file, and sorting it by IP address.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/tools/address_book.h"

namespace {

std::vector<tw::TBookItem> Book(size_t count) {
  std::vector<tw::TBookItem> items;
  items.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    tw::TBookItem item;
    item.FName = "host " + std::to_string(i) + " & \"lab\"";
    const uint32_t ip = static_cast<uint32_t>(0x0A000000u + i * 2654435761u % 0xFFFFFF);
    item.FIP = ip;
    // MAC byte b holds the low eight bits of i shifted right by 3·b.
    for (int b = 0; b < 6; ++b) item.FMAC.FValue[b] = static_cast<uint8_t>(i >> (b * 3));
    items.push_back(std::move(item));
  }
  return items;
}

void BM_BookToXml(benchmark::State& state) {
  const auto items = Book(tw::kBookMaxEntries);
  size_t bytes = 0;
  // The size of the last document is kept so it can be reported as a counter.
  for (auto _ : state) bytes = tw::BookToXml(items).size();
  state.counters["entries"] = static_cast<double>(items.size());
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_BookToXml)->Unit(benchmark::kMillisecond);

void BM_BookFromXml(benchmark::State& state) {
  // The document is written once, outside the loop, so only the reading is timed.
  const std::string xml = tw::BookToXml(Book(tw::kBookMaxEntries));
  for (auto _ : state) benchmark::DoNotOptimize(tw::BookFromXml(xml));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * xml.size()));
}
BENCHMARK(BM_BookFromXml)->Unit(benchmark::kMillisecond);

void BM_BookSortByIP(benchmark::State& state) {
  const auto items = Book(tw::kBookMaxEntries);
  tw::TAddressBook book;
  for (auto _ : state) {
    // Assigning the unsorted entries again on each pass means every sort starts from the same
    // order rather than from the previous pass's result. The copy is part of the timed loop.
    book.Assign(items);
    book.Sort(tw::bcIP, true);
  }
}
BENCHMARK(BM_BookSortByIP)->Unit(benchmark::kMillisecond);

}  // namespace
