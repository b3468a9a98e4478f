// The directory probe, tested directly: the exports see it only through
// their results.
#include <gtest/gtest.h>

#include <string>

#include "host/probe.h"
#include "support/bench.h"

namespace {

// Runs ProbePath over a table of paths in a scratch folder and checks the size it gives, or -1
// where the path is missing, malformed or of the other kind than wantFolder asks for.
struct ProbeCase {
  const char* what;
  std::string path;
  int wantFolder;
  int32_t expected;
};

TEST(ProbePathTest, AnswersTheSizeOfTheWantedKindOrMinusOne) {
  ScratchFolder scratch;
  scratch.Write("empty.bin", "");
  scratch.Write("five.bin", "12345");
  scratch.MakeFolder("sub");
  // At 300 bytes the name alone is over the limit, however short the scratch path is.
  std::string longName(300, 'a');
  const ProbeCase cases[] = {
      {"empty file", scratch / "empty.bin", 0, 0},
      {"five-byte file", scratch / "five.bin", 0, 5},
      {"missing file", scratch / "none.bin", 0, -1},
      {"folder as file", scratch / "sub", 0, -1},
      {"file as folder", scratch / "five.bin", 1, -1},
      {"folder", scratch / "sub", 1, 0},
      {"folder with backslash", scratch / "sub\\", 1, 0},
      {"file with backslash", scratch / "five.bin\\", 0, -1},
      {"wildcard star", scratch / "*.bin", 0, -1},
      {"wildcard question", scratch / "fiv?.bin", 0, -1},
      {"path over 259 bytes", scratch / longName, 0, -1},
      {"empty path", "", 0, -1},
  };
  for (const ProbeCase& c : cases) {
    int32_t size = ProbePath(c.path.c_str(), c.wantFolder);
    // A folder that is found need only differ from -1, since the size reported for a directory is
    // up to the file system. The empty file also expects 0, but is compared exactly.
    if (c.expected == 0 && c.wantFolder == 1)
      EXPECT_NE(size, -1) << c.what;
    else
      EXPECT_EQ(size, c.expected) << c.what;
  }
}

}  // namespace
