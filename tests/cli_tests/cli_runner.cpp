/*
 * Starts a command-line program in its own process with its standard output and error sent to
 * files, and gives those files' contents back with the exit code. The other half checks the
 * pictures such a run saves: a PNG is read into RGB rows and compared pixel by pixel with a sample
 * at a given place, and the rest of the screen is tested for black. A lossy sample must first pass
 * through DecodedSample, since its file does not decode to its original pixels. The comparisons
 * answer with an empty string or with the first difference found.
 */
#include "cli_runner.h"

#include <png.h>
// jpeglib.h wants size_t and FILE declared before it.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <jpeglib.h>

#include "support/bench.h"

std::string DemoFiles() { return ProgramFolder() + "cli_files\\"; }

namespace {

// The child can write through the handle only because it is marked inheritable. Sharing does not
// include deletion, so the file cannot be deleted while a handle is open.
HANDLE InheritableFile(const std::string& path) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::wstring Widened(const std::string& text) {
  // The first call measures and the second converts. Passing the size keeps a NUL out of the
  // count, and empty text gives length 0 and skips the second call.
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
  // The process id separates test programs running side by side, the counter the runs within one
  // of them.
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
  // CreateProcessW may write into the command line, so it gets a buffer of its own that ends in
  // NUL.
  std::vector<wchar_t> writable(commandLine.begin(), commandLine.end());
  writable.push_back(L'\0');
  PROCESS_INFORMATION process{};
  if (CreateProcessW(nullptr, writable.data(), nullptr, nullptr, TRUE, 0, nullptr, Widened(workingFolder).c_str(),
                     &startup, &process)) {
    // After two minutes the child is ended, and exitCode keeps its initial 0xFFFFFFFF because it
    // is not read on that path.
    if (WaitForSingleObject(process.hProcess, 120000) == WAIT_OBJECT_0) GetExitCodeProcess(process.hProcess, &run.exitCode);
    else TerminateProcess(process.hProcess, 99);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  } else {
    run.err = "CreateProcess failed for " + exe;
  }
  // Both handles must be closed before the files are deleted below.
  CloseHandle(out);
  CloseHandle(err);
  run.out = ReadWholeFile(stem + ".out");
  // Appends, so that the message about a failed start survives.
  run.err += ReadWholeFile(stem + ".err");
  DeleteFileA((stem + ".out").c_str());
  DeleteFileA((stem + ".err").c_str());
  return run;
}

uint32_t Png::Pixel(int x, int y) const {
  // Three bytes a pixel, rows without padding: (2, 1) at width 192 starts at byte (192 + 2) * 3 =
  // 582. The caller keeps x and y in range.
  const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
  return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
}

bool ReadPng(const std::string& path, Png& png) {
  std::string bytes = ReadWholeFile(path);
  if (bytes.size() < 8 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return false;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return false;
  // Has libpng convert whatever the file holds to three bytes a pixel, the layout that Pixel
  // expects. A failure after this point leaves png with a size but no usable pixels.
  image.format = PNG_FORMAT_RGB;
  png.width = static_cast<int>(image.width);
  png.height = static_cast<int>(image.height);
  png.rgb.assign(PNG_IMAGE_SIZE(image), 0);
  if (!png_image_finish_read(&image, nullptr, png.rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  return true;
}

namespace {

struct JpegFailure {
  // Must stay the first member: error_exit casts the manager's address back to the whole struct.
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// A lossy sample decoded by libjpeg-turbo, as the image plug-in decodes it:
// top-down RGB rows, or empty when the bytes do not decode.
std::vector<uint8_t> DecodeJpegRgb(const std::string& bytes, int& width, int& height) {
  jpeg_decompress_struct jpeg{};
  JpegFailure failure;
  jpeg.err = jpeg_std_error(&failure.manager);
  // The library's own error_exit ends the process; this one jumps back to the setjmp below.
  failure.manager.error_exit = [](j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1);
  };
  std::vector<uint8_t> rgb;
  if (setjmp(failure.jump)) {
    jpeg_destroy_decompress(&jpeg);
    return {};
  }
  jpeg_create_decompress(&jpeg);
  jpeg_mem_src(&jpeg, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&jpeg, TRUE);
  jpeg.out_color_space = JCS_RGB;
  jpeg_start_decompress(&jpeg);
  width = static_cast<int>(jpeg.output_width);
  height = static_cast<int>(jpeg.output_height);
  rgb.resize(static_cast<size_t>(width) * height * 3);
  while (jpeg.output_scanline < jpeg.output_height) {
    JSAMPROW row = rgb.data() + static_cast<size_t>(jpeg.output_scanline) * width * 3;
    jpeg_read_scanlines(&jpeg, &row, 1);
  }
  jpeg_finish_decompress(&jpeg);
  jpeg_destroy_decompress(&jpeg);
  return rgb;
}

}  // namespace

SamplePicture DecodedSample(const SamplePicture& sample) {
  if (!sample.lossy) return sample;
  std::string bytes = EncodeSample(sample);
  SamplePicture decoded = sample;
  int width = 0, height = 0;
  std::vector<uint8_t> pixels = DecodeJpegRgb(bytes, width, height);
  // If the decoding fails or gives another size, the original pixels stay.
  if (!pixels.empty() && width == sample.width && height == sample.height) decoded.rgb = pixels;
  return decoded;
}

namespace {

bool Close(uint32_t a, uint32_t b, int tolerance) {
  // Compares blue, green and red in turn as signed numbers, so a difference below zero does not
  // wrap.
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
      // Parts beyond the screen are skipped: at x = -20 the first column compared is the picture's
      // column 20.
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
