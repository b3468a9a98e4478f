// The byte-level pieces where the lookups cannot show them: the offset
// text's range limits, and which split a locator text is read by.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "pack/pack_format.h"

namespace {

struct ParseCase {
  std::string text;
  size_t length;
  bool fits;
  int32_t value;
};

TEST(PackFormatTest, OffsetTextFitsSigned32BitsOrNot) {
  const ParseCase cases[] = {
      {"2147483647", 10, true, INT_MAX},
      {"-2147483648", 11, true, INT_MIN},
      {"2147483648", 10, false, 0},
      {"-2147483649", 11, false, 0},
      {"00000000000000000000042", 23, true, 42},
      {"1234", 2, true, 12},  // the length ends the text
      {"--5", 3, true, 0},
      {" ", 1, true, 0},
      {"", 0, true, 0},
  };
  for (const ParseCase& c : cases) {
    PackOffset offset = ParseOffsetText(c.text.data(), c.length);
    EXPECT_EQ(offset.fits, c.fits) << c.text;
    EXPECT_EQ(offset.value, c.value) << c.text;
  }
}

TEST(PackFormatTest, LocatorCopyReadsTheSameSplitOrNot) {
  auto text = CopyLocator("a.dat,512");
  LocatorParts parts = SplitLocator(text.get());
  EXPECT_EQ(parts, (LocatorParts{"a.dat", "512"}));
  EXPECT_EQ(std::string(text.get(), 11), std::string("a.dat\0" "512\0\0", 11));
  EXPECT_EQ(ReadLocator(text.get()), parts);
  EXPECT_EQ(SplitLocator(text.get()), parts) << "splitting again changes nothing";

  // Without a comma the offset text is the empty text behind the NUL.
  auto pathOnly = CopyLocator("a.dat");
  EXPECT_EQ(SplitLocator(pathOnly.get()), (LocatorParts{"a.dat", ""}));
  auto empty = CopyLocator("");
  EXPECT_EQ(ReadLocator(empty.get()), (LocatorParts{"", ""}));
}

}  // namespace
