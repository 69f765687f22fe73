// HTTP exchanges of a flow and the decoding of responses, over arbitrary data.
// Input: chunks, each one byte (bit 0: from the server, bit 1: bytes missing before it), a
// length byte and that many bytes; the whole input is also decoded as one response.
#include <cstdint>
#include <span>

#include "core/flows/http_view.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kLimit = size_t(1) << 20;  // keep inflation quick
  tw::TDecoderList flows;
  tw::TDecoderItem& flow = flows.Add(tw::TIPAddr(), 1, tw::TIPAddr(), 80);
  size_t pos = 0;
  while (pos + 2 <= size) {
    uint8_t kind = data[pos];
    size_t length = data[pos + 1];
    pos += 2;
    if (length > size - pos) length = size - pos;
    flows.AddData(flow, (kind & 1) ? tw::fdSTOC : tw::fdCTOS, {data + pos, length},
                  (kind & 2) ? kind : 0);
    pos += length;
  }
  tw::THttpRequests requests = tw::CollectHttpRequests(flow.DataList());
  for (const tw::THttpExchange& exchange : requests.Exchanges) {
    if (exchange.Response.size() > size) __builtin_trap();
    tw::THttpBody body = tw::DecodeHttpResponse(exchange.Response, kLimit);
    if (body.Body.size() > kLimit) __builtin_trap();
  }
  tw::THttpBody whole = tw::DecodeHttpResponse({data, size}, kLimit);
  if (whole.Body.size() > kLimit) __builtin_trap();
  return 0;
}
