/*
 * Writes command output to standard output and formats text for it. GuardStandardOutput puts
 * stdout on a cookie stream whose write loops over ::write and remembers the first failure's
 * errno. TOutput::Flush pushes its buffer through stdout and throws on a short write, and
 * FinishStandardOutput flushes at the end and reports the remembered failure first. AppendText and
 * AppendJsonString escape text byte by byte; both rely on Utf8Sequence to let only well-formed
 * UTF-8 through unchanged.
 */
#include "cli/cli_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/shared/codepage.h"
#include "core/shared/errors.h"

namespace tw::cli {

namespace {

// It is set only while it is 0, so later failures never replace the first reason.
int gStdoutError = 0;  // the first failed write's errno

std::string OutputFailure(int error) {
  return StandardOutputFailure(std::strerror(error));
}

// Short writes are resumed from where they stopped. On failure it returns the count already
// written, or -1 if none was, so stdio learns how far the data got.
ssize_t WriteStandardOutput(void*, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(STDOUT_FILENO, data + done, size - done);
    if (n < 0) {
      // A write interrupted by a signal is retried rather than reported as a failure.
      if (errno == EINTR) continue;
      if (gStdoutError == 0) gStdoutError = errno;
      return done > 0 ? static_cast<ssize_t>(done) : -1;
    }
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(size);
}

}  // namespace

std::string StandardOutputFailure(const std::string& reason) {
  return "Unable to write to the standard output (" + reason + ")";
}

void GuardStandardOutput() {
  cookie_io_functions_t functions{};
  functions.write = WriteStandardOutput;
  std::FILE* stream = ::fopencookie(nullptr, "w", functions);
  // If the cookie stream cannot be made, stdout is left as it was.
  if (!stream) return;
  // A terminal sees each line as it is written; anything else gets large blocks.
  std::setvbuf(stream, nullptr, ::isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF, 1 << 16);
  // Every later stdio write to stdout, printf included, goes through this stream.
  stdout = stream;
}

void TOutput::Flush() {
  if (FBuffer.empty()) return;
  // errno is cleared so that a short write that sets no errno can be told apart; it then reports
  // EIO.
  errno = 0;
  const size_t written = std::fwrite(FBuffer.data(), 1, FBuffer.size(), stdout);
  const int error = errno;
  const bool complete = written == FBuffer.size();
  // The buffer is emptied even on failure, so the destructor does not write the same bytes again.
  FBuffer.clear();
  if (!complete) throw TError(OutputFailure(error ? error : EIO));
}

std::string FinishStandardOutput() {
  errno = 0;
  // A failed write earlier leaves its bytes in the buffer: flushing tries them again and gives
  // the reason afresh.
  const bool flushed = std::fflush(stdout) == 0;
  // errno is copied at once, before any later call can change it.
  const int error = errno;
  // The first remembered failure wins over whatever the retrying flush reported.
  if (gStdoutError) return OutputFailure(gStdoutError);
  if (!flushed) return OutputFailure(error ? error : EIO);
  // An error flag left on the stream from an earlier write still fails the run even when this
  // flush succeeded.
  if (std::ferror(stdout)) return OutputFailure(EIO);
  return {};
}

namespace {

// Length of the valid UTF-8 sequence at `p` (at most `n` bytes), or 0.
size_t Utf8Sequence(const unsigned char* p, size_t n) {
  unsigned char c = p[0];
  size_t len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
  // Lead bytes 0xF5 to 0xFF fall into the 3-byte branch above; this clears them. For example, 0xC3
  // gives 2, 0xE2 gives 3, 0xF0 gives 4, and 0x80 to 0xC1 give 0.
  if (c >= 0xF5) len = 0;
  // A sequence cut off by the end of the text counts as invalid.
  if (len == 0 || len > n) return 0;
  for (size_t i = 1; i < len; ++i)
    if ((p[i] & 0xC0) != 0x80) return 0;
  if (c == 0xE0 && p[1] < 0xA0) return 0;   // overlong
  if (c == 0xED && p[1] >= 0xA0) return 0;  // surrogates
  if (c == 0xF0 && p[1] < 0x90) return 0;   // overlong
  if (c == 0xF4 && p[1] >= 0x90) return 0;  // past U+10FFFF
  return len;
}

}  // namespace

void AppendText(std::string& out, std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    // Runs of printable ASCII go in one piece.
    size_t run = i;
    while (run < n && p[run] >= 0x20 && p[run] < 0x7F) ++run;
    if (run > i) {
      out.append(text.data() + i, run - i);
      i = run;
      continue;
    }
    const unsigned char c = p[i];
    if (c == '\n' || c == '\r' || c == '\t') {
      out += '\\';
      out += c == '\n' ? 'n' : c == '\r' ? 'r' : 't';
      ++i;
    } else if (c < 0x80) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
      ++i;
    } else if (size_t len = Utf8Sequence(p + i, n - i)) {
      if (c == 0xC2 && p[i + 1] < 0xA0) {  // a C1 control
        out += "\\u00";
        out += kHex[p[i + 1] >> 4];
        out += kHex[p[i + 1] & 15];
      } else {
        out.append(text.data() + i, len);
      }
      i += len;
    } else {
      // Only the bad lead byte is escaped; scanning resumes at the next byte, so a valid sequence
      // right after it still passes unchanged.
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
      ++i;
    }
  }
}

std::string EscapedText(std::string_view text) {
  std::string out;
  AppendText(out, text);
  return out;
}

std::string JsonString(std::string_view text) {
  std::string out;
  AppendJsonString(out, text);
  return out;
}

void AppendJsonString(std::string& out, std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    // Runs of plain ASCII go in one piece.
    size_t run = i;
    while (run < n && p[run] >= 0x20 && p[run] < 0x80 && p[run] != '"' && p[run] != '\\') ++run;
    if (run > i) {
      out.append(text.data() + i, run - i);
      i = run;
      continue;
    }
    unsigned char c = p[i];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c < 0x20) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else if (size_t len = Utf8Sequence(p + i, n - i)) {
      out.append(text.data() + i, len);
      i += len;
    } else {
      // A byte that does not start valid UTF-8 becomes the UTF-8 for its Windows-1252 character,
      // so the output stays valid UTF-8.
      out += AnsiCharUtf8(c);
      ++i;
    }
  }
  out += '"';
}

}  // namespace tw::cli
