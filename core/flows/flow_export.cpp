/*
 * Writes a flow's client and server byte streams and its decoded HTTP response bodies as files of
 * an export folder. ExportFlow builds each file's list of iovec pieces, which point at the flow's
 * own bytes without copying them. WriteWhole chooses how to write: an exclusive create relative to
 * the folder descriptor when the folder is fresh, otherwise TAtomicFile. WriteAll loops writev
 * across the vector limit and short writes, and every failure becomes a TFileError through Fail.
 * Warnings are collected in the order the files are written.
 */
#include "core/flows/flow_export.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "core/flows/http_view.h"
#include "core/shared/atomic_file.h"
#include "core/shared/errors.h"
#include "core/shared/formatting.h"

namespace tw {

namespace {

#ifdef IOV_MAX
constexpr size_t kMaxVectors = IOV_MAX;
#else
constexpr size_t kMaxVectors = 1024;
#endif

// Writes all the pieces to `file` with as few system calls as the system's vector limit allows
// (one for all but the longest flows). Returns 0 or the error.
int WriteAll(int file, std::vector<iovec>& pieces) {
  size_t first = 0;
  while (first < pieces.size()) {
    // The count is capped because writev rejects more vectors than the system limit, so 3000
    // pieces with a limit of 1024 go out in three calls.
    const int count = static_cast<int>(std::min(pieces.size() - first, kMaxVectors));
    ssize_t written = ::writev(file, &pieces[first], count);
    if (written < 0) {
      // An interrupted call is retried with `first` unchanged, since nothing was written.
      if (errno == EINTR) continue;
      return errno;
    }
    // Step over what went out; a short write leaves the rest of a piece for the next call.
    size_t left = static_cast<size_t>(written);
    while (first < pieces.size() && left >= pieces[first].iov_len) left -= pieces[first++].iov_len;
    // For example, with pieces of 100 and 50 bytes and 120 written, the first piece is skipped and
    // 20 bytes remain, so the second piece now starts 20 bytes in and holds 30.
    if (left) {
      pieces[first].iov_base = static_cast<uint8_t*>(pieces[first].iov_base) + left;
      pieces[first].iov_len -= left;
    }
  }
  return 0;
}

// The strerror text goes into the message and is also passed on by itself as the error's second
// argument.
[[noreturn]] void Fail(const char* what, const std::string& fileName, int error) {
  const std::string reason = std::strerror(error);
  throw TFileError(std::string(what) + " \"" + fileName + "\": " + reason, reason);
}

// Writes the pieces as the file `name` of the folder.
void WriteWhole(const TExportFolder& folder, const std::string& name, std::vector<iovec>& pieces) {
  // The path only names the file in messages and for TAtomicFile; the fresh route opens relative
  // to the folder descriptor.
  const std::string path = (folder.Path() / name).string();
  if (folder.Fresh()) {
    // O_EXCL never opens what stands at the name, a symbolic link included.
    const int file = ::openat(folder.Descriptor(), name.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (file >= 0) {
      int error = WriteAll(file, pieces);
      // A close error is kept only when the write succeeded, so a write error is the one reported.
      if (::close(file) != 0 && !error) error = errno;
      // On any error the partly written file is unlinked before throwing, so none is left behind.
      if (error) {
        ::unlinkat(folder.Descriptor(), name.c_str(), 0);
        Fail("Cannot write file", path, error);
      }
      return;
    }
    // EEXIST falls through to the TAtomicFile route below; any other error throws.
    if (errno != EEXIST) Fail("Cannot create file", path, errno);
  }
  TAtomicFile file(path);
  // Commit is reached only after WriteAll has sent every byte.
  if (int error = WriteAll(file.Descriptor(), pieces)) Fail("Cannot write file", path, error);
  file.Commit();
}

iovec Piece(std::span<const uint8_t> bytes) {
  // iovec's base pointer is not const, but writev only reads through it.
  return {const_cast<uint8_t*>(bytes.data()), bytes.size()};
}

}  // namespace

TExportFolder::TExportFolder(const std::filesystem::path& path, bool fresh)
    : FPath(path), FFresh(fresh) {
  // An empty path opens the current directory; O_PATH yields a descriptor used only as the base
  // for openat.
  FFolder = ::open(path.empty() ? "." : path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (FFolder < 0) Fail("Cannot create file", path.string(), errno);
}

TExportFolder::~TExportFolder() {
  ::close(FFolder);
}

std::vector<std::string> ExportFlow(const TDecoderItem& flow, const std::filesystem::path& dir) {
  // The temporary folder lives until the end of the full expression, so through the whole export;
  // `false` sends every file through TAtomicFile.
  return ExportFlow(flow, TExportFolder(dir, false));
}

std::vector<std::string> ExportFlow(const TDecoderItem& flow, const TExportFolder& folder) {
  std::vector<std::string> warnings;
  const std::string n = std::to_string(flow.N());
  std::vector<iovec> pieces;
  for (TFlowDirection direction : {fdCTOS, fdSTOC}) {
    // The vector is reused for each file; clear keeps its capacity.
    pieces.clear();
    // Zero-length chunks are skipped; a direction with no data still produces an empty file.
    for (const TDecoderData& chunk : flow.DataList())
      if (chunk.Direction() == direction && chunk.Length()) pieces.push_back(Piece(chunk.Bytes()));
    WriteWhole(folder, n + (direction == fdCTOS ? ".client" : ".server"), pieces);
    if (uint64_t missing = flow.MissingBytes(direction))
      warnings.push_back(Format("flow %s: %llu bytes of the %s's data are missing from the capture",
                                n.c_str(), static_cast<unsigned long long>(missing),
                                direction == fdCTOS ? "client" : "server"));
  }
  THttpRequests http = CollectHttpRequests(flow.DataList());
  for (size_t k = 0; k < http.Exchanges.size(); ++k) {
    const THttpExchange& exchange = http.Exchanges[k];
    // K comes from the exchange index, so skipped exchanges leave gaps: a third exchange writes
    // N.http-3 even when the second had no response.
    if (exchange.Response.empty()) continue;
    THttpBody body = DecodeHttpResponse(exchange.Response);
    const std::string where = "flow " + n + ", " + exchange.RequestLine;
    if (!body.Error.empty()) warnings.push_back(where + ": " + body.Error);
    for (const std::string& note : body.Notes) warnings.push_back(where + ": " + note);
    if (exchange.Missing)
      warnings.push_back(Format("%s: %llu bytes of the response are missing from the capture",
                                where.c_str(), static_cast<unsigned long long>(exchange.Missing)));
    if (body.Body.empty()) continue;
    // The single piece points into body.Body, which outlives the write within this iteration.
    pieces.assign(1, Piece(body.Body));
    WriteWhole(folder, n + ".http-" + std::to_string(k + 1) + HttpBodyExtension(body.ContentType),
               pieces);
  }
  return warnings;
}

}  // namespace tw
