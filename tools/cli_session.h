// What every subcommand that drives the DLL shares: the options --plugins,
// --pack and --use, the opening calls (SpiInit, then SetSpiName when a
// plug-in is chosen), the screen options, and failure reports.
#pragma once
#include <string>
#include <vector>

#include "cli_dll.h"
#include "cli_options.h"
#include "cli_pack.h"
#include "cli_screen.h"

extern const char SessionOptionsHelp[];  // --plugins, --pack
extern const char UseOptionHelp[];       // --use
extern const char ScreenOptionsHelp[];   // -o, --size, --palette

// The session options (--use too when the command decodes pictures) plus `more`.
std::vector<OptionRule> SessionOptions(std::vector<OptionRule> more = {}, bool withUse = false);
// The session options with --use, the screen options, and `more`.
std::vector<OptionRule> ScreenCommandOptions(std::vector<OptionRule> more = {});

struct Session {
  TavrospiExports dll;
  std::string pluginFolder;  // as given to SpiInit
  std::string locator;       // as given to SpiInit; empty without --pack
  std::string chosenPlugin;  // --use: SetSpiName(name, 1) answered 0
  PackListing pack;          // the pack's directory, to tell where a name comes from
  bool packRead = false;
  bool started = false;      // SpiInit was called: SpiExit on the way out
  ~Session();
};

// <program folder>plugins: where the package keeps the shipped plug-ins.
std::string DefaultPluginFolder();

// Loads the DLL, calls SpiInit (and SetSpiName in mode 1 for --use),
// printing each call. ExitDone, or the exit code to end with.
int OpenSession(const Arguments& args, const char* command, Session& session);

// Prints the failure to stderr, naming its cause (the DLL's reason when it
// wrote one), and gives ExitDllAnswer.
int ReportFailure(const char* command, const char* exportName, const Answer& answer, const char* meaning);
// Prints a usage error and the command's help to stderr; gives ExitUsage.
int UsageError(const char* command, const std::string& error, const char* help);

struct ScreenSettings {
  int width = 640, height = 480;
  bool sized = false;  // --size was given
  bool paletteMode = false;
  std::string output;  // empty: the screen is not saved
};
// -o, --size, --palette. False with a message on bad values.
bool ReadScreenSettings(const Arguments& args, ScreenSettings& settings, std::string& error);
// What --size takes, for messages.
extern const char SizeRule[];
// ExitHost with a message when the screen could not be made, else ExitDone.
int ScreenFailure(const char* command, const CliScreen& screen);
// Writes the screen as PNG and says so (without an output, says that it was
// not saved); ExitDone or ExitHost.
int SaveScreen(const char* command, CliScreen& screen, const std::string& output);

// Where the DLL takes `name` from: "pack" when the pack holds it, "disk"
// when a file of that name exists, else "nowhere".
std::string NameSource(const Session& session, const std::string& name);
// Why a name gives no file, for messages: "X is a folder" or "X is not in
// the pack or on disk".
std::string NameProblem(const Session& session, const std::string& name);
// Why an output file cannot be written where it is named, or empty: its
// folder does not exist, or it names a folder.
std::string OutputProblem(const std::string& path);
// ExitHost with a message when OutputProblem finds one, else ExitDone.
int CheckOutput(const char* command, const std::string& path);
// Writes the bytes as the whole file; false when it cannot.
bool WriteWholeFile(const std::string& path, const std::string& bytes);
// The file's bytes from where the DLL takes them; false when it has none.
bool FetchNamedFile(const Session& session, const std::string& name, std::string& bytes);
