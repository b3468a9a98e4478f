#!/usr/bin/env python3
"""libde265 for the win32 thread model, with user-space locks.

Its Win32 locks are kernel objects (CreateMutex, and a condition variable
built on events), each lock and wait a server round trip under Wine, and
it takes one per coding block even without worker threads: they become
SRWLOCK and CONDITION_VARIABLE. The broadcast wrapper re-locked the mutex
that its callers already hold (legal with the recursive kernel mutex, a
deadlock with an SRW lock): it no longer does. Its init lock is a
std::mutex, which the win32 thread model lacks: it becomes libde265's own
mutex. Idempotent. Usage: libde265_win32_locks.py SOURCE_DIR
"""
import sys

MARK = "user-space locks (build patch)"
folder = sys.argv[1] + "/libde265/"


def patch(path, replacements):
    text = open(path).read()
    if MARK in text:
        return
    for old, new in replacements:
        if text.count(old) != 1:
            sys.exit("%s: the text to replace is not there once: %r" % (path, old[:60]))
        text = text.replace(old, new)
    open(path, "w").write(text)


patch(folder + "threads.h", [(
    "typedef HANDLE              de265_thread;\n"
    "typedef HANDLE              de265_mutex;\n"
    "typedef win32_cond_t        de265_cond;",
    "// " + MARK + "\n"
    "typedef HANDLE              de265_thread;\n"
    "typedef SRWLOCK             de265_mutex;\n"
    "typedef CONDITION_VARIABLE  de265_cond;")])

threads = open(folder + "threads.cc").read()
if MARK not in threads:
    start = threads.index("void de265_mutex_init(de265_mutex* m) { *m = CreateMutex(NULL, FALSE, NULL); }")
    last = "void de265_cond_signal(de265_cond* c) { win32_cond_signal(c); }"
    end = threads.index(last) + len(last)
    threads = threads[:start] + "// " + MARK + "\n" + """\
void de265_mutex_init(de265_mutex* m) { InitializeSRWLock(m); }
void de265_mutex_destroy(de265_mutex* m) { (void)m; }
void de265_mutex_lock(de265_mutex* m) { AcquireSRWLockExclusive(m); }
void de265_mutex_unlock(de265_mutex* m) { ReleaseSRWLockExclusive(m); }
void de265_cond_init(de265_cond* c) { InitializeConditionVariable(c); }
void de265_cond_destroy(de265_cond* c) { (void)c; }
void de265_cond_broadcast(de265_cond* c,de265_mutex* m) { (void)m; WakeAllConditionVariable(c); }
void de265_cond_wait(de265_cond* c,de265_mutex* m) { SleepConditionVariableSRW(c, m, INFINITE, 0); }
void de265_cond_signal(de265_cond* c) { WakeConditionVariable(c); }""" + threads[end:]
    open(folder + "threads.cc", "w").write(threads)

patch(folder + "de265.cc", [
    ("""static std::mutex& de265_init_mutex()
{
  static std::mutex de265_init_mutex;
  return de265_init_mutex;
}""", "// " + MARK + """: libde265's own mutex, not std::mutex.
namespace {
struct de265_init_mutex_holder {
  de265_mutex m;
  de265_init_mutex_holder() { de265_mutex_init(&m); }
  ~de265_init_mutex_holder() { de265_mutex_destroy(&m); }
};
struct de265_init_lock {
  de265_mutex* m;
  explicit de265_init_lock(de265_mutex* mm) : m(mm) { de265_mutex_lock(m); }
  ~de265_init_lock() { de265_mutex_unlock(m); }
};
}
static de265_mutex* de265_init_mutex()
{
  static de265_init_mutex_holder holder;
  return &holder.m;
}"""),
])
text = open(folder + "de265.cc").read()
text = text.replace("std::lock_guard<std::mutex> lock(de265_init_mutex());", "de265_init_lock lock(de265_init_mutex());")
open(folder + "de265.cc", "w").write(text)
