// HTTP pairing on long streams: ordinary keep-alive sessions and crafted ones. Pairing runs on
// the window's thread when "View in Web Browser" opens, so its time must grow linearly with the
// stream: compare the per-byte rates of the sizes.
#include <benchmark/benchmark.h>

#include <string>

#include "core/flows/http_view.h"

namespace {

void AddText(tw::TDecoderList& list, tw::TDecoderItem& flow, tw::TFlowDirection direction,
             const std::string& text) {
  // Segments of at most 1460 bytes, as they arrive.
  for (size_t i = 0; i < text.size(); i += 1460) {
    const size_t n = std::min<size_t>(1460, text.size() - i);
    list.AddData(flow, direction, {reinterpret_cast<const uint8_t*>(text.data() + i), n}, 0);
  }
}

// `count` requests, each answered by a small response (CR LF header ends).
void BM_KeepAliveResponses(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::string requests, responses;
  for (int i = 0; i < count; ++i) {
    requests += "GET /item/" + std::to_string(i) + " HTTP/1.1\r\nHost: example\r\n\r\n";
    responses +=
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 12\r\n\r\nitem body ok";
  }
  tw::TDecoderList list;
  tw::TDecoderItem& flow = list.Add(tw::TIPAddr(), 40000, tw::TIPAddr(), 80);
  AddText(list, flow, tw::fdCTOS, requests);
  AddText(list, flow, tw::fdSTOC, responses);
  for (auto _ : state) {
    tw::THttpRequests r = tw::CollectHttpRequests(flow.DataList());
    benchmark::DoNotOptimize(r.Exchanges.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(responses.size()));
}
BENCHMARK(BM_KeepAliveResponses)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A crafted stream of `size` bytes: status lines, each with a header that never ends in an LF
// LF pair, and many one-byte segments on one long client line.
void BM_CraftedStream(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  std::string responses;
  while (responses.size() < size) responses += "HTTP/1.1 204 No Content\r\nX: y\r\n\r\n";
  std::string line = "GET /" + std::string(size / 2, 'a') + " HTTP/1.1\r\n\r\n";
  tw::TDecoderList list;
  tw::TDecoderItem& flow = list.Add(tw::TIPAddr(), 40000, tw::TIPAddr(), 80);
  for (size_t i = 0; i < line.size(); i += 64)
    list.AddData(
        flow, tw::fdCTOS,
        {reinterpret_cast<const uint8_t*>(line.data() + i), std::min<size_t>(64, line.size() - i)},
        0);
  AddText(list, flow, tw::fdSTOC, responses);
  for (auto _ : state) {
    tw::THttpRequests r = tw::CollectHttpRequests(flow.DataList());
    benchmark::DoNotOptimize(r.Exchanges.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(responses.size() + line.size()));
}
BENCHMARK(BM_CraftedStream)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
