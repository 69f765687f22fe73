// HTTP exchanges of a flow: request lines, response pairing, de-chunking and inflation.
#include <gtest/gtest.h>
#include <zlib.h>

#include "core/flows/http_view.h"
#include "tests/flows/tcp_frames.h"

namespace tw::test {
namespace {

// A flow written as alternating client ('>') and server ('<') chunks.
struct THttpFlow {
  TDecoderList List;
  TDecoderItem* Flow;
  THttpFlow() { Flow = &List.Add(TIPAddr(), 40000, TIPAddr(), 80); }
  // gap goes to AddData with the chunk; the test of a body with bytes missing uses it as the count
  // of bytes missing before that chunk.
  THttpFlow& C(std::string_view s, uint64_t gap = 0) { return Add(fdCTOS, s, gap); }
  THttpFlow& S(std::string_view s, uint64_t gap = 0) { return Add(fdSTOC, s, gap); }
  THttpFlow& Add(TFlowDirection d, std::string_view s, uint64_t gap) {
    List.AddData(*Flow, d, {reinterpret_cast<const uint8_t*>(s.data()), s.size()}, gap);
    return *this;
  }
  THttpRequests Requests() const { return CollectHttpRequests(Flow->DataList()); }
};

std::string Str(const TBytes& b) {
  return std::string(b.begin(), b.end());
}

// Without an error pointer a decode error fails the running test; with one, the caller checks the
// error itself.
std::string Body(const THttpExchange& e, std::string* error = nullptr) {
  THttpBody body = DecodeHttpResponse(e.Response);
  if (error)
    *error = body.Error;
  else
    EXPECT_EQ(body.Error, "");
  return Str(body.Body);
}

// zlib's windowBits pick the wrapper: 31 writes gzip, 15 the zlib wrapper and -15 raw deflate. The
// buffer of deflateBound plus 32 bytes lets one Z_FINISH call end the stream; the string is then
// cut to total_out.
std::string Compress(const std::string& data, int windowBits) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, data.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Splits data into pieces of `piece` bytes, each led by its size in hex; "abcdefghij" with piece 7
// gives "7\r\nabcdefg\r\n3\r\nhij\r\n0\r\n\r\n".
std::string Chunked(const std::string& data, size_t piece) {
  std::string out;
  for (size_t i = 0; i < data.size(); i += piece) {
    std::string part = data.substr(i, piece);
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", part.size());
    out += size + part + "\r\n";
  }
  return out + "0\r\n\r\n";
}

// Only GET and POST with HTTP/1.0 or HTTP/1.1, in any case, pass as request lines here; PUT,
// HTTP/2, a missing version and a status line do not.
TEST(HttpView, RequestLinesAndTheirErrors) {
  struct {
    const char* Line;
    bool Request;
  } lines[] = {
      {"GET /index.html HTTP/1.1", true}, {"get / http/1.0", true},
      {"POST /form HTTP/1.0", true},      {"GET / HTTP/2", false},
      {"PUT /x HTTP/1.1", false},         {"GET /", false},
      {"HTTP/1.1 200 OK", false},
  };
  for (const auto& row : lines) EXPECT_EQ(IsHttpRequestLine(row.Line), row.Request) << row.Line;

  // A flow with no client data, empty or server-only, gives one error; client data with no
  // HTTP/1.x request line, as with HTTP/2 and its preface, gives another.
  EXPECT_EQ(THttpFlow().Requests().Error, "Stream parsing error: No data available");
  EXPECT_EQ(THttpFlow().S("HTTP/1.1 200 OK\r\n\r\n").Requests().Error,
            "Stream parsing error: No data available");
  THttpFlow h2;
  h2.C("GET / HTTP/2\r\nHost: x\r\n\r\n").S("HTTP/2 200\r\n\r\n");
  EXPECT_EQ(h2.Requests().Error, "Stream parsing error: No HTTP sessions found");
  THttpFlow preface;
  preface.C("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n");
  EXPECT_EQ(preface.Requests().Error, "Stream parsing error: No HTTP sessions found");
}

TEST(HttpView, SimplePageAndLowerCaseRequest) {
  THttpFlow f;
  f.C("get /index.html http/1.0\r\nHost: a\r\n\r\n")
      .S("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5\r\n\r\nhello");
  THttpRequests r = f.Requests();
  ASSERT_EQ(r.Error, "");
  ASSERT_EQ(r.Exchanges.size(), 1u);
  EXPECT_EQ(r.Exchanges[0].RequestLine, "get /index.html http/1.0");
  THttpBody body = DecodeHttpResponse(r.Exchanges[0].Response);
  EXPECT_EQ(Str(body.Body), "hello");
  EXPECT_EQ(body.ContentType, "text/html");
  // Header holds the status and header lines without the empty line that ends them.
  EXPECT_EQ(body.Header, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5");
  EXPECT_EQ(HttpBodyExtension(body.ContentType), ".html");
}

TEST(HttpView, ResponsesArePairedWithTheirOwnRequests) {
  const std::string ok1 = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\none";
  const std::string ok2 = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\ntwo";
  // The same request twice: each shows the response that followed it.
  THttpFlow twice;
  twice.C("GET /a HTTP/1.1\r\n\r\n").S(ok1).C("GET /a HTTP/1.1\r\n\r\n").S(ok2);
  THttpRequests r = twice.Requests();
  ASSERT_EQ(r.Exchanges.size(), 2u);
  EXPECT_EQ(Body(r.Exchanges[0]), "one");
  EXPECT_EQ(Body(r.Exchanges[1]), "two");

  // Pipelined requests in one segment, answered in one segment; a HEAD (not listed) and an
  // interim 100 response keep their places; a response split over segments stays whole.
  THttpFlow pipe;
  // Three requests in one segment, but only GET /1 and POST /3 are exchanges. The 999-byte
  // response answers the HEAD and takes no body, and the 100 Continue is skipped, so POST gets
  // "two" though its headers arrive split over two segments.
  pipe.C("GET /1 HTTP/1.1\r\nHost: h\r\n\r\nHEAD /h HTTP/1.1\r\n\r\nPOST /3 HTTP/1.1\r\n"
         "Content-Length: 4\r\n\r\nbody")
      .S(ok1 + "HTTP/1.1 200 OK\r\nContent-Length: 999\r\n\r\n" +
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-")
      .S("Length: 3\r\n\r\ntwo");
  r = pipe.Requests();
  ASSERT_EQ(r.Exchanges.size(), 2u);
  EXPECT_EQ(r.Exchanges[1].RequestLine, "POST /3 HTTP/1.1");
  EXPECT_EQ(Body(r.Exchanges[0]), "one");
  EXPECT_EQ(Body(r.Exchanges[1]), "two");

  // A request line split over two segments is found; a request without answer gets nothing;
  // a response before any request is nobody's.
  THttpFlow split;
  // The stray response comes before any request and is dropped; "GET /long/pa" and "th HTTP/1.1"
  // join into one request line; "x" is no request; GET /late gets no response, so its Response
  // stays empty.
  split.S("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nstray")
      .C("GET /long/pa")
      .C("th HTTP/1.1\r\n\r\n")
      .S(ok1)
      .C("x")
      .C("GET /late HTTP/1.1\r\n\r\n");
  r = split.Requests();
  ASSERT_EQ(r.Exchanges.size(), 2u);
  EXPECT_EQ(r.Exchanges[1].RequestLine, "GET /late HTTP/1.1");
  EXPECT_EQ(r.Exchanges[0].RequestLine, "GET /long/path HTTP/1.1");
  EXPECT_EQ(Body(r.Exchanges[0]), "one");
  EXPECT_TRUE(r.Exchanges[1].Response.empty());
}

// Content-Length 10 with 5 bytes present, then a gap of 5 before the next segment: the gap
// completes the first body, so the second response starts where it should and /2 gets "two".
TEST(HttpView, ABodyWithBytesMissingDoesNotSwallowTheNextResponse) {
  THttpFlow f;
  f.C("GET /1 HTTP/1.1\r\n\r\nGET /2 HTTP/1.1\r\n\r\n")
      .S("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n01234")
      .S("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\ntwo", 5);
  THttpRequests r = f.Requests();
  ASSERT_EQ(r.Exchanges.size(), 2u);
  EXPECT_EQ(Body(r.Exchanges[1]), "two");
}

TEST(HttpView, BodiesAreDechunkedAndInflated) {
  const std::string text = "hello, compressed world; hello, compressed world";
  struct {
    const char* Name;
    std::string Headers, Body, Expected;
  } rows[] = {
      {"chunked", "Transfer-Encoding: chunked\r\n", "5\r\nhello\r\n0\r\n\r\n", "hello"},
      {"chunk extensions and trailers", "Transfer-Encoding: chunked\r\n",
       "3;x=y\r\nabc\r\n2\r\nde\r\n0\r\nTrailer: t\r\n\r\n", "abcde"},
      {"header names in any case", "transfer-encoding: Chunked\r\n", "2\r\nok\r\n0\r\n\r\n", "ok"},
      {"gzip", "Content-Encoding: gzip\r\n", Compress(text, 31), text},
      {"gzip inside chunked", "Transfer-Encoding: chunked\r\nContent-Encoding: gzip\r\n",
       Chunked(Compress(text, 31), 7), text},
      {"deflate with the zlib wrapper", "Content-Encoding: deflate\r\n", Compress(text, 15), text},
      {"deflate without the zlib wrapper", "Content-Encoding: deflate\r\n", Compress(text, -15),
       text},
      {"identity", "Content-Length: 4\r\n", "same", "same"},
  };
  for (const auto& row : rows) {
    std::string response = "HTTP/1.1 200 OK\r\n" + row.Headers + "\r\n" + row.Body;
    THttpBody body =
        DecodeHttpResponse({reinterpret_cast<const uint8_t*>(response.data()), response.size()});
    EXPECT_EQ(Str(body.Body), row.Expected) << row.Name;
    EXPECT_EQ(body.Error, "") << row.Name;
  }
}

TEST(HttpView, BadBodiesAreBoundedAndReported) {
  auto decode = [](const std::string& headers, const std::string& body, size_t limit) {
    std::string response = "HTTP/1.1 200 OK\r\n" + headers + "\r\n" + body;
    return DecodeHttpResponse({reinterpret_cast<const uint8_t*>(response.data()), response.size()},
                              limit);
  };
  // ffff announces 65535 bytes but only abc follows: the body keeps the 3 present and the error
  // names both counts.
  THttpBody beyond = decode("Transfer-Encoding: chunked\r\n", "ffff\r\nabc", kHttpBodyLimit);
  EXPECT_EQ(Str(beyond.Body), "abc");
  EXPECT_EQ(beyond.Error,
            "Stream decompression error (a chunk of 65535 bytes goes beyond the 3 bytes present)");
  // 23 hex digits overflow 64 bits; the two bytes present are still the body, with some error.
  THttpBody huge =
      decode("Transfer-Encoding: chunked\r\n", "fffffffffffffffffffffff\r\nxy", kHttpBodyLimit);
  EXPECT_EQ(Str(huge.Body), "xy");
  EXPECT_NE(huge.Error, "");

  THttpBody corrupt = decode("Content-Encoding: gzip\r\n", "not gzip at all", kHttpBodyLimit);
  EXPECT_NE(corrupt.Error.find("Stream decompression error (invalid compressed data"),
            std::string::npos);
  // Dropping the last 10 bytes removes gzip's 8-byte trailer and 2 bytes of compressed data, so
  // inflation stops before the stream ends.
  std::string gz = Compress("truncated stream of text", 31);
  THttpBody cut =
      decode("Content-Encoding: gzip\r\n", gz.substr(0, gz.size() - 10), kHttpBodyLimit);
  EXPECT_EQ(cut.Error, "Stream decompression error (the compressed data ends early)");

  // A small bomb against a 1 MB limit: 8 MB of zeros inflate no further than the limit.
  THttpBody bomb =
      decode("Content-Encoding: gzip\r\n", Compress(std::string(8 << 20, '\0'), 31), 1 << 20);
  // 8 << 20 is 8,388,608 zeros against a limit of 1 << 20, 1,048,576 bytes: the body stops at
  // exactly the limit.
  EXPECT_EQ(bomb.Body.size(), size_t(1) << 20);
  EXPECT_EQ(bomb.Error,
            "Stream decompression error (the body inflates to more than 1 MB; only the first 1 MB "
            "are shown)");

  // No empty line: everything is header.
  THttpBody headless = decode("Server: x", "", kHttpBodyLimit);
  // The response is just the status line and "Server: x\r\n", with no empty line after it, so
  // there is no body and no error.
  EXPECT_TRUE(headless.Body.empty());
  EXPECT_EQ(headless.Error, "");
}

}  // namespace
}  // namespace tw::test
