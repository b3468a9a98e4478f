// SetArcName, GetArcFiles and GetArcStr through the real exports: the
// results for every way a listing can end, where the names land in the
// variable (and that nothing else in it changes), and the current archive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_tests/archive_fixture.h"
#include "support/host_screen.h"
#include "tools/pack_writer.h"

namespace {

// The joined names are 5, 9 and 3 bytes long.
const std::vector<FakeArchiveMember> ThreeMembers = {
    {"", "a.fak", "first"}, {"abc\\", "d.fak", "second"}, {"", "e.x", "third"}};

// Compares the storage byte by byte with the fill value and then asks the guards, so a write into
// an element and a write beside the elements both show up.
bool Untouched(const TestVariable& names) {
  for (size_t i = 0; i < names.storageSize(); ++i)
    if (names.storage()[i] != TestVariable::FillValue) return false;
  return names.GuardsIntact();
}

// The storage as it should be: the fill value, with each name and its NUL
// at the start of its element.
std::string StorageWith(const std::vector<std::string>& names, size_t elementBytes, size_t elements) {
  // Starts as fill value throughout, so an element without a name, and the bytes behind a name's
  // NUL, are expected unchanged. With 64-byte elements and 5 of them this is 320 bytes.
  std::string storage(elementBytes * elements, static_cast<char>(TestVariable::FillValue));
  // Replaces size + 1 bytes by just as many, so the storage keeps its length. A name with its NUL
  // must fit elementBytes, or it would run into the next element; "abc\d.fak" in element 1 of 64
  // bytes covers bytes 64 to 73.
  for (size_t i = 0; i < names.size(); ++i) storage.replace(i * elementBytes, names[i].size() + 1, names[i] + '\0');
  return storage;
}

// The explicit length carries the NULs along; a copy that stopped at the first NUL would compare
// the first name alone.
std::string Storage(const TestVariable& names) {
  return std::string(reinterpret_cast<const char*>(names.storage()), names.storageSize());
}

class ListingTest : public ArchiveTest {};

// What lies at the listed path when the request is made; Missing means that nothing is created
// there.
enum class FileKind { Archive, Missing, Folder, Empty };

// One way for a listing to fail. Both exports are called for it, because they answer differently
// when no plug-in accepts the archive.
struct FailureCase {
  const char* what;
  PluginSet plugins;
  FileKind kind;
  std::string settings;  // of the archive, when kind is Archive
  // Without an accepting plug-in GetArcFiles gives 0 and GetArcStr gives -1. The positive results
  // are the same for both, and only those come with a reason line.
  int32_t filesResult, strResult;
  std::string reason;  // what the reason line says for a positive result
};

TEST_F(ListingTest, EveryFailureLeavesTheCountAndTheVariableAlone) {
  // The three sets swap the archive fake but keep the file name arc.spi, so the reasons can be
  // matched by that name whichever fake is in use.
  const PluginSet refusesReload = {{"fake_image", "img.spi"}, {"fake_archive_refuses_reload", "arc.spi"}};
  const PluginSet noArchiveInfo = {{"fake_image", "img.spi"}, {"fake_archive_no_archive_info", "arc.spi"}};
  const PluginSet noIsSupported = {{"fake_image", "img.spi"}, {"fake_archive_no_is_supported", "arc.spi"}};
  const FailureCase cases[] = {
      {"no archive plug-in accepts", DefaultPlugins(), FileKind::Archive, "accept=other.spi", 0, -1, ""},
      {"the only archive plug-in has no IsSupported", noIsSupported, FileKind::Archive, "accept=*", 0, -1, ""},
      {"missing file", DefaultPlugins(), FileKind::Missing, "", 13, 13, "is neither in the data pack nor on disk"},
      {"a folder", DefaultPlugins(), FileKind::Folder, "", 13, 13, "is a folder, not a file"},
      {"empty file", DefaultPlugins(), FileKind::Empty, "", 7, 7, "listed.far\" is empty"},
      {"the plug-in does not load for the request", refusesReload, FileKind::Archive, "accept=*", 12, 12,
       "arc.spi accepted the archive but does not load again"},
      {"no GetArchiveInfo", noArchiveInfo, FileKind::Archive, "accept=*", 12, 12, "arc.spi has no GetArchiveInfo"},
      {"GetArchiveInfo gives 1", DefaultPlugins(), FileKind::Archive, "accept=* archiveinfo=1", 12, 12,
       "arc.spi GetArchiveInfo gave 1 ("},
      {"GetArchiveInfo gives -1", DefaultPlugins(), FileKind::Archive, "accept=* archiveinfo=-1", 12, 12,
       "arc.spi GetArchiveInfo gave -1 ("},
      {"GetArchiveInfo succeeds without a handle", DefaultPlugins(), FileKind::Archive, "accept=* nohandle=1", 12,
       12, "arc.spi GetArchiveInfo gave no records"},
  };
  for (const FailureCase& c : cases) {
    UsePlugins(c.plugins);
    std::string name = scratch / "listed.far";
    // All cases share one path, so what the case before left there must go. One call removes a
    // file and the other an empty folder; the one that does not apply fails without effect.
    DeleteFileA(name.c_str());
    RemoveDirectoryA(name.c_str());
    if (c.kind == FileKind::Archive) WriteArchive("listed.far", ThreeMembers, c.settings);
    if (c.kind == FileKind::Folder) scratch.MakeFolder("listed.far");
    if (c.kind == FileKind::Empty) scratch.Write("listed.far", "");

    // A value that no listing here produces, so an unwritten count can be told from a count of 0.
    int32_t count = -77;
    EXPECT_EQ(dll.GetArcFiles(&count, name.c_str(), 0, 0), c.filesResult) << c.what;
    if (c.filesResult > 0) {
      EXPECT_REASON("GetArcFiles(\"" + name + "\"): ") << c.what;
    }
    EXPECT_EQ(count, -77) << c.what;
    EXPECT_NO_PLUGIN_LOADED() << c.what;

    // The second argument counts units of four bytes: 4 elements of 64 bytes each, wide enough for
    // all three names.
    TestVariable names(4, 16);
    EXPECT_EQ(dll.GetArcStr(names.record(), name.c_str(), 0, 0), c.strResult) << c.what;
    if (c.strResult > 0) {
      EXPECT_REASON(c.reason) << c.what;
    }
    // A successful GetArcStr sets valueType to 2, so 0 shows that the variable's type was not
    // changed before the failure was found.
    EXPECT_EQ(names->valueType, 0) << c.what;
    EXPECT_TRUE(Untouched(names)) << c.what;
    EXPECT_NO_PLUGIN_LOADED() << c.what;
  }
}

TEST_F(ListingTest, ThreeMembersGiveCountThreeAndLongestNine) {
  std::string archive = WriteArchive("three.far", ThreeMembers);
  int32_t count = -77;
  // The result is the longest joined name's length in bytes, negated: "abc\" and "d.fak" make 4 +
  // 5 = 9. The number of members comes back through the pointer.
  EXPECT_EQ(dll.GetArcFiles(&count, archive.c_str(), 0, 0), -9);
  EXPECT_EQ(count, 3);
  EXPECT_NO_PLUGIN_LOADED();

  // One listing opens the archive once, and the length that the plug-in is given equals the size
  // of the file on disk.
  std::vector<std::string> infoCalls = log.Calls("GetArchiveInfo");
  ASSERT_EQ(infoCalls.size(), 1u);
  EXPECT_EQ(Word(infoCalls[0], "length"), std::to_string(ReadWholeFile(archive).size()));
  EXPECT_EQ(Word(infoCalls[0], "flags"), "0x1");
}

TEST_F(ListingTest, NamesLandAtTheirElementsAndNothingElseChanges) {
  std::string archive = WriteArchive("three.far", ThreeMembers);
  // Five elements for three names, so that the last two must still hold the fill value afterwards.
  TestVariable names(5, 16);
  EXPECT_EQ(dll.GetArcStr(names.record(), archive.c_str(), 0, 0), 0);
  EXPECT_NO_PLUGIN_LOADED();
  EXPECT_EQ(names->valueType, 2);
  EXPECT_EQ(Storage(names), StorageWith({"a.fak", "abc\\d.fak", "e.x"}, 64, 5));
  EXPECT_TRUE(names.GuardsIntact());
}

TEST_F(ListingTest, NamesThatDoNotFitTheirElementAreCutWithTheirNul) {
  std::string archive = WriteArchive("three.far", ThreeMembers);
  TestVariable narrow(3, 2);  // 8 bytes an element: the 9-byte name is cut to 7
  EXPECT_EQ(dll.GetArcStr(narrow.record(), archive.c_str(), 0, 0), 0);
  // 8 bytes leave 7 for the text, so "abc\d.fak" becomes "abc\d.f" and its NUL. The call still
  // answers 0: a cut name is no failure.
  EXPECT_EQ(Storage(narrow), StorageWith({"a.fak", "abc\\d.f", "e.x"}, 8, 3));
  EXPECT_TRUE(narrow.GuardsIntact());

  // Code page 932: a cut through a two-byte character drops its first byte
  // too (ア is 83 41, a second byte that is an ASCII capital).
  if (GetACP() == 932) {
    std::string archive932 = WriteArchive("kana.far", {{"", "\x83\x41\x83\x43\x83\x52\x83\x93.fak", "x"}});
    // A cut by bytes would keep 83 41 83. The last 83 is the first half of the next character, so
    // 83 41 is what must remain.
    TestVariable cut(1, 1);  // 4 bytes: room for one character, a lone byte and the NUL
    EXPECT_EQ(dll.GetArcStr(cut.record(), archive932.c_str(), 0, 0), 0);
    EXPECT_EQ(cut.Element(0), "\x83\x41");
    EXPECT_TRUE(cut.GuardsIntact());
  }

  // Elements of zero or negative length have no room even for a NUL. The request still succeeds
  // and sets the type, and the guards show that nothing was written around the storage.
  for (int16_t length : {0, -4}) {
    TestVariable none(3, length);
    EXPECT_EQ(dll.GetArcStr(none.record(), archive.c_str(), 0, 0), 0) << length;
    EXPECT_EQ(none->valueType, 2) << length;
    EXPECT_TRUE(none.GuardsIntact()) << length;
  }
  EXPECT_NO_PLUGIN_LOADED();
}

TEST_F(ListingTest, AnArchiveWithoutMembersListsNothing) {
  std::string archive = WriteArchive("empty.far", {});
  int32_t count = -77;
  // The answer 0 is also what a file gets that no plug-in accepts. The count tells them apart:
  // here it is written as 0, there it keeps its old value.
  EXPECT_EQ(dll.GetArcFiles(&count, archive.c_str(), 0, 0), 0);
  EXPECT_EQ(count, 0);
  TestVariable names(2, 16);
  EXPECT_EQ(dll.GetArcStr(names.record(), archive.c_str(), 0, 0), 0);
  // The type is set as for a filled listing, although no element is written.
  EXPECT_EQ(names->valueType, 2);
  EXPECT_TRUE(Untouched(names));
}

TEST_F(ListingTest, NameFieldsWithoutNulAreReadNoFurtherThanTheirField) {
  // Both fields of the first record are full: its name is cut at 399 bytes.
  const std::string path(200, 'p'), fileName(200, 'f');
  std::string archive = WriteArchive("full.far", {{path, fileName, "x"}, {"", "b.fak", "y"}});
  int32_t count = -77;
  // The two full fields would join to 400 bytes; the name ends at 399, which leaves one byte for
  // the NUL.
  EXPECT_EQ(dll.GetArcFiles(&count, archive.c_str(), 0, 0), -399);
  EXPECT_EQ(count, 2);

  // 100 units make 400-byte elements, just enough for the 399 bytes and the NUL, so the cut seen
  // below comes from the joining and not from the element.
  TestVariable names(2, 100);
  EXPECT_EQ(dll.GetArcStr(names.record(), archive.c_str(), 0, 0), 0);
  EXPECT_EQ(Storage(names), StorageWith({path + std::string(199, 'f'), "b.fak"}, 400, 2));
  EXPECT_TRUE(names.GuardsIntact());
  EXPECT_NO_PLUGIN_LOADED();
}

TEST_F(ListingTest, RecordsWithoutAnEndingRecordAreWalkedToTheHandlesEnd) {
  // With noend=1 no closing record marks the end, so the walk has to stop by the size of the
  // handle. The results must equal those of the same archive with its ending record.
  std::string archive = WriteArchive("noend.far", ThreeMembers, "accept=* noend=1");
  int32_t count = -77;
  EXPECT_EQ(dll.GetArcFiles(&count, archive.c_str(), 0, 0), -9);
  EXPECT_EQ(count, 3);
  TestVariable names(3, 4);
  EXPECT_EQ(dll.GetArcStr(names.record(), archive.c_str(), 0, 0), 0);
  EXPECT_EQ(Storage(names), StorageWith({"a.fak", "abc\\d.fak", "e.x"}, 16, 3));
}

class CurrentArchiveTest : public ArchiveTest {
 protected:
  // Gives the count alone and drops the result, so -77 means that the listing did not write it.
  int32_t CountOf(const char* name) {
    int32_t count = -77;
    dll.GetArcFiles(&count, name, 0, 0);
    EXPECT_NO_PLUGIN_LOADED() << name;
    return count;
  }
};

TEST_F(CurrentArchiveTest, AnEmptyNameListsTheCurrentArchiveAndANamedOneLeavesItAlone) {
  std::string one = WriteArchive("one.far", {{"", "only.fak", "x"}});
  std::string three = WriteArchive("three.far", ThreeMembers);
  int32_t count = -77;
  // An empty name stands for the current archive. Before a successful SetArcName there is none,
  // and both listing exports answer 13.
  EXPECT_EQ(dll.GetArcFiles(&count, "", 0, 0), 13) << "no current archive yet";
  EXPECT_REASON("GetArcFiles(\"\"): no archive named and no current archive");
  EXPECT_EQ(count, -77);
  TestVariable names(1, 16);
  EXPECT_EQ(dll.GetArcStr(names.record(), "", 0, 0), 13);
  EXPECT_REASON("GetArcStr(\"\"): no archive named and no current archive");

  ASSERT_EQ(dll.SetArcName(0, one.c_str(), 0, 0), 0);
  EXPECT_EQ(CountOf(""), 1);
  // Forgets the probes of the listing before, so that the single IsSupported call counted below
  // belongs to three.far.
  log.Clear();
  EXPECT_EQ(CountOf(three.c_str()), 3);
  std::vector<std::string> probes = log.Calls("IsSupported");
  ASSERT_EQ(probes.size(), 1u);
  EXPECT_EQ(Word(probes[0], "name"), three) << "the probe is given the name listed";
  // Listing an archive by name does not make it current: the empty name still finds the one member
  // of one.far, not the three of three.far.
  EXPECT_EQ(CountOf(""), 1) << "the current archive stays";
  EXPECT_EQ(dll.GetArcStr(names.record(), "", 0, 0), 0);
  EXPECT_EQ(names.Element(0), "only.fak");
}

TEST_F(CurrentArchiveTest, AFailingSetArcNameKeepsTheCurrentArchive) {
  std::string one = WriteArchive("one.far", {{"", "only.fak", "x"}});
  scratch.MakeFolder("folder.far");
  ASSERT_EQ(dll.SetArcName(0, one.c_str(), 0, 0), 0);
  // 270 letters are above the limit of 259 bytes whatever the scratch folder's path adds.
  const std::string tooLong = scratch.path() + std::string(270, 'n');
  for (const std::string& name : {scratch / "missing.far", scratch / "folder.far", std::string(), tooLong}) {
    EXPECT_EQ(dll.SetArcName(0, name.c_str(), 0, 0), 13) << name;
    // The missing file and the empty name both end in the last text. For SetArcName an empty name
    // is a name that is not found, unlike in the listings, where it means the current archive.
    EXPECT_REASON(name.size() > 259                ? "the archive name is longer than 259 bytes"
                  : name == scratch / "folder.far" ? "folder.far\" is a folder, not a file"
                                                   : "neither in the data pack nor on disk");
    // one.far has one member, so a count of 1 after each failure shows that it is still current.
    EXPECT_EQ(CountOf(""), 1) << name;
  }
  EXPECT_EQ(dll.SetArcName(0, nullptr, 0, 0), 13);
}

TEST_F(CurrentArchiveTest, SetArcNameTestsOnlyExistence) {
  std::string text = scratch.Write("text.far", "no archive at all");
  EXPECT_EQ(dll.SetArcName(0, text.c_str(), 0, 0), 0);
  int32_t count = -77;
  // The text file became the current archive, and the listing is what finds out that no plug-in
  // accepts it: 0 with the count unwritten here, -1 from GetArcStr.
  EXPECT_EQ(dll.GetArcFiles(&count, "", 0, 0), 0);
  EXPECT_EQ(count, -77);
  TestVariable names(1, 16);
  EXPECT_EQ(dll.GetArcStr(names.record(), "", 0, 0), -1);
  EXPECT_TRUE(Untouched(names));
  EXPECT_EQ(names->valueType, 0);
}

TEST_F(CurrentArchiveTest, AnArchiveFromThePackIsNamedAndListed) {
  const std::string archive = fake_archive::Write("accept=*", ThreeMembers);
  std::string host = scratch.Write("host.bin", PackInHostFile(WritePack({{"other.txt", "abc"}, {"pack.far", archive}}),
                                                              100, "trailer"));
  // SpiInit takes the pack's locator, so the scan made by SetUp is repeated with one. The pack
  // lies 100 bytes into the host file and is followed by other bytes.
  UsePlugins(DefaultPlugins(), PackLocatorText(host, 100));
  // Makes sure that the name can be answered from the pack alone.
  ASSERT_FALSE(FileExists("pack.far"));
  EXPECT_EQ(dll.SetArcName(0, "pack.far", 0, 0), 0) << "the first request after SpiInit";
  EXPECT_EQ(dll.SetArcName(0, "absent.far", 0, 0), 13);

  int32_t count = -77;
  // The failed request for absent.far has left pack.far current.
  EXPECT_EQ(dll.GetArcFiles(&count, "", 0, 0), -9);
  EXPECT_EQ(count, 3);
  std::vector<std::string> infoCalls = log.Calls("GetArchiveInfo");
  ASSERT_EQ(infoCalls.size(), 1u);
  // The plug-in is given the member's length, not that of the pack or the host file around it.
  EXPECT_EQ(Word(infoCalls[0], "length"), std::to_string(archive.size()));

  TestVariable names(3, 4);
  EXPECT_EQ(dll.GetArcStr(names.record(), "pack.far", 0, 0), 0);
  EXPECT_EQ(Storage(names), StorageWith({"a.fak", "abc\\d.fak", "e.x"}, 16, 3));
  EXPECT_NO_PLUGIN_LOADED();
}

}  // namespace
