// HTTP exchanges of a data flow: the requests the client sent, each paired with the server's
// response to it, and a response's body freed of chunked transfer coding and of gzip or deflate
// content coding. Everything here reads captured, untrusted bytes: every length is bounded by the
// data present and every inflation by a size limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/flows/decoder_item.h"
#include "core/shared/formatting.h"

namespace tw {

struct THttpExchange {
  std::string RequestLine;  // as the client sent it (Windows-1252 text as UTF-8)
  TBytes Response;          // the whole response message: status line, header and body
  uint64_t Missing = 0;     // bytes of the response missing from the capture (not in Response)
};

struct THttpRequests {
  std::vector<THttpExchange> Exchanges;  // in the order the client sent the requests
  std::string Error;  // "Stream parsing error: No data available" or "...No HTTP sessions found"
};

// True for a request line of the list: starts with "GET" or "POST" and ends with "HTTP/1.0" or
// "HTTP/1.1", regardless of case (so HTTP/2 is not one).
bool IsHttpRequestLine(std::string_view line);

// Finds the GET and POST requests in the client's data and pairs each with the response that
// answered it. Responses are framed by their own header (Content-Length, chunked coding, no body
// for HEAD, 1xx, 204 and 304) and matched to requests in order, each response to the earliest
// unanswered request sent before it, so pipelined and repeated requests get their own response.
// A request without a response gets an empty one.
THttpRequests CollectHttpRequests(std::span<const TDecoderData> chunks);

constexpr size_t kHttpBodyLimit = size_t(64) << 20;

struct THttpBody {
  std::string Header;       // the header text before the empty line
  TBytes Body;              // de-chunked and inflated (as far as that went)
  std::string ContentType;  // the Content-Type field's value, or empty
  // "Stream decompression error (...)" when the body could not be decoded whole or was cut at
  // `limit`; Body then holds what was decoded.
  std::string Error;
  // What the reader should know of how the body was framed: a Content-Length that is not a
  // plain decimal is taken as unknown (the body runs to the end of the stream).
  std::vector<std::string> Notes;
};

// Splits a response at its empty line, removes chunked transfer coding and inflates gzip
// (gzip wrapper) or deflate (zlib wrapper, or raw deflate as some servers send it) content
// coding. The body never grows beyond `limit` bytes.
THttpBody DecodeHttpResponse(std::span<const uint8_t> response, size_t limit = kHttpBodyLimit);

// A file name extension for a body of this content type (".html", ".png"...; ".bin" when the
// type is unknown or missing).
std::string HttpBodyExtension(const std::string& contentType);

}  // namespace tw
