#include "cli_runner.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "stb_image.h"
#include "support/bench.h"

std::string DemoFiles() { return ProgramFolder() + "cli_files\\"; }

namespace {

HANDLE InheritableFile(const std::string& path) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::wstring Widened(const std::string& text) {
  int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  if (length > 0) MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
  return wide;
}

}  // namespace

CliRun RunCli(const std::string& arguments, const std::string& workingFolder, const std::string& program) {
  return RunCliWide(Widened(arguments), workingFolder, program);
}

CliRun RunCliWide(const std::wstring& arguments, const std::string& workingFolder, const std::string& program) {
  static unsigned counter = 0;
  std::string exe = program.empty() ? ProgramFolder() + "tavrospi.exe" : program;
  std::string stem = ProgramFolder() + "cli_run_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++counter);
  CliRun run;
  HANDLE out = InheritableFile(stem + ".out");
  HANDLE err = InheritableFile(stem + ".err");
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out;
  startup.hStdError = err;
  std::wstring commandLine = L"\"" + Widened(exe) + L"\" " + arguments;
  std::vector<wchar_t> writable(commandLine.begin(), commandLine.end());
  writable.push_back(L'\0');
  PROCESS_INFORMATION process{};
  if (CreateProcessW(nullptr, writable.data(), nullptr, nullptr, TRUE, 0, nullptr, Widened(workingFolder).c_str(),
                     &startup, &process)) {
    if (WaitForSingleObject(process.hProcess, 120000) == WAIT_OBJECT_0) GetExitCodeProcess(process.hProcess, &run.exitCode);
    else TerminateProcess(process.hProcess, 99);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  } else {
    run.err = "CreateProcess failed for " + exe;
  }
  CloseHandle(out);
  CloseHandle(err);
  run.out = ReadWholeFile(stem + ".out");
  run.err += ReadWholeFile(stem + ".err");
  DeleteFileA((stem + ".out").c_str());
  DeleteFileA((stem + ".err").c_str());
  return run;
}

uint32_t Png::Pixel(int x, int y) const {
  const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
  return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
}

bool ReadPng(const std::string& path, Png& png) {
  std::string bytes = ReadWholeFile(path);
  if (bytes.size() < 8 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return false;
  int channels = 0;
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()),
                            &png.width, &png.height, &channels, 3),
      stbi_image_free);
  if (pixels == nullptr) return false;
  png.rgb.assign(pixels.get(), pixels.get() + static_cast<size_t>(png.width) * png.height * 3);
  return true;
}

SamplePicture DecodedSample(const SamplePicture& sample) {
  if (!sample.lossy) return sample;
  std::string bytes = EncodeSample(sample);
  SamplePicture decoded = sample;
  int width = 0, height = 0, channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                          static_cast<int>(bytes.size()), &width, &height, &channels, 3);
  if (pixels != nullptr && width == sample.width && height == sample.height)
    decoded.rgb.assign(pixels, pixels + static_cast<size_t>(width) * height * 3);
  stbi_image_free(pixels);
  return decoded;
}

namespace {

bool Close(uint32_t a, uint32_t b, int tolerance) {
  for (int shift = 0; shift < 24; shift += 8)
    if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
  return true;
}

std::string Describe(const char* what, int x, int y, uint32_t got, uint32_t wanted) {
  char text[160];
  std::snprintf(text, sizeof text, "%s at screen (%d, %d): got %06X, wanted %06X", what, x, y, got, wanted);
  return text;
}

}  // namespace

std::string CompareDrawn(const Png& screen, const SamplePicture& picture, int x, int y, int tolerance) {
  for (int py = 0; py < picture.height; ++py)
    for (int px = 0; px < picture.width; ++px) {
      int sx = x + px, sy = y + py;
      if (sx < 0 || sy < 0 || sx >= screen.width || sy >= screen.height) continue;
      if (!Close(screen.Pixel(sx, sy), picture.Pixel(px, py), tolerance))
        return Describe(picture.name.c_str(), sx, sy, screen.Pixel(sx, sy), picture.Pixel(px, py));
    }
  return "";
}

std::string CheckBlackOutside(const Png& screen, const std::vector<Placed>& placed) {
  for (int y = 0; y < screen.height; ++y)
    for (int x = 0; x < screen.width; ++x) {
      bool inside = false;
      for (const Placed& p : placed)
        inside = inside || (x >= p.x && y >= p.y && x < p.x + p.picture->width && y < p.y + p.picture->height);
      if (!inside && screen.Pixel(x, y) != 0) return Describe("background", x, y, screen.Pixel(x, y), 0);
    }
  return "";
}
