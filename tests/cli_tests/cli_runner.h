// Runs tavrospi.exe as a user does, in its own process, and reads back what
// it wrote: its exit code, its output, and the PNG screens it saved.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sample_pictures.h"

struct CliRun {
  DWORD exitCode = 0xFFFFFFFF;
  std::string out, err;
};

// bin\cli_files\: the demo's files, made by tools/make_demo_files.sh.
std::string DemoFiles();
// Runs `program` (default: bin\tavrospi.exe) with the argument text in the
// folder `workingFolder` (default: the demo's files).
CliRun RunCli(const std::string& arguments, const std::string& workingFolder = DemoFiles(),
              const std::string& program = "");

// The same with arguments in Unicode, as a shell passes them: characters
// that the ANSI code page lacks reach the program as they are.
CliRun RunCliWide(const std::wstring& arguments, const std::string& workingFolder = DemoFiles(),
                  const std::string& program = "");

struct Png {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  uint32_t Pixel(int x, int y) const;  // 0xRRGGBB
};
bool ReadPng(const std::string& path, Png& png);

// How the sample looks once decoded: its own pixels, or for a JPEG its
// file's bytes decoded again (the encoding is lossy).
SamplePicture DecodedSample(const SamplePicture& sample);

// "" when the screen shows `picture` with its top-left corner at (x, y)
// (cut at the screen's edges), each channel within `tolerance`; else the
// first difference.
std::string CompareDrawn(const Png& screen, const SamplePicture& picture, int x, int y, int tolerance = 0);
// "" when every pixel outside the rectangles is black.
struct Placed {
  const SamplePicture* picture;
  int x, y;
};
std::string CheckBlackOutside(const Png& screen, const std::vector<Placed>& placed);
