// DPMX data packs on the CLI's side: reading a pack's directory to show it
// (and to tell whether a name will come from the pack), and writing packs.
// The byte-level work is the library's own pack format code and the
// tests' pack writer.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "cli_options.h"
#include "pack/pack_format.h"

struct PackListing {
  std::string path;         // the locator's path part
  int32_t offset = 0;       // the pack's first byte in the file
  uint64_t fileSize = 0;
  PackHeader header{};
  std::vector<PackEntry> entries;  // the entries that lie whole within the file
};

enum class PackReadResult { Ok, CannotOpen, BadOffset, NoHeader, NoMagic };

// Reads the pack that a locator "path,offset" names, as the DLL reads it.
PackReadResult ReadPackListing(const std::string& locator, PackListing& listing);
// The entry whose bytes the DLL reads for `name`, chosen by the library's
// own positioning rule: the stored name (up to its first zero byte) equal
// to the name with its ASCII letters lowered by character, or failing that
// one equal to the name lowered byte by byte (as packs of older tools
// store it). False when the pack holds no such entry.
bool PackEntryFor(const PackListing& listing, const std::string& name, PackEntry& found);
bool PackHolds(const PackListing& listing, const std::string& name);
// The entry's bytes from the pack file; false when they cannot be read whole.
bool ReadPackMember(const PackListing& listing, const PackEntry& entry, std::string& bytes);
// A whole file's bytes; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& bytes);
// Why a pack could not be read, in words.
std::string PackReadProblem(PackReadResult result, const std::string& locator);

int PackCommand(const std::vector<std::string>& words);
