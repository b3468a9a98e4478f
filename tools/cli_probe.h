// The CLI's own look at the plug-ins, for what the nine exports do not
// tell: which plug-in accepts a file, a picture's size and depth, the sizes
// and dates of an archive's members, and a member's bytes. Plug-ins are
// found, loaded and asked by the DLL's own rules (loader/plugin_file.h):
// every *.spi file of the folder in the order of the directory search, its
// kind from its API version string, the first of that kind whose
// IsSupported accepts the file's 2048-byte head wins, and the chosen image
// plug-in (--use) is the only one asked. Each is loaded for one call and
// released at once.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "loader/plugin_file.h"

// The folder made absolute, with a separator at its end (by character).
std::string PluginFolderPath(const std::string& folder);

// The *.spi files of the folder whose kind is `kind`, in scan order.
std::vector<std::string> PluginsOfKind(const std::string& folder, PluginKind kind);

// Which plug-in accepts the file: `plugin` is empty when none does, and
// `asked` names every plug-in whose IsSupported was called.
struct Acceptance {
  std::string plugin;
  std::vector<std::string> asked;
};
// With a chosen plug-in only that one is asked.
Acceptance FindAcceptingPlugin(const std::string& folder, PluginKind kind, const std::string& chosen,
                               const std::string& fileName, const std::string& bytes);

// A picture as the plug-in's GetPicture decodes it.
struct PictureFacts {
  int32_t width = 0, height = 0;  // height as a positive number of rows
  unsigned bitCount = 0;
  unsigned colorCount = 0;        // colour table entries: 0 above 8 bits per pixel
};
// False with `problem` in words when the plug-in does not decode it.
// `result` is the plug-in's answer (0 when it decoded).
bool ReadPictureFacts(const std::string& folder, const std::string& plugin, const std::string& bytes,
                      PictureFacts& facts, std::string& problem);
// The picture's width and height from the plug-in's GetPictureInfo, which
// reads no more than the header; from GetPicture only where the plug-in has
// no GetPictureInfo or it fails.
bool ReadPictureSize(const std::string& folder, const std::string& plugin, const std::string& bytes,
                     PictureFacts& facts, std::string& problem);

// One archive member as the archive plug-in's GetArchiveInfo lists it.
struct MemberRecord {
  std::string name;  // folder part and file part joined
  uint32_t fileSize = 0, packedSize = 0, timestamp = 0;
};
bool ReadArchiveRecords(const std::string& folder, const std::string& plugin, const std::string& bytes,
                        std::vector<MemberRecord>& records, std::string& problem);

// The member's extracted bytes, found by name regardless of case
// (GetFileInfo, then GetFile), as ArcImageLoad extracts it. False with the
// cause in words ("... is not in the archive" for a name it lacks).
bool ExtractMember(const std::string& folder, const std::string& plugin, const std::string& archiveBytes,
                   const std::string& member, std::string& bytes, std::string& problem);
