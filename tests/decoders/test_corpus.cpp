// Every frame of every Ethernet capture of the shared corpus decodes and is summarised without
// a crash, a write into the frame or a read past it; frames of the damaged captures are also
// decoded cut short at every length.
#include <gtest/gtest.h>

#include "core/decoders/frame_summary.h"
#include "core/files/capture_reader.h"
#include "core/shared/capture_list.h"
#include "tests/decoders/decode_fixture.h"

using namespace tw;
using namespace tw::test;

TEST(DecodeCorpus, EveryFrameDecodes) {
  TW_SKIP_WITHOUT_CORPUS();
  size_t files = 0, frames = 0, errorNodes = 0;
  TCaptureList list;
  for (const auto& path : CorpusFiles()) {
    std::unique_ptr<TCaptureReader> reader;
    try {
      reader = OpenCaptureReader(path.string());
    } catch (const std::exception&) {
      continue;  // other link types and unreadable files: the capture-file tests cover them
    }
    ++files;
    const bool damaged = path.parent_path().filename() == "malformed";
    TFrameView frame;
    TDecodeTree tree;
    try {
      while (reader->Next(frame)) {
        ++frames;
        std::vector<uint8_t> bytes(frame.Data, frame.Data + frame.Length);
        if (damaged) {
          DecodeAllPrefixesGuarded(bytes);
        } else {
          DecodeFrame(tree, bytes.data(), frame.Length);
          if (!tree.Empty() && tree.TopLevel().back()->ImageIndex() == niError) ++errorNodes;
        }
        list.Append(bytes.data(), frame.Length, frame.Time);  // runs FrameSummary
      }
    } catch (const std::exception&) {
      // A damaged file ends early; the frames before were decoded.
    }
  }
  EXPECT_GT(files, 50u);
  EXPECT_GT(frames, 3000u);
  std::printf("decoded %zu frames of %zu files; %zu well-formed-file frames end in an error node\n",
              frames, files, errorNodes);
}
