// Every allocation of a request failing in turn, through the real exports
// with the shipped plug-ins: a request (the export calls a script makes for
// one job) runs once as it is, then again with its Nth allocation refused,
// for N = 1, 2, ... until a run refuses none. Counted are the allocations
// of Tavrospi.dll and of every plug-in it loads (allocation_watch.h). In
// every run each call answers what it answered without a refusal, or 7 or
// 12 when the refusal fell in it (the calls after it are not allowed to
// notice); a call that answers as before wrote exactly what it wrote before
// (the screen's pixels and the palette table, a count, names, texts), one
// that fails left them as they were and said why in one line; and the run
// frees every block it allocated, leaves no plug-in loaded and the process
// with the handles and GDI objects it had.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "allocation_watch.h"
#include "process_resources.h"
#include "support/bench.h"
#include "support/host_screen.h"
#include "support/shipped_samples.h"
#include "tools/pack_writer.h"

namespace {

struct ExportCall {
  std::string what;
  std::function<int32_t()> call;
  // What the call writes for the host, as bytes; empty for a call that
  // writes nothing.
  std::function<std::string()> output = [] { return std::string(); };
};

struct Request {
  std::string what;
  std::function<void()> setUp;  // made without refusals, before every run
  std::vector<ExportCall> calls;
  std::vector<int32_t> answers;  // without refusals
  // Plug-ins whose allocations are counted but never refused: a fault of
  // theirs under a refusal is not the DLL's (each named where it is used).
  std::vector<std::string> neverRefused = {};
};

// A failure for the want of memory says so in its reason line; but
// giflib 5.2.1's DGifOpen reports a refused colour table as a missing
// screen descriptor, so the image plug-in answers 3 for it.
const char* const MemoryReasons[] = {"no memory", "iftavimg.spi GetPicture gave 3 (broken data)"};
bool SaysNoMemory(const std::string& line) {
  for (const char* reason : MemoryReasons)
    if (line.find(reason) != std::string::npos) return true;
  return false;
}

std::string Bytes(const void* data, size_t size) { return std::string(static_cast<const char*>(data), size); }

// The run under way, for the line that a crash leaves.
std::string runUnderWay;

// A crash ends the program at once with the run and the module that
// faulted, instead of waiting for a debugger.
LONG WINAPI SayCrashAndEnd(EXCEPTION_POINTERS* exception) {
  void* address = exception->ExceptionRecord->ExceptionAddress;
  HMODULE module = nullptr;
  char path[MAX_PATH] = "(no module)";
  if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         static_cast<const char*>(address), &module))
    GetModuleFileNameA(module, path, sizeof path);
  std::printf("exception %08lx at %p in %s during %s\n", exception->ExceptionRecord->ExceptionCode, address, path,
              runUnderWay.c_str());
  std::fflush(stdout);
  TerminateProcess(GetCurrentProcess(), 3);
  return EXCEPTION_EXECUTE_HANDLER;
}

class AllocExportsTest : public DllTest {
 protected:
  void SetUp() override {
    DllTest::SetUp();
    // The requests name their files relative to the scratch folder, as a
    // script names files relative to its own folder (the pack locator's
    // path has 63 characters at most).
    ASSERT_TRUE(SetCurrentDirectoryA(scratch.path().c_str()));
    for (const char* sample : {"colour.png", "colour.jpg", "few.gif", "colour.bmp", "few.png", "deflated.zip"}) {
      std::string bytes = ReadSample(sample);
      ASSERT_FALSE(bytes.empty()) << sample;
      WriteHere(std::string("disk_") + sample, bytes);
    }
    // A pack at byte 512 of its file, holding a paletted PNG and a ZIP that
    // are on disk under no name of their own.
    WriteHere("host.dat", PackInHostFile(WritePack({{"note.txt", "a member that is no picture"},
                                                    {"title.png", ReadSample("few.png")},
                                                    {"pics.zip", ReadSample("deflated.zip")}}),
                                         512));
    pluginFolder = ShippedPluginFolder();
    pluginFolder.pop_back();
    watch = std::make_unique<AllocationWatch>(dll.module);
    SetUnhandledExceptionFilter(&SayCrashAndEnd);
    // The first reason line on the debug output takes the system's
    // handles for it, once per process.
    dll.ImageLoad(screen.record(), "missing.png", 0, &table);
    reasons.Take();
  }
  void TearDown() override {
    SetUnhandledExceptionFilter(nullptr);
    dll.SpiExit(0, 0, 0, 0);
    watch.reset();
    SetCurrentDirectoryA(ProgramFolder().c_str());
    DllTest::TearDown();
  }

  static void WriteHere(const std::string& name, const std::string& bytes) {
    HANDLE file = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << name;
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    ASSERT_EQ(written, bytes.size()) << name;
  }

  // The host's buffers as each run starts: the screen in a colour that no
  // picture here has, the palette table marked, the count at -1, the
  // variables and the pattern buffer filled.
  void ResetHostBuffers() {
    screen.Fill(0x3C1E5A);
    table = MarkedPaletteTable();
    memberCount = -1;
    for (TestVariable* variable : {&names, &text, &formatText}) {
      std::memset(variable->record()->data, TestVariable::FillValue, variable->storageSize());
      // GetSpiInfo sets the value type even when it fails; a listing only
      // when it succeeds.
      variable->record()->valueType = variable == &names ? 0 : 2;
    }
    std::memset(pattern, 0xCC, sizeof pattern);
  }

  std::string Screen() {
    std::string pixels;
    for (int y = 0; y < screen.height(); ++y)
      for (int x = 0; x < screen.width(); ++x) {
        uint32_t pixel = screen.Pixel(x, y);
        pixels += Bytes(&pixel, sizeof pixel);
      }
    return pixels + Bytes(&table, sizeof table);
  }
  std::string Variable(TestVariable& variable) {
    return Bytes(&variable.record()->valueType, 2) + Bytes(variable.storage(), variable.storageSize());
  }

  // The calls' answers and outputs of one run, and its allocations.
  struct RunOutcome {
    std::vector<int32_t> answers;
    std::vector<std::string> outputs;
    std::vector<bool> refusedIn;  // the refusal fell in this call
    std::vector<std::string> reasons;  // the reason line of a call that failed
    AllocationRun allocations;
  };
  RunOutcome Run(const Request& request, uint32_t refuseAt) {
    request.setUp();
    ResetHostBuffers();
    reasons.Take();
    RunOutcome outcome;
    watch->Start(refuseAt);
    for (const ExportCall& call : request.calls) {
      bool refusedBefore = watch->Refused();
      int32_t answer = call.call();
      outcome.refusedIn.push_back(!refusedBefore && watch->Refused());
      outcome.answers.push_back(answer);
      outcome.outputs.push_back(call.output());
      std::vector<std::string> lines = reasons.Take();
      if (answer > 0) {
        EXPECT_EQ(lines.size(), 1u) << call.what << " answered " << answer << ": one reason line";
      } else {
        EXPECT_EQ(lines, std::vector<std::string>()) << call.what << " answered " << answer;
      }
      outcome.reasons.push_back(answer > 0 && lines.size() == 1 ? lines[0] : "");
      if (answer > 0 && lines.size() == 1) ++reasonTally[lines[0]];
    }
    outcome.allocations = watch->Stop();
    return outcome;
  }

  void RefuseEachAllocationInTurn(const Request& request) {
    SCOPED_TRACE(request.what);
    watch->NeverRefuse(request.neverRefused);
    // Outputs as the host buffers start, and as the run without refusals
    // leaves them.
    request.setUp();
    ResetHostBuffers();
    std::vector<std::string> untouched;
    for (const ExportCall& call : request.calls) untouched.push_back(call.output());
    RunOutcome plain = Run(request, 0);
    ASSERT_EQ(plain.answers, request.answers);
    EXPECT_EQ(plain.allocations.live, std::vector<std::string>());
    for (size_t i = 0; i < request.calls.size(); ++i) {
      if (!untouched[i].empty()) {
        EXPECT_NE(plain.outputs[i], untouched[i]) << request.calls[i].what << " wrote nothing";
      }
    }

    reasonTally.clear();
    std::map<std::string, uint32_t> answerTally;
    int failuresBefore = FailuresSoFar();
    uint32_t refuseAt = 1;
    for (;; ++refuseAt) {
      ProcessResources before = MeasureResources();
      runUnderWay = request.what + " with allocation " + std::to_string(refuseAt) + " refused";
      RunOutcome outcome = Run(request, refuseAt);
      if (!outcome.allocations.refused) break;
      SCOPED_TRACE("allocation " + std::to_string(refuseAt) + " of " + std::to_string(plain.allocations.numbered) +
                   " refused");
      for (size_t i = 0; i < request.calls.size(); ++i) {
        const ExportCall& call = request.calls[i];
        int32_t answer = outcome.answers[i];
        if (outcome.refusedIn[i]) {
          ++answerTally[call.what + " " + std::to_string(answer)];
          EXPECT_TRUE(answer == plain.answers[i] || answer == 7 || answer == 12)
              << call.what << " answered " << answer << " (without refusal " << plain.answers[i] << ")";
          if (answer != plain.answers[i]) {
            EXPECT_TRUE(SaysNoMemory(outcome.reasons[i])) << outcome.reasons[i];
          }
        } else {
          EXPECT_EQ(answer, plain.answers[i]) << call.what << ", the refusal falling in another call";
        }
        if (answer == plain.answers[i]) {
          EXPECT_TRUE(outcome.outputs[i] == plain.outputs[i])
              << call.what << " answered " << answer << " but wrote otherwise than without refusal";
        } else {
          EXPECT_TRUE(outcome.outputs[i] == untouched[i]) << call.what << " failed but wrote";
        }
      }
      EXPECT_EQ(outcome.allocations.live, std::vector<std::string>()) << "blocks left allocated";
      EXPECT_NO_PLUGIN_LOADED();
      ProcessResources after = MeasureResources();
      EXPECT_EQ(after.handles, before.handles);
      EXPECT_EQ(after.gdiObjects, before.gdiObjects);
      EXPECT_EQ(after.modules, before.modules);
      // One run's faults are enough to read.
      if (FailuresSoFar() > failuresBefore) break;
    }
    // The first refusal-free run is the one whose count ran out: every
    // allocation of the request was refused once.
    if (FailuresSoFar() == failuresBefore) {
      EXPECT_EQ(refuseAt - 1, plain.allocations.numbered);
    }
    std::string modules;
    for (const auto& [module, count] : plain.allocations.byModule)
      modules += (modules.empty() ? "" : ", ") + module + " " + std::to_string(count);
    std::printf("%s: %u allocations refused in turn (%s)\n", request.what.c_str(), refuseAt - 1,
                modules.empty() ? "none" : modules.c_str());
    for (const auto& [answer, count] : answerTally) std::printf("  %s: %u runs\n", answer.c_str(), count);
    for (const auto& [line, count] : reasonTally) std::printf("  %u x %s\n", count, line.c_str());
    std::fflush(stdout);
  }

  static int FailuresSoFar() {
    return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
  }

  int32_t SpiInitWithPack() { return dll.SpiInit(0, pluginFolder.c_str(), 0, "host.dat,512"); }
  ExportCall DrawCall(const std::string& what, std::function<int32_t()> call) {
    return {what, std::move(call), [this] { return Screen(); }};
  }
  Request ImageLoadOf(const std::string& what, const std::string& file) {
    return {what,
            [this] { ASSERT_EQ(SpiInitWithPack(), -3); },
            {DrawCall("ImageLoad", [this, file] { return dll.ImageLoad(screen.record(), file.c_str(), 0, &table); })},
            {0}};
  }

  // SetArcName, GetArcFiles, GetArcStr and ArcImageLoad of a ZIP that
  // Info-ZIP's zip wrote (colour.png and few.gif, deflated). Where the
  // archive's block is refused, the archive plug-in reads the file itself
  // (the pack's file from the member's offset).
  Request ArchiveRequest(const std::string& archive) {
    return {"the ZIP " + archive + " listed and a member drawn",
            [this] { ASSERT_EQ(SpiInitWithPack(), -3); },
            {{"SetArcName", [this, archive] { return dll.SetArcName(0, archive.c_str(), 0, 0); }},
             {"GetArcFiles", [this] { return dll.GetArcFiles(&memberCount, "", 0, 0); },
              [this] { return Bytes(&memberCount, sizeof memberCount); }},
             {"GetArcStr", [this] { return dll.GetArcStr(names.record(), "", 0, 0); },
              [this] { return Variable(names); }},
             DrawCall("ArcImageLoad", [this] { return dll.ArcImageLoad(screen.record(), "few.gif", 0, &table); })},
            {0, -10, 0, 0}};
  }

  std::unique_ptr<AllocationWatch> watch;
  std::string pluginFolder;
  TestScreen screen{SampleWidth, SampleHeight};
  PaletteTable table{};
  int32_t memberCount = -1;
  TestVariable names{3, 8}, text{1, 32}, formatText{1, 32};
  char pattern[127];
  std::map<std::string, uint32_t> reasonTally;
};

TEST_F(AllocExportsTest, EveryAllocationOfEachRequestRefusedInTurn) {
  const std::vector<Request> requests = {
      {"SpiInit with a pack locator",
       [this] { dll.SpiExit(0, 0, 0, 0); },
       {{"SpiInit", [this] { return SpiInitWithPack(); }}, {"SpiExit", [this] { return dll.SpiExit(0, 0, 0, 0); }}},
       {-3, 0}},
      ImageLoadOf("ImageLoad of a PNG", "disk_colour.png"),
      ImageLoadOf("ImageLoad of a JPEG", "disk_colour.jpg"),
      ImageLoadOf("ImageLoad of a GIF", "disk_few.gif"),
      ImageLoadOf("ImageLoad of a BMP", "disk_colour.bmp"),
      ImageLoadOf("ImageLoad of a member of the data pack", "title.png"),
      ArchiveRequest("disk_deflated.zip"),
      ArchiveRequest("pics.zip"),
      {"GetSpiInfo",
       [this] { ASSERT_EQ(SpiInitWithPack(), -3); },
       {{"SetSpiName", [this] { return dll.SetSpiName(0, "iftavimg.spi", 1, 0); }},
        {"GetSpiInfo 1", [this] { return dll.GetSpiInfo(text.record(), 1, 0, pattern); },
         [this] { return Variable(text); }},
        {"GetSpiInfo 2", [this] { return dll.GetSpiInfo(formatText.record(), 2, 0, pattern); },
         [this] { return Variable(formatText) + Bytes(pattern, sizeof pattern); }},
        {"SetSpiName none", [this] { return dll.SetSpiName(0, "", 0, 0); }}},
       {0, 0, 0, 0}},
  };
  for (const Request& request : requests) RefuseEachAllocationInTurn(request);
}

}  // namespace
