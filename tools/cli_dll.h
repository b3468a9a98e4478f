// The CLI's side of the export boundary: Tavrospi.dll loaded from beside
// the program, its nine exports by decorated name, and the results in words.
#pragma once
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/export_table.h"
#include "common/owners.h"

// Exit codes of every subcommand.
enum ExitCode : int {
  ExitDone = 0,
  ExitDllAnswer = 1,  // an export answered an error, or no plug-in accepts a file
  ExitUsage = 2,      // wrong arguments
  ExitHost = 3,       // the CLI's own part failed: no DLL, a file it cannot read or write
};

struct TavrospiExports : ExportTable {
  ModuleOwner module;
};

// The folder of the running program, with a trailing backslash.
std::string ProgramFolder();

// Loads <program folder>\Tavrospi.dll by its absolute path (never through
// the system's DLL search) and looks up all nine exports. On failure prints
// why to stderr and returns false.
bool LoadTavrospi(TavrospiExports& dll);

// One export's answer and the reason lines that the DLL wrote for it.
struct Answer {
  int32_t result;
  std::vector<std::string> reasons;
};
// Calls `call` (which gives an export's result) and collects its reasons.
void TakeReasonLinesBefore();
std::vector<std::string> TakeReasonLinesAfter();
template <class Call>
Answer Ask(Call&& call) {
  TakeReasonLinesBefore();
  int32_t result = call();
  return {result, TakeReasonLinesAfter()};
}

// What a result of the export means, in words, for the CLI's output.
enum class ExportKind { SpiInit, SetSpiName, Picture, SetArcName, GetArcFiles, GetArcStr, GetSpiInfo };
const char* ResultMeaning(ExportKind kind, int32_t result);
// The cause of a failure for a message: the DLL's first reason, or the
// result's meaning when it wrote none.
std::string FailureCause(const Answer& answer, const char* meaning);

// Where the call lines go: stdout, or stderr when stdout carries data only
// (list --names).
extern std::FILE* callStream;
// Prints one export call and its answer, `call = result  meaning`, and
// under it each reason line that the DLL wrote.
void PrintCall(const std::string& call, const Answer& answer, const char* meaning);
// A string argument as the call line shows it: in double quotes.
std::string Quoted(const std::string& text);
