// HTTP pairing on streams a crafted capture can hold: lengths near 2^64, long runs of responses.
#include <gtest/gtest.h>

#include "core/flows/http_view.h"
#include "tests/flows/tcp_frames.h"

namespace tw::test {
namespace {

// One flow from port 40000 to 80 with blank addresses; Add appends a chunk in one direction with
// no bytes missing before it and returns the flow for chaining.
struct THttpFlow {
  TDecoderList List;
  TDecoderItem* Flow;
  THttpFlow() { Flow = &List.Add(TIPAddr(), 40000, TIPAddr(), 80); }
  THttpFlow& Add(TFlowDirection d, std::string_view s) {
    List.AddData(*Flow, d, {reinterpret_cast<const uint8_t*>(s.data()), s.size()}, 0);
    return *this;
  }
  THttpRequests Requests() const { return CollectHttpRequests(Flow->DataList()); }
};

std::string Str(const TBytes& b) {
  return std::string(b.begin(), b.end());
}

// Every announced length passes the 3 bytes present: the largest 64-bit value, a 26-digit number
// beyond it, 2^63 and 12. The response keeps all its bytes, the body keeps the 3 present, and the
// error quotes the length as read.
TEST(HttpHostile, AContentLengthBeyondTheStreamTakesWhatIsThereAndSaysSo) {
  for (const char* length :
       {"18446744073709551615", "99999999999999999999999999", "9223372036854775808", "12"}) {
    THttpFlow f;
    const std::string head =
        std::string("HTTP/1.1 200 OK\r\nContent-Length: ") + length + "\r\n\r\n";
    f.Add(fdCTOS, "GET / HTTP/1.1\r\n\r\n").Add(fdSTOC, head + "abc");
    THttpRequests r = f.Requests();
    ASSERT_EQ(r.Exchanges.size(), 1u) << length;
    EXPECT_EQ(Str(r.Exchanges[0].Response), head + "abc") << length;
    THttpBody body = DecodeHttpResponse(r.Exchanges[0].Response);
    EXPECT_EQ(Str(body.Body), "abc") << length;
    // The 26-digit length is reported as 18446744073709551615, the largest 64-bit value; the
    // others are quoted as written, and only that one begins with "99".
    EXPECT_EQ(body.Error,
              std::string("Stream decompression error (the body is cut short: 3 of "
                          "the ") +
                  (length[0] == '9' && length[1] == '9' ? "18446744073709551615" : length) +
                  " bytes announced are present)")
        << length;
  }
}

// A length that is not a plain decimal was read as 0: the body went, without a word.
TEST(HttpHostile, AContentLengthThatIsNoNumberLeavesTheLengthUnknown) {
  // Signs, a hex prefix, trailing words, an empty value and a comma all make the header no plain
  // decimal: the body runs to the end of the stream, with a note but no error.
  for (const char* length : {"-1", "+5", "0x5", "5 bytes", "", "5,5"}) {
    THttpFlow f;
    const std::string response =
        std::string("HTTP/1.1 200 OK\r\nContent-Length: ") + length + "\r\n\r\nhello, world";
    f.Add(fdCTOS, "GET / HTTP/1.1\r\n\r\n").Add(fdSTOC, response);
    THttpRequests r = f.Requests();
    ASSERT_EQ(r.Exchanges.size(), 1u) << length;
    EXPECT_EQ(Str(r.Exchanges[0].Response), response) << length;
    THttpBody body = DecodeHttpResponse(r.Exchanges[0].Response);
    EXPECT_EQ(Str(body.Body), "hello, world") << length;
    EXPECT_EQ(body.Error, "") << length;
    EXPECT_EQ(body.Notes, std::vector<std::string>{"the Content-Length \"" + std::string(length) +
                                                   "\" is not a number: the body is read to the "
                                                   "end of the stream"})
        << length;
  }
  // Blanks around the digits are no reason to doubt them.
  const std::string spaced = "HTTP/1.1 200 OK\r\nContent-Length:  5 \r\n\r\nhello";
  // Two blanks before the 5 and one after it still read as length 5, with no note.
  THttpBody body = DecodeHttpResponse(TBytes(spaced.begin(), spaced.end()));
  EXPECT_EQ(Str(body.Body), "hello");
  EXPECT_TRUE(body.Notes.empty());
}

TEST(HttpHostile, ResponsesOfEveryHeaderStylePairInOrder) {
  // Header blocks end in CR LF CR LF or in LF LF; a search for one must not run past the other.
  THttpFlow f;
  std::string requests, responses;
  const int count = 3000;
  for (int i = 0; i < count; ++i) {
    requests += "GET /" + std::to_string(i) + " HTTP/1.1\r\n\r\n";
    const std::string body = std::to_string(i);
    // Every third response, from i = 0, ends its lines in bare LF, so i = 3 gives "HTTP/1.1 200
    // OK\nContent-Length: 1\n\n3"; the others use CR LF.
    const char* end = i % 3 == 0 ? "\n" : "\r\n";
    responses += std::string("HTTP/1.1 200 OK") + end +
                 "Content-Length: " + std::to_string(body.size()) + end + end + body;
  }
  f.Add(fdCTOS, requests).Add(fdSTOC, responses);
  THttpRequests r = f.Requests();
  ASSERT_EQ(r.Exchanges.size(), size_t(count));
  // Steps of 499 sample indices 0 to 2994 across the whole run, checking that the pairing has not
  // drifted.
  for (int i = 0; i < count; i += 499) {
    EXPECT_EQ(r.Exchanges[i].RequestLine, "GET /" + std::to_string(i) + " HTTP/1.1");
    EXPECT_EQ(Str(DecodeHttpResponse(r.Exchanges[i].Response).Body), std::to_string(i));
  }
}

}  // namespace
}  // namespace tw::test
