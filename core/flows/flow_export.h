// Export of a data flow into a folder: the client's and the server's byte streams and the
// decoded HTTP response bodies, as the command line's flows --export writes them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "flows/decoder_item.h"

namespace tw {

// Writes N.client and N.server (each direction's payload in delivery order; written even when
// empty) and N.http-K.EXT for every HTTP response whose body decodes to at least one byte (K the
// exchange's number from 1, EXT from its content type). Every file is written whole with one
// gathered write under a temporary name and put in place when complete (TAtomicFile); throws
// TFileError when one cannot be written. Returns the warnings about the flow (missing bytes,
// bodies that did not decode), one line each, in the order the files were written.
std::vector<std::string> ExportFlow(const TDecoderItem& flow, const std::filesystem::path& dir);

}  // namespace tw
