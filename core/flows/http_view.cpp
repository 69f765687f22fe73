#include "core/flows/http_view.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "core/shared/codepage.h"

namespace tw {

namespace {

char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (Lower(s[i]) != Lower(prefix[i])) return false;
  return true;
}

bool EndsWithNoCase(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && StartsWithNoCase(s.substr(s.size() - suffix.size()), suffix);
}

bool ContainsNoCase(std::string_view s, std::string_view part) {
  if (part.size() > s.size()) return false;
  for (size_t i = 0; i + part.size() <= s.size(); ++i)
    if (StartsWithNoCase(s.substr(i), part)) return true;
  return false;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// Longer than any method there is; bounds the work per candidate start of a request line.
constexpr size_t kMaxMethodLength = 32;

// Any request line, whatever the method: "METHOD target HTTP/1.x".
bool IsAnyRequestLine(std::string_view line, std::string_view& method) {
  if (!EndsWithNoCase(line, " HTTP/1.0") && !EndsWithNoCase(line, " HTTP/1.1")) return false;
  size_t sp = line.substr(0, kMaxMethodLength + 1).find(' ');
  if (sp == 0 || sp == std::string_view::npos) return false;
  for (size_t i = 0; i < sp; ++i) {
    char c = line[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_')) return false;
  }
  method = line.substr(0, sp);
  return true;
}

// One direction's bytes in delivery order, with the chunk each byte came from.
struct TDirStream {
  std::string Bytes;
  std::vector<size_t> Starts;  // offset of each chunk's first byte
  std::vector<size_t> Chunks;  // its index in the flow
  std::vector<size_t> Gaps;    // offsets where bytes are missing before
  std::vector<uint64_t> GapSizes;

  explicit TDirStream(std::span<const TDecoderData> chunks, TFlowDirection direction) {
    for (size_t i = 0; i < chunks.size(); ++i) {
      if (chunks[i].Direction() != direction) continue;
      if (chunks[i].GapBefore()) {
        Gaps.push_back(Bytes.size());
        GapSizes.push_back(chunks[i].GapBefore());
      }
      Starts.push_back(Bytes.size());
      Chunks.push_back(i);
      Bytes.append(reinterpret_cast<const char*>(chunks[i].Bytes().data()), chunks[i].Length());
    }
  }
  size_t ChunkAt(size_t offset) const {
    auto it = std::upper_bound(Starts.begin(), Starts.end(), offset);
    return Chunks[static_cast<size_t>(it - Starts.begin()) - 1];
  }
  bool GapWithin(size_t from, size_t to) const {
    auto it = std::upper_bound(Gaps.begin(), Gaps.end(), from);
    return it != Gaps.end() && *it < to;
  }
  // Bytes missing from holes in [from, to).
  uint64_t MissingIn(size_t from, size_t to) const {
    uint64_t missing = 0;
    for (auto it = std::upper_bound(Gaps.begin(), Gaps.end(), from); it != Gaps.end() && *it < to;
         ++it)
      missing += GapSizes[static_cast<size_t>(it - Gaps.begin())];
    return missing;
  }
  // Where `length` bytes from `from` end here when the holes in between count as bytes; at most
  // the end of the data (a length near 2^64 included).
  size_t EndAfter(size_t from, uint64_t length) const {
    uint64_t present = length;  // bytes of the range that are here
    size_t i = static_cast<size_t>(std::lower_bound(Gaps.begin(), Gaps.end(), from) - Gaps.begin());
    for (; i < Gaps.size() && Gaps[i] - from < present; ++i) {
      uint64_t before = Gaps[i] - from;
      present = GapSizes[i] >= present - before ? before : present - GapSizes[i];
    }
    return present >= Bytes.size() - from ? Bytes.size() : from + static_cast<size_t>(present);
  }
};

struct TRequest {
  std::string Line;
  bool Listed;  // GET or POST
  bool Head;
  size_t Chunk;
  int Response = -1;
};

// A status line "HTTP/1.x" in [from, to) at a line start or just behind a hole, or npos.
size_t FindStatusLine(const TDirStream& stream, size_t from, size_t to) {
  const std::string& s = stream.Bytes;
  for (size_t p = from; p < to; ++p) {
    p = s.find("HTTP/1.", p);
    if (p == std::string::npos || p >= to) return std::string::npos;
    if (p == from || s[p - 1] == '\n' ||
        std::binary_search(stream.Gaps.begin(), stream.Gaps.end(), p))
      return p;
  }
  return std::string::npos;
}

// End of the header block starting at `from` (the offset after its empty line), or npos. The
// search stops at the first empty line of either kind, so framing a stream of many responses
// reads each byte a bounded number of times.
size_t HeaderEnd(std::string_view s, size_t from, size_t& headerLen) {
  size_t crlf = s.find("\r\n\r\n", from);
  const size_t lfLimit = crlf == std::string_view::npos ? s.size() : crlf + 2;
  size_t lf = s.substr(0, lfLimit).find("\n\n", from);
  if (crlf == std::string_view::npos && lf == std::string_view::npos) return std::string::npos;
  if (lf < crlf) {
    headerLen = lf - from;
    return lf + 2;
  }
  headerLen = crlf - from;
  return crlf + 4;
}

// Header fields of a header block: name and value of each "Name: value" line.
std::vector<std::pair<std::string_view, std::string_view>> HeaderFields(std::string_view header) {
  std::vector<std::pair<std::string_view, std::string_view>> fields;
  size_t pos = 0;
  while (pos < header.size()) {
    size_t eol = header.find('\n', pos);
    std::string_view line =
        header.substr(pos, eol == std::string_view::npos ? std::string_view::npos : eol - pos);
    pos = eol == std::string_view::npos ? header.size() : eol + 1;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    fields.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
  }
  return fields;
}

// Reads a line of `s` from `pos`: returns it without its line end and moves `pos` past it.
std::string_view ReadLine(std::string_view s, size_t& pos) {
  size_t eol = s.find('\n', pos);
  std::string_view line;
  if (eol == std::string_view::npos) {
    line = s.substr(pos);
    pos = s.size();
  } else {
    line = s.substr(pos, eol - pos);
    pos = eol + 1;
  }
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The chunk size at the start of a size line: its leading hex digits (0 when there are none),
// saturating instead of overflowing.
uint64_t ChunkSize(std::string_view line) {
  line = Trim(line);
  uint64_t size = 0;
  for (char c : line) {
    int v = (c >= '0' && c <= '9')   ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : -1;
    if (v < 0) break;
    if (size > (UINT64_MAX >> 4)) return UINT64_MAX;
    size = size << 4 | uint64_t(v);
  }
  return size;
}

// A Content-Length: decimal digits and nothing else (blanks around them aside), saturating. False
// for anything else ("-1", "+5", "0x5", "5 bytes", empty): the length is then unknown, not 0.
bool ContentLength(std::string_view value, uint64_t& length) {
  value = Trim(value);
  if (value.empty()) return false;
  uint64_t v = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return false;
    v = v > UINT64_MAX / 10 - 1 ? UINT64_MAX : v * 10 + uint64_t(c - '0');
  }
  length = v;
  return true;
}

// Walks a chunked body from `pos`; returns the offset after it (bounded by the data).
size_t ChunkedEnd(std::string_view s, size_t pos) {
  while (pos < s.size()) {
    uint64_t size = ChunkSize(ReadLine(s, pos));
    if (size == 0) {
      // Trailer fields up to the empty line.
      while (pos < s.size() && !ReadLine(s, pos).empty()) {
      }
      return pos;
    }
    if (size > s.size() - pos) return s.size();
    pos += size;
    ReadLine(s, pos);
  }
  return pos;
}

}  // namespace

bool IsHttpRequestLine(std::string_view line) {
  return (StartsWithNoCase(line, "GET") || StartsWithNoCase(line, "POST")) &&
         (EndsWithNoCase(line, "HTTP/1.0") || EndsWithNoCase(line, "HTTP/1.1"));
}

namespace {

// Where the line from `pos` ends: at the first CR, LF or zero byte (binary data is not text), or
// at the end of the data. One pass over the bytes (find_first_of would look each byte up in the
// set with a call of its own).
size_t LineEnd(const std::string& s, size_t pos) {
  const char* p = s.data() + pos;
  const char* end = s.data() + s.size();
  while (p < end && *p != '\r' && *p != '\n' && *p != '\0') ++p;
  return static_cast<size_t>(p - s.data());
}

// The request lines of the client's data, split at CR, LF or CR LF; a hole in the data also
// ends a line.
std::vector<TRequest> CollectRequestLines(const TDirStream& client) {
  std::vector<TRequest> requests;
  size_t gapIndex = 0;
  for (size_t pos = 0; pos < client.Bytes.size();) {
    size_t end = LineEnd(client.Bytes, pos);
    while (gapIndex < client.Gaps.size() && client.Gaps[gapIndex] <= pos) ++gapIndex;
    if (gapIndex < client.Gaps.size() && client.Gaps[gapIndex] < end) end = client.Gaps[gapIndex];
    // A request normally starts a line; it may also start a segment that follows stray bytes
    // on the same line (a keep-alive probe, the end of an upload).
    std::vector<size_t> starts = {pos};
    for (auto it = std::upper_bound(client.Starts.begin(), client.Starts.end(), pos);
         it != client.Starts.end() && *it < end; ++it)
      starts.push_back(*it);
    bool found = false;
    for (int pass = 0; pass < 2 && !found; ++pass) {
      for (size_t at : starts) {
        std::string_view line(client.Bytes.data() + at, end - at);
        std::string_view method;
        bool listed = IsHttpRequestLine(line);
        if ((pass == 0 && !listed) || !IsAnyRequestLine(line, method)) continue;
        requests.push_back({AnsiToUtf8(line), listed,
                            StartsWithNoCase(method, "HEAD") && method.size() == 4,
                            client.ChunkAt(at)});
        found = true;
        break;
      }
    }
    pos = end;
    if (pos < client.Bytes.size() && client.Bytes[pos] == '\0') ++pos;
    if (pos < client.Bytes.size() && client.Bytes[pos] == '\r') ++pos;
    if (pos < client.Bytes.size() && client.Bytes[pos] == '\n') ++pos;
  }
  return requests;
}

// Where the body of the response whose header runs from `start` to `bodyStart` (`headerLen`
// bytes) ends: at once for 1xx, 204, 304 and answers to HEAD, else after the chunks or the
// Content-Length, else at the end of the data.
size_t ResponseEnd(const TDirStream& server, size_t start, size_t bodyStart, size_t headerLen,
                   int status, const TRequest* request) {
  const std::string& s = server.Bytes;
  if (bodyStart == std::string::npos) return s.size();
  std::string_view header(s.data() + start, headerLen);
  bool chunked = false;
  uint64_t length = 0;
  bool haveLength = false;
  for (const auto& [name, value] : HeaderFields(header)) {
    if (StartsWithNoCase(name, "Transfer-Encoding") && name.size() == 17)
      chunked = ContainsNoCase(value, "chunked");
    else if (StartsWithNoCase(name, "Content-Length") && name.size() == 14)
      haveLength = ContentLength(value, length);  // unknown: the body runs to the end
  }
  if ((status >= 100 && status < 200) || status == 204 || status == 304 ||
      (request && request->Head))
    return bodyStart;
  if (chunked) return ChunkedEnd(s, bodyStart);
  if (haveLength) return server.EndAfter(bodyStart, length);
  return s.size();
}

// The responses in the server's data as [start, end), each given to the earliest unanswered
// request sent before it (its Response indexes the result).
std::vector<std::pair<size_t, size_t>> PairResponses(const TDirStream& server,
                                                     std::vector<TRequest>& requests) {
  const std::string& s = server.Bytes;
  std::vector<std::pair<size_t, size_t>> responses;
  size_t next = 0;  // first unanswered request
  for (size_t pos = 0; pos < s.size();) {
    size_t start = FindStatusLine(server, pos, s.size());
    if (start == std::string::npos) break;
    size_t headerLen = 0;
    size_t bodyStart = HeaderEnd(s, start, headerLen);
    int status = 0;
    if (start + 12 <= s.size() && s[start + 8] == ' ')
      status = std::atoi(s.substr(start + 9, 3).c_str());
    size_t chunk = server.ChunkAt(start);
    while (next < requests.size() && requests[next].Response >= 0) ++next;
    TRequest* request =
        next < requests.size() && requests[next].Chunk < chunk ? &requests[next] : nullptr;

    size_t end = ResponseEnd(server, start, bodyStart, headerLen, status, request);
    // Bytes missing inside the response: the next response may begin behind the hole.
    if (server.GapWithin(start, end)) {
      size_t after = FindStatusLine(server, start + 1, end);
      if (after != std::string::npos) end = after;
    }
    if (end <= start) end = start + 1;
    if (!(status >= 100 && status < 200) && request) {
      request->Response = static_cast<int>(responses.size());
      responses.emplace_back(start, end);
    }
    pos = end;
  }
  return responses;
}

}  // namespace

THttpRequests CollectHttpRequests(std::span<const TDecoderData> chunks) {
  THttpRequests result;
  TDirStream client(chunks, fdCTOS);
  if (client.Bytes.empty()) {
    result.Error = "Stream parsing error: No data available";
    return result;
  }
  std::vector<TRequest> requests = CollectRequestLines(client);
  bool any =
      std::any_of(requests.begin(), requests.end(), [](const TRequest& r) { return r.Listed; });
  if (!any) {
    result.Error = "Stream parsing error: No HTTP sessions found";
    return result;
  }

  TDirStream server(chunks, fdSTOC);
  const std::vector<std::pair<size_t, size_t>> responses = PairResponses(server, requests);
  const std::string& s = server.Bytes;
  for (const TRequest& r : requests) {
    if (!r.Listed) continue;
    THttpExchange exchange;
    exchange.RequestLine = r.Line;
    if (r.Response >= 0) {
      auto [from, to] = responses[static_cast<size_t>(r.Response)];
      exchange.Response.assign(s.begin() + static_cast<ptrdiff_t>(from),
                               s.begin() + static_cast<ptrdiff_t>(to));
      exchange.Missing = server.MissingIn(from, to);
    }
    result.Exchanges.push_back(std::move(exchange));
  }
  return result;
}

namespace {

// Inflates `in` (gzip when `gzip`, else zlib, falling back to raw deflate when the zlib header
// is missing) into `out`, at most `limit` bytes. Returns an error text or empty.
std::string Inflate(const TBytes& in, bool gzip, size_t limit, TBytes& out) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    int windowBits = gzip ? 31 : attempt == 0 ? 15 : -15;
    z_stream z{};
    if (inflateInit2(&z, windowBits) != Z_OK) return "zlib cannot start";
    out.clear();
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(std::min<size_t>(in.size(), UINT32_MAX));
    uint8_t buffer[65536];
    int rc = Z_OK;
    std::string error;
    while (rc == Z_OK) {
      z.next_out = buffer;
      z.avail_out = sizeof buffer;
      rc = inflate(&z, Z_NO_FLUSH);
      size_t produced = sizeof buffer - z.avail_out;
      if (out.size() + produced > limit) {
        out.insert(out.end(), buffer, buffer + (limit - out.size()));
        error = Format("the body inflates to more than %zu MB; only the first %zu MB are shown",
                       limit >> 20, limit >> 20);
        break;
      }
      out.insert(out.end(), buffer, buffer + produced);
      if (rc == Z_BUF_ERROR || (rc == Z_OK && z.avail_in == 0 && produced == 0)) {
        error = "the compressed data ends early";
        break;
      }
    }
    bool badHeader = rc == Z_DATA_ERROR && z.total_out == 0 && !gzip && attempt == 0;
    if (error.empty() && rc != Z_STREAM_END)
      error = std::string("invalid compressed data: ") + (z.msg ? z.msg : "unknown error");
    inflateEnd(&z);
    if (badHeader) continue;  // no zlib wrapper: try raw deflate
    return error;
  }
  return "invalid compressed data";
}

}  // namespace

THttpBody DecodeHttpResponse(std::span<const uint8_t> response, size_t limit) {
  THttpBody result;
  std::string_view text(reinterpret_cast<const char*>(response.data()), response.size());
  size_t headerLen = 0;
  size_t bodyStart = HeaderEnd(text, 0, headerLen);
  if (bodyStart == std::string_view::npos) {
    // No empty line: all of it is header, the body is not there.
    result.Header = AnsiToUtf8(text);
    return result;
  }
  std::string_view header = text.substr(0, headerLen);
  result.Header = AnsiToUtf8(header);
  std::string_view body = text.substr(bodyStart);

  bool chunked = false, gzip = false, deflate = false, haveLength = false;
  uint64_t length = 0;
  for (const auto& [name, value] : HeaderFields(header)) {
    if (StartsWithNoCase(name, "Content-Length") && name.size() == 14) {
      haveLength = ContentLength(value, length);
      if (!haveLength)
        result.Notes.push_back(
            Format("the Content-Length \"%s\" is not a number: the body is read "
                   "to the end of the stream",
                   AnsiToUtf8(Trim(value)).c_str()));
    } else if (StartsWithNoCase(name, "Transfer-Encoding") && name.size() == 17) {
      chunked = chunked || ContainsNoCase(value, "chunked");
    } else if (StartsWithNoCase(name, "Content-Encoding") && name.size() == 16) {
      if (ContainsNoCase(value, "gzip"))
        gzip = true;
      else if (ContainsNoCase(value, "deflate"))
        deflate = true;
    } else if (StartsWithNoCase(name, "Content-Type") && name.size() == 12) {
      result.ContentType = std::string(value);
    }
  }

  TBytes data;
  std::string error;
  if (chunked) {
    size_t pos = 0;
    while (pos < body.size()) {
      uint64_t size = ChunkSize(ReadLine(body, pos));
      if (size == 0) break;
      if (size > body.size() - pos) {
        error = Format("a chunk of %llu bytes goes beyond the %zu bytes present",
                       static_cast<unsigned long long>(size), body.size() - pos);
        size = body.size() - pos;
      }
      if (data.size() + size > limit) {
        error = Format("the body is larger than %zu MB; only the first %zu MB are shown",
                       limit >> 20, limit >> 20);
        size = limit - data.size();
      }
      data.insert(data.end(), body.begin() + static_cast<ptrdiff_t>(pos),
                  body.begin() + static_cast<ptrdiff_t>(pos + size));
      pos += size;
      if (!error.empty()) break;
      ReadLine(body, pos);
    }
  } else {
    data.assign(body.begin(), body.begin() + static_cast<ptrdiff_t>(std::min(body.size(), limit)));
    if (body.size() > limit)
      error = Format("the body is larger than %zu MB; only the first %zu MB are shown", limit >> 20,
                     limit >> 20);
    else if (haveLength && length > body.size())
      error = Format("the body is cut short: %zu of the %llu bytes announced are present",
                     body.size(), static_cast<unsigned long long>(length));
  }

  if (gzip || deflate) {
    std::string inflateError = Inflate(data, gzip, limit, result.Body);
    if (error.empty()) error = inflateError;
  } else {
    result.Body = std::move(data);
  }
  if (!error.empty()) result.Error = "Stream decompression error (" + error + ")";
  return result;
}

std::string HttpBodyExtension(const std::string& contentType) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {"text/html", ".html"},
      {"application/xhtml", ".html"},
      {"text/css", ".css"},
      {"javascript", ".js"},
      {"json", ".json"},
      {"xml", ".xml"},
      {"text/plain", ".txt"},
      {"image/gif", ".gif"},
      {"image/png", ".png"},
      {"image/jpeg", ".jpg"},
      {"image/jpg", ".jpg"},
      {"image/x-icon", ".ico"},
      {"image/vnd.microsoft.icon", ".ico"},
      {"image/svg", ".svg"},
      {"image/webp", ".webp"},
      {"application/pdf", ".pdf"},
      {"application/zip", ".zip"},
      {"text/", ".txt"},
  };
  for (const auto& [type, ext] : kTypes)
    if (ContainsNoCase(contentType, type)) return ext;
  return ".bin";
}

}  // namespace tw
