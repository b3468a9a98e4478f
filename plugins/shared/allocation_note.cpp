#include "shared/allocation_note.h"

#include <windows.h>

#include <cstdlib>

#include "common/result_words.h"

namespace shipped {
namespace {

// The note is this thread's value of a TLS slot of the plug-in's own (not
// an emulated thread-local variable: see cmake/check_binary.cmake), taken
// when the plug-in loads and given back when it is released. A thread that
// never failed an allocation holds null there.
struct NoteSlot {
  DWORD index = TlsAlloc();
  ~NoteSlot() {
    if (index != TLS_OUT_OF_INDEXES) TlsFree(index);
  }
};
NoteSlot slot;

void* const Failed = &slot;

// TlsGetValue sets the thread's last-error code; the code a call leaves
// for its caller is kept.
void* Note() {
  if (slot.index == TLS_OUT_OF_INDEXES) return nullptr;
  DWORD lastError = GetLastError();
  void* note = TlsGetValue(slot.index);
  SetLastError(lastError);
  return note;
}

void SetNote(void* note) {
  if (slot.index != TLS_OUT_OF_INDEXES) TlsSetValue(slot.index, note);
}

}  // namespace

void NoteFailedAllocation() { SetNote(Failed); }

bool AllocationFailed() { return Note() == Failed; }

AllocationWatch::AllocationWatch() : before_(Note()) { SetNote(nullptr); }

AllocationWatch::~AllocationWatch() {
  if (before_ == Failed) SetNote(Failed);
}

int AllocationWatch::Answer(int result) const {
  return result > PluginAborted && Note() == Failed ? static_cast<int>(PluginNoMemory) : result;
}

}  // namespace shipped

#ifdef _WIN32
// The plug-ins are linked with --wrap=malloc, --wrap=calloc and
// --wrap=realloc: every call of those three in the plug-in and in the
// libraries linked into it comes here. A null answer to a request of no
// bytes (realloc to 0 frees) is no failure.
extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* block, size_t size);

void* __wrap_malloc(size_t size) {
  void* block = __real_malloc(size);
  if (block == nullptr) shipped::NoteFailedAllocation();
  return block;
}

void* __wrap_calloc(size_t count, size_t size) {
  void* block = __real_calloc(count, size);
  if (block == nullptr && count != 0 && size != 0) shipped::NoteFailedAllocation();
  return block;
}

void* __wrap_realloc(void* block, size_t size) {
  void* moved = __real_realloc(block, size);
  if (moved == nullptr && size != 0) shipped::NoteFailedAllocation();
  return moved;
}
}
#endif
