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
// The pack holds `name` where the DLL reads members from: the name with
// A-Z lowered equals a stored name byte for byte.
bool PackHolds(const PackListing& listing, const std::string& name);
// Why a pack could not be read, in words.
std::string PackReadProblem(PackReadResult result, const std::string& locator);

int PackCommand(const std::vector<std::string>& words);
