// A data-driven fake image plug-in. The test file's first line (fake_format.h)
// tells it whether to accept and what picture to make; every call is
// appended to the log file named by TAVROSPI_FAKE_LOG, so tests can see the
// arguments. Variants are built from this file with defines:
//   FAKE_VERSION="xxxx"     the API version string (default "00IN")
//   FAKE_VERSION_SILENT     GetPluginInfo(0) writes nothing
//   FAKE_NO_GETPLUGININFO, FAKE_NO_ISSUPPORTED, FAKE_NO_GETPICTURE
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "fake_plugins/fake_format.h"
#include "fake_plugins/fake_plugin_common.h"
#include "susie_plugin.h"
#include "support/fake_picture.h"

#ifndef FAKE_VERSION
#define FAKE_VERSION "00IN"
#endif

#define FAKE_EXPORT extern "C" __declspec(dllexport)
#pragma GCC diagnostic ignored "-Wunused-function"

namespace {  // some helpers go unused in variants that lack an entry point

HMODULE self;


void Log(const std::string& line) { fake::Log(self, line); }

std::string Hex(const void* bytes, size_t count) {
  std::string text;
  char pair[3];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", static_cast<const unsigned char*>(bytes)[i]);
    text += pair;
  }
  return text;
}

int CopyAnswer(const char* answer, char* buffer, int size) {
  if (size <= 0) return 0;
  int length = static_cast<int>(std::strlen(answer));
  if (length > size - 1) length = size - 1;
  std::memcpy(buffer, answer, length);
  buffer[length] = '\0';
  return length;
}

bool Accepts(const char* head, size_t length) { return fake::Accepts(self, head, length); }

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) self = instance;
  return TRUE;
}

#ifndef FAKE_NO_GETPLUGININFO
FAKE_EXPORT int __stdcall GetPluginInfo(int number, char* buffer, int size) {
  Log("GetPluginInfo number=" + std::to_string(number) + " size=" + std::to_string(size));
  // Format 0 and 1 have a pattern and a description; format 2 only a
  // description (its pattern answers 0); from format 3 on nothing.
  static const char* const answers[] = {"Fake image plug-in", "*.fak;*.fk2", "Fake pictures", "*.fpx",
                                        "Fake pixels",        nullptr,       "Fake without pattern"};
  if (number == 0) {
#ifdef FAKE_VERSION_SILENT
    return 0;
#else
    return CopyAnswer(FAKE_VERSION, buffer, size);
#endif
  }
  if (number < 1 || number > 7 || answers[number - 1] == nullptr) return 0;
  return CopyAnswer(answers[number - 1], buffer, size);
}
#endif

#ifndef FAKE_NO_ISSUPPORTED
FAKE_EXPORT int __stdcall IsSupported(const char* fileName, void* head) {
  const char* bytes = static_cast<const char*>(head);
  size_t zeroTail = 0;
  while (zeroTail < 2048 && bytes[2047 - zeroTail] == 0) ++zeroTail;
  char address[16];
  std::snprintf(address, sizeof address, "%p", head);
  bool accepted = Accepts(bytes, 2048);
  Log(std::string("IsSupported name=") + fileName + " head=" + Hex(bytes, 8) + " zerotail=" +
      std::to_string(zeroTail) + " address=" + address + " answer=" + (accepted ? "1" : "0"));
  return accepted ? 1 : 0;
}
#endif

#ifndef FAKE_NO_GETPICTURE
namespace {

// A local memory handle holding exactly the bytes.
HLOCAL HandleOf(const std::string& bytes) {
  HLOCAL handle = LocalAlloc(LMEM_MOVEABLE, bytes.size());
  if (handle == nullptr || bytes.empty()) return handle;
  std::memcpy(LocalLock(handle), bytes.data(), bytes.size());
  LocalUnlock(handle);
  return handle;
}

}  // namespace

// Makes the picture that the file's first line describes (support/fake_picture.h).
FAKE_EXPORT int __stdcall GetPicture(const char* source, int32_t length, unsigned flags, HLOCAL* info, HLOCAL* bits,
                                     PluginProgress, int32_t) {
  size_t size = length > 0 ? static_cast<size_t>(length) : 0;
  fake_picture::Shape shape = fake_picture::ReadShape(source, size);
  if (shape.result < 2 || shape.failHandles) {
    if (shape.empty != "info") *info = HandleOf(fake_picture::InfoBlock(shape));
    if (shape.empty != "bits") *bits = HandleOf(fake_picture::BitsBlock(shape));
  }
  char words[96];
  std::snprintf(words, sizeof words, " address=%p info=%p bits=%p", static_cast<const void*>(source),
                static_cast<void*>(*info), static_cast<void*>(*bits));
  Log("GetPicture length=" + std::to_string(length) + " flags=" + std::to_string(flags) + words);
  return static_cast<int>(shape.result);
}
#endif
