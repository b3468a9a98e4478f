// Which of a plug-in call's failures come from memory running out. The
// decoding libraries report some failed allocations as broken data or an
// unknown format (a colour table giflib could not allocate is "no screen
// descriptor"; libarchive and libwebp say the data is bad), so each thread
// notes every failed malloc, calloc and realloc of the plug-in (the
// libraries' and ours: the plug-ins are linked with those three wrapped,
// see plugins/CMakeLists.txt), and a call that failed after one answers 4.
#pragma once

namespace shipped {

// Notes, for the calling thread, that an allocation failed.
void NoteFailedAllocation();

// An allocation failed on the calling thread during the current call (or
// the watched part of it).
bool AllocationFailed();

// The note over one entry point call (or a part of one) on the calling
// thread: cleared when it begins; when it ends, a failure noted before it
// or during it stays noted, so that an enclosing watch sees both.
class AllocationWatch {
 public:
  AllocationWatch();
  ~AllocationWatch();
  AllocationWatch(const AllocationWatch&) = delete;
  AllocationWatch& operator=(const AllocationWatch&) = delete;

  // `result`; SpiNoMemory where the call failed (answered 2 or more) and an
  // allocation had failed during it.
  int Answer(int result) const;

 private:
  void* before_;
};

}  // namespace shipped
