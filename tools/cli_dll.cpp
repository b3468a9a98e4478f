/*
 * Connects the command-line tool to Tavrospi.dll and puts the answers into words. LoadTavrospi
 * must succeed before an export is called; after that Ask wraps each call between the two
 * reason-line functions, ResultMeaning explains the number, and PrintCall writes both to
 * callStream. The same number means different things for different exports, so the export's kind
 * travels with the result.
 */
#include "cli_dll.h"

#include <cstdio>

#include "cli_trace.h"
#include "common/ansi_names.h"
#include "common/result_words.h"

// A command whose stdout carries data must switch this to stderr before its first call is printed.
std::FILE* callStream = stdout;

std::string ProgramFolder() {
  char path[MAX_PATH] = {};
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  // GetModuleFileNameA returns the buffer size when it had to cut the path, so a length of 260
  // counts as failure and gives an empty folder.
  std::string folder(path, length < sizeof path ? length : 0);
  return folder.substr(0, FileNameStart(AnsiCodePageOfSystem(), folder.data(), folder.size()));
}

bool LoadTavrospi(TavrospiExports& dll) {
  std::string path = ProgramFolder() + "Tavrospi.dll";
  dll.module.reset(LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
  if (!dll.module) {
    std::fprintf(stderr, "tavrospi: cannot load %s (error %lu): it must lie beside tavrospi.exe\n", path.c_str(),
                 GetLastError());
    return false;
  }
  std::string missing = FindExports(dll.module.get(), dll);
  if (!missing.empty()) std::fprintf(stderr, "tavrospi: Tavrospi.dll lacks the exports %s\n", missing.c_str());
  return missing.empty();
}

const char* ResultMeaning(ExportKind kind, int32_t result) {
  switch (kind) {
    case ExportKind::SpiInit:
      switch (result) {
        case 0: return "the folder holds *.spi files, but none is an image or archive plug-in";
        case -1: return "image plug-ins found, no archive plug-in";
        case -2: return "archive plug-ins found, no image plug-in";
        case -3: return "image and archive plug-ins found";
        case 12: return "the folder cannot be scanned";
      }
      return ExportResultWords(result);
    case ExportKind::SetSpiName:
      switch (result) {
        case 0: return "chosen for every picture load";
        case -1: return "not an image plug-in that the scan listed; no plug-in is chosen";
        case 12: return "not a file in the plug-in folder; the earlier choice stays";
      }
      break;
    case ExportKind::Picture:
      if (result == 0) return "drawn";
      break;
    case ExportKind::SetArcName:
      if (result == 0) return "the current archive";
      break;
    case ExportKind::GetArcFiles:
    case ExportKind::GetArcStr:
      // GetArcFiles answers with a negated length, so -12 is a success whose longest name has 12
      // bytes; a positive result goes on to the general words below.
      if (kind == ExportKind::GetArcFiles && result <= 0) return "minus the longest member name's length";
      if (result == 0) return "the names are written";
      break;
    case ExportKind::GetSpiInfo:
      if (result == 0) return "answered";
      break;
  }
  return ExportResultWords(result);
}

// The lines taken here are dropped, so that those of an earlier call are not credited to the one
// that Ask makes next.
void TakeReasonLinesBefore() { TakeReasonLines(); }
std::vector<std::string> TakeReasonLinesAfter() { return TakeReasonLines(); }

std::string FailureCause(const Answer& answer, const char* meaning) {
  return answer.reasons.empty() ? meaning : ReasonText(answer.reasons.front());
}

void PrintCall(const std::string& call, const Answer& answer, const char* meaning) {
  std::fprintf(callStream, "%-44s = %3d  %s\n", call.c_str(), answer.result, meaning);
  for (const std::string& reason : answer.reasons) std::fprintf(callStream, "    %s\n", reason.c_str());
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }
