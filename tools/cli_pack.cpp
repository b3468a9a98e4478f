/*
 * Lists, creates and appends DPMX packs from the command line, and offers pack lookup and member
 * reading to other callers. PackCommand picks the subcommand by its first word, and each one
 * parses the rest with ParseArguments. Listing goes through ReadPackListing, whose PackListing
 * then serves PackEntryFor and ReadPackMember as the record of path, offset, sizes and entries.
 * Creating and appending share ReadMembers, which loads the inputs into memory before the output
 * is opened for writing. Results go to standard output and errors to standard error, with an exit
 * code to match.
 */
#include "cli_pack.h"

#include <cstdio>
#include <fstream>
#include <new>
#include <memory>
#include <sstream>

#include "cli_dll.h"
#include "common/ansi_names.h"
#include "tools/pack_writer.h"

namespace {

const char PackListHelp[] =
    "usage: tavrospi pack list FILE[,OFFSET]\n"
    "\n"
    "Shows the directory of the DPMX data pack that lies in FILE from byte\n"
    "OFFSET on (default 0), read as Tavrospi.dll reads it: each member's name,\n"
    "its offset in the data area and its size, with a warning for a name that\n"
    "holds upper-case ASCII letters (the DLL reads no bytes for such a member)\n"
    "and for a member that runs past the end of the file. It reads packs that\n"
    "'pack create' writes and packs that 'pack append' puts after a host\n"
    "file's bytes alike. The locator that SpiInit and --pack take is the same\n"
    "FILE,OFFSET text; its path part must have at most 63 characters.\n"
    "\n"
    "Exit codes: 0 a pack was found; 1 no DPMX pack at that offset; 2 wrong\n"
    "arguments; 3 FILE cannot be read.\n";

const char StoredNamesHelp[] =
    "Each FILE is stored under its file name without folder, with the ASCII\n"
    "letters A-Z lowered (by character, so that a Japanese name keeps its\n"
    "bytes), as Tavrospi.dll looks names up: at most 23 bytes, and no two\n"
    "alike.\n";

const char PackCreateHelp[] =
    "usage: tavrospi pack create OUT FILE... [--offset N] [--force]\n"
    "\n"
    "Writes a new file OUT holding a DPMX data pack of the FILEs. With\n"
    "--offset N the pack starts at byte N of OUT, after N filler bytes; the\n"
    "locator to give SpiInit (or --pack) is then OUT,N. An existing OUT is\n"
    "left alone unless --force is given; to put a pack after the bytes of an\n"
    "existing file (a host program), use 'pack append'.\n"
    "\n"
    "%s"
    "\n"
    "Exit codes: 0 written; 2 wrong arguments, OUT exists, or a name that\n"
    "cannot be stored; 3 a FILE cannot be read or OUT cannot be written.\n";

const char PackAppendHelp[] =
    "usage: tavrospi pack append HOSTFILE FILE...\n"
    "\n"
    "Appends a DPMX data pack of the FILEs after the last byte of the existing\n"
    "file HOSTFILE (a host program, say), which keeps its own bytes, and\n"
    "prints the locator HOSTFILE,OFFSET to give SpiInit (or --pack): OFFSET is\n"
    "HOSTFILE's size before the pack. Nothing else goes to standard output.\n"
    "\n"
    "%s"
    "\n"
    "Exit codes: 0 appended; 2 wrong arguments or a name that cannot be\n"
    "stored; 3 HOSTFILE or a FILE cannot be read, or HOSTFILE cannot be\n"
    "written (it is then left as it was).\n";

const char PackHelp[] =
    "usage: tavrospi pack list FILE[,OFFSET]\n"
    "       tavrospi pack create OUT FILE... [--offset N] [--force]\n"
    "       tavrospi pack append HOSTFILE FILE...\n"
    "\n"
    "'tavrospi pack list --help' (create, append) tells more.\n";

// The help text serves as the format string and its one %s receives StoredNamesHelp, so a literal
// percent sign in such a text must be doubled. The result has to fit the 2048-byte buffer, since
// snprintf cuts off what goes beyond it.
std::string WithNamesHelp(const char* help) {
  char text[2048];
  std::snprintf(text, sizeof text, help, StoredNamesHelp);
  return text;
}

// The name as the DLL compares it: the field up to its first zero byte.
std::string FieldName(const PackEntry& entry) { return std::string(entry.name, strnlen(entry.name, PackNameFieldSize)); }

std::string ShownName(const PackEntry& entry) {
  std::string shown;
  for (char byte : FieldName(entry)) {
    // With a signed char, bytes from 0x80 up would be negative and count as control characters. As
    // unsigned they pass through unchanged, which keeps names in the system's code page readable,
    // while a line feed is shown as \x0A and cannot break the table.
    unsigned char c = static_cast<unsigned char>(byte);
    if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      shown += escaped;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

int PackList(const std::vector<std::string>& words) {
  Arguments args;
  std::string error;
  // A request for help is valid without a FILE. When the words parse but their number is wrong,
  // error is still empty, and that selects the message below.
  if (!ParseArguments(words, {}, args, error) || (!args.help && args.positionals.size() != 1)) {
    std::fprintf(stderr, "tavrospi pack list: %s\n%s", error.empty() ? "give one FILE[,OFFSET]" : error.c_str(),
                 PackListHelp);
    return ExitUsage;
  }
  if (args.help) {
    std::fputs(PackListHelp, stdout);
    return ExitDone;
  }
  const std::string& locator = args.positionals[0];
  PackListing listing;
  PackReadResult read = ReadPackListing(locator, listing);
  if (read != PackReadResult::Ok) {
    std::fprintf(stderr, "tavrospi pack list: %s\n", PackReadProblem(read, locator).c_str());
    // A file that cannot be opened and an offset out of range have their own exit codes; the
    // remaining results, NoHeader and NoMagic, both mean that no pack lies there.
    return read == PackReadResult::CannotOpen ? ExitHost : read == PackReadResult::BadOffset ? ExitUsage : ExitDllAnswer;
  }
  std::printf("DPMX pack in %s at offset %d: %u entries, data area at pack byte %u\n", listing.path.c_str(),
              listing.offset, listing.header.entryCount, listing.header.dataOffset);
  if (listing.path.size() > PackTextCapacity - 1)
    std::printf("warning: the path has more than %u characters; Tavrospi.dll will not open this pack\n",
                static_cast<unsigned>(PackTextCapacity - 1));
  // ReadPackListing keeps only entries that lie whole in the file, so a shorter list than the
  // header's count shows a directory that is cut off.
  if (listing.entries.size() < listing.header.entryCount)
    std::printf("warning: the file holds only %u whole entries\n", static_cast<unsigned>(listing.entries.size()));
  std::printf("  %-24s %10s %10s\n", "name", "offset", "size");
  const AnsiCodePage& page = AnsiCodePageOfSystem();
  // The sum is kept in 64 bits because the offset, the data offset and an entry's own offset and
  // size can together exceed 32 bits; a wrapped sum would look as if it lay inside the file.
  uint64_t dataStart = uint64_t(listing.offset) + listing.header.dataOffset;
  for (const PackEntry& entry : listing.entries) {
    std::string stored = FieldName(entry);
    std::string notes;
    if (HasAsciiCapital(page, stored.data(), stored.size()))
      notes += "  (upper case: the DLL does not read this member)";
    if (dataStart + entry.offset + entry.size > listing.fileSize) notes += "  (runs past the end of the file)";
    std::printf("  %-24s %10u %10u%s\n", ShownName(entry).c_str(), entry.offset, entry.size, notes.c_str());
  }
  return ExitDone;
}

// The name a file is stored under: its file name part, its ASCII letters
// lowered, both by character. False with the reason when it cannot be.
bool StoredNameFor(const std::string& path, std::string& name, std::string& problem) {
  const AnsiCodePage& page = AnsiCodePageOfSystem();
  name = path.substr(FileNameStart(page, path.data(), path.size()));
  // In a double-byte code page the second byte of a character can equal an ASCII letter: in code
  // page 932 the bytes 0x83 0x41 form one katakana, and lowering 0x41 by itself would turn it into
  // another character. Hence the code page is passed along.
  LowerAsciiLetters(page, &name[0], name.size());
  if (name.empty()) {
    problem = "\"" + path + "\" names no file (it ends in a separator)";
    return false;
  }
  // One byte of the field is left for the closing zero, which gives the limit of 23 bytes that the
  // help states. The size counts bytes, so a name in double-byte characters reaches it after fewer
  // characters.
  if (name.size() > PackNameFieldSize - 1) {
    problem = "the name \"" + name + "\" has " + std::to_string(name.size()) + " bytes; a pack entry holds at most " +
              std::to_string(PackNameFieldSize - 1);
    return false;
  }
  return true;
}

// Reads the FILEs into members under their stored names. ExitDone, or the
// exit code after a message.
int ReadMembers(const char* command, const std::vector<std::string>& files, std::vector<PackMember>& members) {
  // Names are compared after folder and case are gone, so A.BMP and a.bmp collide even when they
  // come from different folders. The first failure ends the loop and leaves the earlier members in
  // the vector, so a caller must not use it unless ExitDone came back.
  for (const std::string& file : files) {
    std::string name, problem;
    if (!StoredNameFor(file, name, problem)) {
      std::fprintf(stderr, "tavrospi pack %s: %s\n", command, problem.c_str());
      return ExitUsage;
    }
    for (const PackMember& earlier : members)
      if (earlier.name == name) {
        std::fprintf(stderr, "tavrospi pack %s: two files are named \"%s\"\n", command, name.c_str());
        return ExitUsage;
      }
    std::string bytes;
    if (!ReadWholeFile(file, bytes)) {
      std::fprintf(stderr, "tavrospi pack %s: cannot read %s\n", command, file.c_str());
      return ExitHost;
    }
    members.emplace_back(name, std::move(bytes));
  }
  return ExitDone;
}

void WarnOfLongPath(const std::string& path) {
  if (path.size() > PackTextCapacity - 1)
    std::fprintf(stderr, "warning: the path %s has more than %u characters; Tavrospi.dll will not open a pack by it\n",
                 path.c_str(), static_cast<unsigned>(PackTextCapacity - 1));
}

int PackCreate(const std::vector<std::string>& words) {
  std::string help = WithNamesHelp(PackCreateHelp);
  Arguments args;
  std::string error;
  bool parsed = ParseArguments(words, {{"--offset", 1}, {"--force", 0}}, args, error);
  if (parsed && args.help) {
    std::fputs(help.c_str(), stdout);
    return ExitDone;
  }
  long offset = 0;
  // Each check runs only while parsed still holds, so the first problem found is the one reported.
  // Help has been answered before this point and needs neither OUT nor a FILE.
  if (parsed && args.positionals.size() < 2) error = "give OUT and at least one FILE", parsed = false;
  if (parsed && args.Has("--offset") && !ParseCount(args.Value("--offset"), offset))
    error = "--offset takes a whole number from 0 to 2147483647", parsed = false;
  if (!parsed) {
    std::fprintf(stderr, "tavrospi pack create: %s\n%s", error.c_str(), help.c_str());
    return ExitUsage;
  }
  const std::string& out = args.positionals[0];
  // Any existing path counts here, a folder included, because only the attributes are queried and
  // OUT is not opened.
  if (!args.Has("--force") && GetFileAttributesA(out.c_str()) != INVALID_FILE_ATTRIBUTES) {
    std::fprintf(stderr,
                 "tavrospi pack create: %s exists; give --force to overwrite it, or use 'pack append' to put a "
                 "pack after its bytes\n",
                 out.c_str());
    return ExitUsage;
  }

  std::vector<PackMember> members;
  // ExitDone is zero, so a nonzero result is an exit code to pass on. Reading comes before OUT is
  // opened with trunc: a FILE that cannot be read leaves an existing OUT untouched, and with
  // --force OUT may itself be among the FILEs.
  if (int read = ReadMembers("create", {args.positionals.begin() + 1, args.positionals.end()}, members)) return read;

  std::string host = PackInHostFile(WritePack(members), static_cast<uint32_t>(offset));
  std::ofstream stream(out, std::ios::binary | std::ios::trunc);
  stream.write(host.data(), static_cast<std::streamsize>(host.size()));
  // Closing flushes the buffered bytes and records a failure in the stream state, so the one test
  // after it covers opening, writing and flushing. Testing before the close could miss a full
  // disk.
  stream.close();
  if (!stream) {
    std::fprintf(stderr, "tavrospi pack create: cannot write %s\n", out.c_str());
    return ExitHost;
  }
  std::printf("wrote %s: a DPMX pack of %u member%s at offset %ld (locator %s)\n", out.c_str(),
              static_cast<unsigned>(members.size()), members.size() == 1 ? "" : "s", offset,
              PackLocatorText(out, static_cast<uint32_t>(offset)).c_str());
  for (const PackMember& member : members)
    std::printf("  %-24s %10u bytes\n", member.name.c_str(), static_cast<unsigned>(member.bytes.size()));
  WarnOfLongPath(out);
  return ExitDone;
}

int PackAppend(const std::vector<std::string>& words) {
  std::string help = WithNamesHelp(PackAppendHelp);
  Arguments args;
  std::string error;
  bool parsed = ParseArguments(words, {}, args, error);
  if (parsed && args.help) {
    std::fputs(help.c_str(), stdout);
    return ExitDone;
  }
  if (parsed && args.positionals.size() < 2) error = "give HOSTFILE and at least one FILE", parsed = false;
  if (!parsed) {
    std::fprintf(stderr, "tavrospi pack append: %s\n%s", error.c_str(), help.c_str());
    return ExitUsage;
  }
  const std::string& hostPath = args.positionals[0];
  std::vector<PackMember> members;
  // The members are complete in memory before the host file is opened for writing, so a bad name
  // or an unreadable FILE ends the command without touching the host.
  if (int read = ReadMembers("append", {args.positionals.begin() + 1, args.positionals.end()}, members)) return read;

  // OPEN_EXISTING refuses to create a missing host. FILE_SHARE_READ lets others read the file but
  // not open it for writing while this handle is open, so the size measured below stays the true
  // end until the pack is written.
  FileOwner host(CreateFileA(hostPath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER size{};
  if (!host || !GetFileSizeEx(host.get(), &size)) {
    std::fprintf(stderr, "tavrospi pack append: cannot open %s (error %lu); 'pack create' makes a new file\n",
                 hostPath.c_str(), GetLastError());
    return ExitHost;
  }
  // The old size becomes the pack's offset, and ReadPackListing takes offsets only up to
  // 2147483647. A host of exactly that size still passes; one byte more is refused.
  if (size.QuadPart > 0x7FFFFFFF) {
    std::fprintf(stderr, "tavrospi pack append: %s has more than 2147483647 bytes; a locator cannot reach past them\n",
                 hostPath.c_str());
    return ExitUsage;
  }
  uint32_t offset = static_cast<uint32_t>(size.QuadPart);
  std::string pack = WritePack(members);
  DWORD written = 0;
  // The pack starts at the old end: after a host of 5000 bytes the locator ends in ,5000.
  // WriteFile can succeed with fewer bytes than asked, so the count is compared as well.
  bool appended = SetFilePointerEx(host.get(), size, nullptr, FILE_BEGIN) &&
                  WriteFile(host.get(), pack.data(), static_cast<DWORD>(pack.size()), &written, nullptr) &&
                  written == pack.size();
  if (!appended) {
    // The cause is fetched first because the calls that follow may replace the thread's last
    // error.
    DWORD cause = GetLastError();
    // Back to the host file's own bytes.
    SetFilePointerEx(host.get(), size, nullptr, FILE_BEGIN);
    // Cuts the file at the current position, which the call before has set to the old size, so a
    // partly written pack is dropped.
    SetEndOfFile(host.get());
    std::fprintf(stderr, "tavrospi pack append: cannot write %s (error %lu); it is left as it was\n", hostPath.c_str(),
                 cause);
    return ExitHost;
  }
  // The locator is the sole standard output, so a script can capture it as it is; the path warning
  // goes to standard error for that reason.
  std::printf("%s\n", PackLocatorText(hostPath, offset).c_str());
  WarnOfLongPath(hostPath);
  return ExitDone;
}

}  // namespace

// Checks run from cheap to costly: the locator's text, the file, its size, the header, then the
// magic. Entries are appended to the listing, so pass a fresh one. After a failure some of its
// fields may already be filled.
PackReadResult ReadPackListing(const std::string& locator, PackListing& listing) {
  std::unique_ptr<char[]> copy = CopyLocator(locator.c_str());  // as SpiInit keeps it
  if (copy == nullptr) return PackReadResult::CannotOpen;
  LocatorParts parts = ReadLocator(copy.get());
  PackOffset offset = ParseOffsetText(parts.offsetText.data(), parts.offsetText.size());
  if (!offset.fits || offset.value < 0) return PackReadResult::BadOffset;  // the DLL reads no pack there
  listing.path = parts.path;
  listing.offset = offset.value;

  std::ifstream stream(listing.path, std::ios::binary);
  if (!stream.is_open()) return PackReadResult::CannotOpen;
  stream.seekg(0, std::ios::end);
  listing.fileSize = static_cast<uint64_t>(stream.tellg());
  // Besides refusing a short file, this keeps the subtraction for directoryBytes from wrapping.
  // With offset 100 and a 16-byte header, 115 bytes are too few, while 116 leave a directory of 0
  // bytes.
  if (listing.fileSize < uint64_t(listing.offset) + PackHeaderSize) return PackReadResult::NoHeader;
  stream.seekg(listing.offset);
  unsigned char headerBytes[PackHeaderSize];
  stream.read(reinterpret_cast<char*>(headerBytes), sizeof headerBytes);
  if (!DecodePackHeader(headerBytes, static_cast<size_t>(stream.gcount()), listing.header))
    return PackReadResult::NoHeader;
  if (!HasPackMagic(listing.header)) return PackReadResult::NoMagic;

  // Only the entries that the file holds whole are read.
  uint64_t directoryBytes = listing.fileSize - listing.offset - PackHeaderSize;
  // The header's count is only a claim, so it is limited by the bytes that follow the header
  // before memory is reserved; a huge count in a small file cannot cause a huge allocation.
  uint32_t whole = WholeEntries(listing.header.entryCount, directoryBytes);
  std::unique_ptr<unsigned char[]> directory(new unsigned char[size_t{whole} * PackEntrySize + 1]);
  // The directory follows the header directly, and the stream already stands there after the
  // header was read, so no seek is needed. Should fewer bytes arrive than asked, the loop limits
  // the entries again by what was read.
  stream.read(reinterpret_cast<char*>(directory.get()), static_cast<std::streamsize>(size_t{whole} * PackEntrySize));
  size_t read = static_cast<size_t>(stream.gcount());
  for (uint32_t i = 0; i < WholeEntries(whole, read); ++i) {
    PackEntry entry;
    DecodePackEntry(directory.get() + size_t{i} * PackEntrySize, PackEntrySize, entry);
    listing.entries.push_back(entry);
  }
  return PackReadResult::Ok;
}

// Opening at the end makes tellg give the size. An empty file succeeds with empty bytes: the read
// is skipped and gcount is still 0, equal to the size. Sizes above 0x40000000 (1 GiB) are refused,
// and a failed allocation below that also returns false instead of throwing.
bool ReadWholeFile(const std::string& path, std::string& bytes) {
  std::ifstream stream(path, std::ios::binary | std::ios::ate);
  if (!stream.is_open()) return false;
  // A file that the 32-bit program cannot hold is no file it can read.
  std::streamoff size = stream.tellg();
  if (size < 0 || size > 0x40000000) return false;
  try {
    bytes.assign(static_cast<size_t>(size), '\0');
  } catch (const std::bad_alloc&) {
    return false;
  }
  stream.seekg(0);
  if (size > 0) stream.read(&bytes[0], size);
  return !stream.bad() && stream.gcount() == size;
}

// Each entry is offered in directory order and the choice so far is carried in choice. OfferEntry
// returning true ends the search early, but a choice can also stand when the loop runs out, so
// HasChoice decides. found is written only on success.
bool PackEntryFor(const PackListing& listing, const std::string& name, PackEntry& found) {
  WantedPackName wanted;
  if (!PrepareWantedName(AnsiCodePageOfSystem(), name.c_str(), wanted)) return false;
  PositionedChoice choice;
  for (const PackEntry& entry : listing.entries)
    if (OfferEntry(wanted, entry, choice)) break;
  if (!HasChoice(choice)) return false;
  found = choice.entry;
  return true;
}

bool PackHolds(const PackListing& listing, const std::string& name) {
  PackEntry entry;
  return PackEntryFor(listing, name, entry);
}

bool ReadPackMember(const PackListing& listing, const PackEntry& entry, std::string& bytes) {
  std::ifstream stream(listing.path, std::ios::binary);
  uint64_t start = uint64_t(listing.offset) + listing.header.dataOffset + entry.offset;
  // The range is checked before bytes is resized, so an entry with a false size cannot ask for
  // more memory than the file's length. With pack offset 100, data offset 64, entry offset 10 and
  // size 20, the member starts at 174 and the file needs at least 194 bytes.
  if (!stream.is_open() || start + entry.size > listing.fileSize) return false;
  stream.seekg(static_cast<std::streamoff>(start));
  bytes.assign(entry.size, '\0');
  stream.read(&bytes[0], entry.size);
  // The file is opened anew here and fileSize dates from ReadPackListing, so a file that has
  // shrunk since then shows up as a short count.
  return static_cast<uint32_t>(stream.gcount()) == entry.size;
}

std::string PackReadProblem(PackReadResult result, const std::string& locator) {
  switch (result) {
    case PackReadResult::Ok: return "";
    case PackReadResult::CannotOpen: return "cannot open the file of " + locator;
    case PackReadResult::BadOffset: return "the offset of " + locator + " is negative or above 2147483647: Tavrospi.dll reads no pack there";
    case PackReadResult::NoHeader: return "no DPMX pack at " + locator + ": the file ends before a 16-byte header";
    case PackReadResult::NoMagic: return "no DPMX pack at " + locator + ": the bytes there do not start with \"DPMX\"";
  }
  return "";
}

// The subcommand gets the words after its own name, so a later --help reaches its own parser. Help
// asked for here goes to standard output with ExitDone; a missing or unknown subcommand gets the
// same text on standard error with ExitUsage.
int PackCommand(const std::vector<std::string>& words) {
  if (!words.empty() && words[0] == "list") return PackList({words.begin() + 1, words.end()});
  if (!words.empty() && words[0] == "create") return PackCreate({words.begin() + 1, words.end()});
  if (!words.empty() && words[0] == "append") return PackAppend({words.begin() + 1, words.end()});
  bool help = !words.empty() && (words[0] == "--help" || words[0] == "-h");
  std::fputs(PackHelp, help ? stdout : stderr);
  return help ? ExitDone : ExitUsage;
}
