// Export of a data flow into a folder: the client's and the server's byte streams and the
// decoded HTTP response bodies, as the command line's flows --export writes them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/flows/decoder_item.h"

namespace tw {

// The folder an export writes into, held open so that each file is made relative to it. When
// the folder was empty as the export began (`Fresh`), no file of the export has anything to
// replace: each is created under its own name, exclusively and without following links, and
// written with one gathered write (three system calls a file); a file that fails is removed.
// Anything found at a name (a file of an earlier export of the same flow, a link planted
// meanwhile) goes the careful way of TAtomicFile, as every file of a folder that was not empty.
class TExportFolder {
 public:
  // Throws TFileError when the folder cannot be opened.
  TExportFolder(const std::filesystem::path& path, bool fresh);
  ~TExportFolder();
  TExportFolder(const TExportFolder&) = delete;
  TExportFolder& operator=(const TExportFolder&) = delete;

  const std::filesystem::path& Path() const { return FPath; }
  int Descriptor() const { return FFolder; }
  bool Fresh() const { return FFresh; }

 private:
  std::filesystem::path FPath;
  int FFolder = -1;
  bool FFresh = false;
};

// Writes N.client and N.server (each direction's payload in delivery order; written even when
// empty) and N.http-K.EXT for every HTTP response whose body decodes to at least one byte (K the
// exchange's number from 1, EXT from its content type). Every file is written whole with one
// gathered write; none is left partial, and an existing file is replaced only when the new one
// is complete (TAtomicFile). Throws TFileError when one cannot be written. Returns the warnings
// about the flow (missing bytes, bodies that did not decode), one line each, in the order the
// files were written.
std::vector<std::string> ExportFlow(const TDecoderItem& flow, const TExportFolder& folder);
// The same into a folder that may hold files already.
std::vector<std::string> ExportFlow(const TDecoderItem& flow, const std::filesystem::path& dir);

}  // namespace tw
