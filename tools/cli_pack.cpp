#include "cli_pack.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "cli_dll.h"
#include "support/pack_writer.h"

namespace {

const char PackListHelp[] =
    "usage: tavrospi pack list FILE[,OFFSET]\n"
    "\n"
    "Shows the directory of the DPMX data pack that lies in FILE from byte\n"
    "OFFSET on (default 0), read as Tavrospi.dll reads it: each member's name,\n"
    "its offset in the data area and its size, with a warning for a name that\n"
    "holds upper-case letters (the DLL reads only members stored in lower case)\n"
    "and for a member that runs past the end of the file. The locator that\n"
    "SpiInit and --pack take is the same FILE,OFFSET text; its path part must\n"
    "have at most 63 characters.\n"
    "\n"
    "Exit codes: 0 a pack was found; 1 no DPMX pack at that offset; 2 wrong\n"
    "arguments; 3 FILE cannot be read.\n";

const char PackCreateHelp[] =
    "usage: tavrospi pack create OUT FILE... [--offset N]\n"
    "\n"
    "Writes a DPMX data pack holding the FILEs, each stored under its file name\n"
    "without folder, in lower case as the format wants (at most 23 bytes, and\n"
    "no two alike). With --offset N the pack starts at byte N of OUT, after N\n"
    "filler bytes, as a pack stored inside a host's own file does; the locator\n"
    "to give SpiInit (or --pack) is then OUT,N.\n"
    "\n"
    "Exit codes: 0 written; 2 wrong arguments or a name that cannot be stored;\n"
    "3 a FILE cannot be read or OUT cannot be written.\n";

const char PackHelp[] =
    "usage: tavrospi pack list FILE[,OFFSET]\n"
    "       tavrospi pack create OUT FILE... [--offset N]\n"
    "\n"
    "'tavrospi pack list --help' and 'tavrospi pack create --help' tell more.\n";

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  std::ifstream stream(path, std::ios::binary);
  if (!stream.is_open()) return false;
  std::ostringstream content;
  content << stream.rdbuf();
  bytes = content.str();
  return !stream.bad();
}

std::string StoredName(const PackEntry& entry) {
  size_t length = 0;
  while (length < PackNameFieldSize && entry.name[length] != '\0') ++length;
  std::string shown;
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(entry.name[i]);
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
    return read == PackReadResult::CannotOpen ? ExitHost : read == PackReadResult::BadOffset ? ExitUsage : ExitDllAnswer;
  }
  std::printf("DPMX pack in %s at offset %d: %u entries, data area at pack byte %u\n", listing.path.c_str(),
              listing.offset, listing.header.entryCount, listing.header.dataOffset);
  if (listing.path.size() > PackTextCapacity - 1)
    std::printf("warning: the path has more than %u characters; Tavrospi.dll will not open this pack\n",
                static_cast<unsigned>(PackTextCapacity - 1));
  if (listing.entries.size() < listing.header.entryCount)
    std::printf("warning: the file holds only %u whole entries\n", static_cast<unsigned>(listing.entries.size()));
  std::printf("  %-24s %10s %10s\n", "name", "offset", "size");
  uint64_t dataStart = uint64_t(listing.offset) + listing.header.dataOffset;
  for (const PackEntry& entry : listing.entries) {
    std::string name = StoredName(entry);
    std::string notes;
    for (char c : name)
      if (c >= 'A' && c <= 'Z') {
        notes += "  (upper case: the DLL does not read this member)";
        break;
      }
    if (dataStart + entry.offset + entry.size > listing.fileSize) notes += "  (runs past the end of the file)";
    std::printf("  %-24s %10u %10u%s\n", name.c_str(), entry.offset, entry.size, notes.c_str());
  }
  return ExitDone;
}

int PackCreate(const std::vector<std::string>& words) {
  Arguments args;
  std::string error;
  bool parsed = ParseArguments(words, {{"--offset", 1}}, args, error);
  if (parsed && args.help) {
    std::fputs(PackCreateHelp, stdout);
    return ExitDone;
  }
  long offset = 0;
  if (parsed && args.positionals.size() < 2) error = "give OUT and at least one FILE", parsed = false;
  if (parsed && args.Has("--offset") && !ParseCount(args.Value("--offset"), offset))
    error = "--offset takes a whole number from 0 to 2147483647", parsed = false;
  if (!parsed) {
    std::fprintf(stderr, "tavrospi pack create: %s\n%s", error.c_str(), PackCreateHelp);
    return ExitUsage;
  }

  std::vector<PackMember> members;
  for (size_t i = 1; i < args.positionals.size(); ++i) {
    const std::string& file = args.positionals[i];
    std::string bytes;
    if (!ReadWholeFile(file, bytes)) {
      std::fprintf(stderr, "tavrospi pack create: cannot read %s\n", file.c_str());
      return ExitHost;
    }
    std::string name = file.substr(file.find_last_of("\\/:") + 1);
    char lowered[PackTextCapacity];
    if (name.empty() || name.size() > PackNameFieldSize - 1 || !LowerWantedName(name.c_str(), lowered)) {
      std::fprintf(stderr, "tavrospi pack create: the name \"%s\" does not fit a pack entry (1 to %u bytes)\n",
                   name.c_str(), static_cast<unsigned>(PackNameFieldSize - 1));
      return ExitUsage;
    }
    PackMember member(lowered, std::move(bytes));
    for (const PackMember& earlier : members)
      if (earlier.name == member.name) {
        std::fprintf(stderr, "tavrospi pack create: two files are named \"%s\"\n", member.name.c_str());
        return ExitUsage;
      }
    members.push_back(std::move(member));
  }

  const std::string& out = args.positionals[0];
  std::string host = PackInHostFile(WritePack(members), static_cast<uint32_t>(offset));
  std::ofstream stream(out, std::ios::binary | std::ios::trunc);
  stream.write(host.data(), static_cast<std::streamsize>(host.size()));
  stream.close();
  if (!stream) {
    std::fprintf(stderr, "tavrospi pack create: cannot write %s\n", out.c_str());
    return ExitHost;
  }
  std::printf("wrote %s: a DPMX pack of %u members at offset %ld (locator %s)\n", out.c_str(),
              static_cast<unsigned>(members.size()), offset, PackLocatorText(out, static_cast<uint32_t>(offset)).c_str());
  for (const PackMember& member : members)
    std::printf("  %-24s %10u bytes\n", member.name.c_str(), static_cast<unsigned>(member.bytes.size()));
  if (out.size() > PackTextCapacity - 1)
    std::printf("warning: the path has more than %u characters; Tavrospi.dll will not open this pack by it\n",
                static_cast<unsigned>(PackTextCapacity - 1));
  return ExitDone;
}

}  // namespace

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
  if (listing.fileSize < uint64_t(listing.offset) + PackHeaderSize) return PackReadResult::NoHeader;
  stream.seekg(listing.offset);
  unsigned char headerBytes[PackHeaderSize];
  stream.read(reinterpret_cast<char*>(headerBytes), sizeof headerBytes);
  if (!DecodePackHeader(headerBytes, static_cast<size_t>(stream.gcount()), listing.header))
    return PackReadResult::NoHeader;
  if (!HasPackMagic(listing.header)) return PackReadResult::NoMagic;

  // Only the entries that the file holds whole are read.
  uint64_t directoryBytes = listing.fileSize - listing.offset - PackHeaderSize;
  uint32_t whole = WholeEntries(listing.header.entryCount, directoryBytes);
  std::unique_ptr<unsigned char[]> directory(new unsigned char[size_t{whole} * PackEntrySize + 1]);
  stream.read(reinterpret_cast<char*>(directory.get()), static_cast<std::streamsize>(size_t{whole} * PackEntrySize));
  size_t read = static_cast<size_t>(stream.gcount());
  for (uint32_t i = 0; i < WholeEntries(whole, read); ++i) {
    PackEntry entry;
    DecodePackEntry(directory.get() + size_t{i} * PackEntrySize, PackEntrySize, entry);
    listing.entries.push_back(entry);
  }
  return PackReadResult::Ok;
}

bool PackHolds(const PackListing& listing, const std::string& name) {
  char lowered[PackTextCapacity];
  if (!LowerWantedName(name.c_str(), lowered)) return false;
  for (const PackEntry& entry : listing.entries)
    if (StoredNameEquals(entry, lowered)) return true;
  return false;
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

int PackCommand(const std::vector<std::string>& words) {
  if (!words.empty() && words[0] == "list") return PackList({words.begin() + 1, words.end()});
  if (!words.empty() && words[0] == "create") return PackCreate({words.begin() + 1, words.end()});
  bool help = !words.empty() && (words[0] == "--help" || words[0] == "-h");
  std::fputs(PackHelp, help ? stdout : stderr);
  return help ? ExitDone : ExitUsage;
}
