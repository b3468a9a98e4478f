// What the picture benchmark's native baselines share (native_decode.cpp,
// and native_modern_decode.cpp, a 32-bit build): the picture's memory,
// fresh from the system each time, and the timing of each file.
#pragma once
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

[[noreturn]] inline void Fail(const std::string& why) {
  std::fprintf(stderr, "native baseline: %s\n", why.c_str());
  std::exit(1);
}

inline size_t Stride(size_t width, size_t bytes) { return (width * bytes + 3) & ~size_t{3}; }

// The picture's memory: fresh pages from the system each time, as the
// plug-in's block of a new picture is under Wine (a large local memory
// block is mapped anew); malloc would hand back the pages of the last
// picture, already in place.
struct FreshBlock {
  size_t size;
  unsigned char* bytes;
  explicit FreshBlock(size_t n)
      : size(n),
        bytes(
            static_cast<unsigned char*>(mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0))) {
    if (bytes == MAP_FAILED) Fail("no memory");
  }
  ~FreshBlock() { munmap(bytes, size); }
};

using DecodeFile = void (*)(const std::string& file);

// For each file named: one decode to warm up, then five timed; prints the
// median in milliseconds. `choose` picks the decoder by the name's ending.
inline int TimeEveryFile(int argc, char** argv, DecodeFile (*choose)(const std::string& extension)) {
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.empty()) Fail(std::string("cannot read ") + argv[i]);
    std::string name = argv[i];
    DecodeFile decode = choose(name.substr(name.rfind('.') + 1));
    decode(file);  // warm-up
    double samples[5];
    for (double& sample : samples) {
      auto start = std::chrono::steady_clock::now();
      decode(file);
      sample = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    std::sort(samples, samples + 5);
    std::printf("%s %.3f\n", argv[i], samples[2]);
  }
  return 0;
}
