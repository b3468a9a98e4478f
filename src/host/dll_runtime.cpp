// The DLL carries no C++ exception runtime: with it, every load and free
// of the library would keep a TLS slot (the runtime's per-thread exception
// state lives in an emulated TLS key that is never given back). So nothing
// in the library throws: every allocation is a nothrow new whose result is
// checked, and these operators, on the C library's heap, replace the C++
// library's, which are built on throwing ones. There is deliberately no
// throwing operator new here: a use of one would link the C++ library's
// and its exception runtime, which the build's check of the DLL rejects.
#include <cstdlib>
#include <new>

void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size != 0 ? size : 1); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size != 0 ? size : 1); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
