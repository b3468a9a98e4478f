// For the plug-ins that carry no C++ exception runtime (all but the image
// plug-in, whose HEIF and JPEG XL libraries bring it: see
// iftavimg/exception_globals.cpp): allocation that gives null, and the C++
// library's misuse reports ending the process, in place of the library's
// versions, which would pull the runtime in.
#include <cstdlib>
#include <new>

// These plug-ins carry no C++ exception runtime: a library that does keeps a
// TLS slot, kernel handles and memory of every load and release (its
// unwinder registers the library's frame tables under a lock it never
// frees), and a host loads a plug-in twice for every picture. So allocation
// failure cannot throw, and ending the process is no answer either: these
// operators give null when the memory cannot be had. The plug-ins are built
// with -fcheck-new, so every new-expression checks for it; memory whose
// size follows the input (pictures, members, records) is allocated with
// checked calls and never through the standard containers.
void* operator new(size_t size) { return std::malloc(size != 0 ? size : 1); }
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return std::malloc(size != 0 ? size : 1); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return std::malloc(size != 0 ? size : 1); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
void operator delete[](void* block, size_t) noexcept { std::free(block); }

// What the C++ library raises on misuse (a length beyond max_size, an index
// out of range, a failed bounds check) ends the process here instead: the plug-ins never ask for
// such lengths, and the library's own versions would pull in the exception
// runtime.
namespace std {
void __throw_bad_alloc() { std::abort(); }
void __throw_bad_array_new_length() { std::abort(); }
void __throw_length_error(const char*) { std::abort(); }
void __throw_logic_error(const char*) { std::abort(); }
void __throw_out_of_range(const char*) { std::abort(); }
void __throw_out_of_range_fmt(const char*, ...) { std::abort(); }
void __throw_invalid_argument(const char*) { std::abort(); }
void __glibcxx_assert_fail(const char*, int, const char*, const char*) noexcept { std::abort(); }
}  // namespace std
