/*
 * Opens Tavrospi.dll for a command, reads the screen options, checks output paths and finds the
 * bytes behind a file name. OpenSession fills a Session that the caller owns, and its destructor
 * closes the DLL, so the object must outlive every call made through it. The pack listing read
 * while opening decides later whether names are looked up in the pack before the disk.
 * OpenSession, CheckOutput, ScreenFailure and SaveScreen print their own failures to stderr and
 * return the exit code that the command ends with.
 */
#include "cli_session.h"

#include <windows.h>

#include <cstdio>

#include "cli_trace.h"
#include "common/ansi_names.h"

// A const array at namespace scope is private to its source file unless an extern declaration
// comes first. The included header gives that declaration, so the commands can link to these
// texts.
const char SessionOptionsHelp[] =
    "  --plugins DIR       the plug-in folder for SpiInit (default: the folder\n"
    "                      'plugins' beside tavrospi.exe)\n"
    "  --pack FILE,OFFSET  the data pack for SpiInit: the file that holds it and\n"
    "                      the pack's byte offset in it (path: at most 63 chars)\n";

const char UseOptionHelp[] =
    "  --use PLUGIN        SetSpiName(PLUGIN, 1): only this image plug-in (a file\n"
    "                      name in DIR) is asked to decode pictures\n";

// Both sizes in brackets meet the pixel limit exactly: 8192 x 8192 and 32768 x 2048 are each
// 67108864. ScreenOptionsHelp states the same limits in its own words, so change the two together.
const char SizeRule[] = "W and H from 1 to 32768, W x H at most 67108864 pixels (8192x8192, 32768x2048)";

const char ScreenOptionsHelp[] =
    "  -o OUT.png          where the screen is written as PNG (without it the\n"
    "                      screen is drawn and not saved)\n"
    "  --size WxH          the screen's size: W and H from 1 to 32768, W x H at\n"
    "                      most 67108864 pixels (8192x8192, 32768x2048), the most\n"
    "                      that the 32-bit program holds with its PNG copy;\n"
    "                      pictures are drawn unscaled and cut at the screen's\n"
    "                      edges\n"
    "  --palette           an 8-bit palette-mode screen: each picture of 256\n"
    "                      colours or fewer replaces the screen's colour table,\n"
    "                      which recolours what is drawn already; without it the\n"
    "                      screen has 24 bits per pixel. Screens start black.\n";

std::vector<OptionRule> SessionOptions(std::vector<OptionRule> more, bool withUse) {
  // The number in a rule is how many values follow the option: 1 for --pack FILE,OFFSET, 0 for a
  // bare switch such as --palette.
  more.insert(more.end(), {{"--plugins", 1}, {"--pack", 1}});
  if (withUse) more.push_back({"--use", 1});
  return more;
}

std::vector<OptionRule> ScreenCommandOptions(std::vector<OptionRule> more) {
  more.insert(more.end(), {{"-o", 1}, {"--size", 1}, {"--palette", 0}});
  return SessionOptions(more, true);
}

Session::~Session() {
  // This depends on SpiInit having been called, not on its having succeeded: a failed scan is
  // still closed with SpiExit, while a DLL that did not load gets no call.
  if (started) dll.SpiExit(0, 0, 0, 0);
}

// Nothing is put between the two parts, so ProgramFolder has to end in a separator.
std::string DefaultPluginFolder() { return ProgramFolder() + "plugins"; }

// The order is fixed: load the DLL, read the pack directory, SpiInit, then SetSpiName. Each
// failing step returns at once, and the Session's destructor undoes what was begun.
int OpenSession(const Arguments& args, const char* command, Session& session) {
  if (!LoadTavrospi(session.dll)) return ExitHost;
  session.pluginFolder = args.Value("--plugins", DefaultPluginFolder());
  session.locator = args.Value("--pack");
  // The CLI reads the pack's directory for its own lookups. A pack it cannot read gives a note and
  // no failure, because the locator goes to SpiInit either way and the DLL gives its own answer.
  if (!session.locator.empty()) {
    PackReadResult read = ReadPackListing(session.locator, session.pack);
    session.packRead = read == PackReadResult::Ok;
    if (!session.packRead)
      std::fprintf(callStream, "note: %s; names are read from disk only\n", PackReadProblem(read, session.locator).c_str());
    else if (session.pack.path.size() > PackTextCapacity - 1)
      std::fprintf(callStream, "note: the pack's path has more than %u characters; Tavrospi.dll will not open it\n",
                  static_cast<unsigned>(PackTextCapacity - 1));
  }

  Answer scan = Ask([&] { return session.dll.SpiInit(0, session.pluginFolder.c_str(), 0, session.locator.c_str()); });
  // Set before the result is looked at, so that the early return for a failed scan still leads to
  // SpiExit.
  session.started = true;
  const char* scanMeaning = ResultMeaning(ExportKind::SpiInit, scan.result);
  PrintCall("SpiInit(" + Quoted(session.pluginFolder) + ", " + Quoted(session.locator) + ")", scan, scanMeaning);
  // Only a positive answer ends the session here; zero and negative ones go on. SetSpiName below
  // is stricter: anything but 0 is a failure.
  if (scan.result > 0) return ReportFailure(command, "SpiInit", scan, scanMeaning);

  if (args.Has("--use")) {
    session.chosenPlugin = args.Value("--use");
    Answer chosen = Ask([&] { return session.dll.SetSpiName(0, session.chosenPlugin.c_str(), 1, 0); });
    const char* meaning = ResultMeaning(ExportKind::SetSpiName, chosen.result);
    PrintCall("SetSpiName(" + Quoted(session.chosenPlugin) + ", 1)", chosen, meaning);
    if (chosen.result != 0) return ReportFailure(command, "SetSpiName", chosen, meaning);
  }
  return ExitDone;
}

int ReportFailure(const char* command, const char* exportName, const Answer& answer, const char* meaning) {
  // The printed calls may still sit in stdout's buffer. Flushing puts them ahead of the error when
  // both streams go to the same place.
  std::fflush(stdout);
  std::fprintf(stderr, "tavrospi %s: %s answered %d: %s\n", command, exportName, answer.result,
               FailureCause(answer, meaning).c_str());
  return ExitDllAnswer;
}

int UsageError(const char* command, const std::string& error, const char* help) {
  std::fprintf(stderr, "tavrospi %s: %s\n\n%s", command, error.c_str(), help);
  return ExitUsage;
}

// Without --size the settings keep the width and height they came with, 640x480 by default. On
// false the settings may be partly filled, so use them only after true.
bool ReadScreenSettings(const Arguments& args, ScreenSettings& settings, std::string& error) {
  settings.output = args.Value("-o");
  settings.sized = args.Has("--size");
  if (settings.sized && !ParseSize(args.Value("--size"), settings.width, settings.height)) {
    error = std::string("--size takes WxH: ") + SizeRule;
    return false;
  }
  settings.paletteMode = args.Has("--palette");
  // The screen is written as PNG whatever the name says: a name that says
  // otherwise is refused rather than written misnamed.
  const std::string& out = settings.output;
  // The length test comes first because size() - 4 would wrap round for a shorter name. The
  // comparison ignores case: shot.PNG passes, shot.bmp is refused.
  if (!out.empty() && (out.size() < 4 || lstrcmpiA(out.c_str() + out.size() - 4, ".png") != 0)) {
    error = "-o writes a PNG file: give a name ending in .png, not " + out;
    return false;
  }
  return true;
}

int ScreenFailure(const char* command, const CliScreen& screen) {
  if (screen.ready()) return ExitDone;
  std::fprintf(stderr, "tavrospi %s: cannot make a %dx%d screen\n", command, screen.width(), screen.height());
  return ExitHost;
}

int SaveScreen(const char* command, CliScreen& screen, const std::string& output) {
  if (output.empty()) {
    std::printf("drew onto a %dx%d %s screen; not saved (give -o OUT.png to save it)\n", screen.width(),
                screen.height(), screen.paletteMode() ? "8-bit palette-mode" : "24-bit");
    return ExitDone;
  }
  if (!WritePng(output, screen.width(), screen.height(), screen.RgbRows())) {
    // The cause is looked up only after the write has failed. It may be empty, and then the
    // message ends after the file name.
    std::string why = OutputProblem(output);
    std::fprintf(stderr, "tavrospi %s: cannot write %s%s\n", command, output.c_str(), why.empty() ? "" : (": " + why).c_str());
    return ExitHost;
  }
  std::printf("wrote %s (%dx%d, %s screen)\n", output.c_str(), screen.width(), screen.height(),
              screen.paletteMode() ? "8-bit palette-mode" : "24-bit");
  return ExitDone;
}

bool FetchNamedFile(const Session& session, const std::string& name, std::string& bytes) {
  PackEntry entry;
  // The pack wins over the disk. Once it has an entry for the name, a failed read of that member
  // is the final answer, and a disk file of the same name is not tried.
  if (session.packRead && PackEntryFor(session.pack, name, entry)) return ReadPackMember(session.pack, entry, bytes);
  return ReadWholeFile(name, bytes);
}

std::string NameSource(const Session& session, const std::string& name) {
  if (session.packRead && PackHolds(session.pack, name)) return "pack";
  DWORD attributes = GetFileAttributesA(name.c_str());
  // Attributes exist for folders too, so the directory bit has to be ruled out before the name
  // counts as a file.
  if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return "disk";
  return "nowhere";
}

std::string NameProblem(const Session& session, const std::string& name) {
  DWORD attributes = GetFileAttributesA(name.c_str());
  if (!(session.packRead && PackHolds(session.pack, name)) && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return name + " is a folder, not a file";
  // Reached when the name exists on disk but gave no bytes, so what is left is a file too large or
  // not readable.
  if (attributes != INVALID_FILE_ATTRIBUTES) return name + " cannot be read whole into memory (over 1 GiB, or unreadable)";
  return name + " is not in the pack or on disk";
}

// Looks only at attributes and creates nothing. An empty answer means that neither of the two
// problems was found, and the write itself can still fail.
std::string OutputProblem(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return path + " is a folder";
  size_t start = FileNameStart(AnsiCodePageOfSystem(), path.data(), path.size());
  if (start == 0) return "";
  std::string folder = path.substr(0, start);
  DWORD folderAttributes = GetFileAttributesA(folder.c_str());
  if (folderAttributes == INVALID_FILE_ATTRIBUTES || !(folderAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return "the folder " + folder + " does not exist";
  return "";
}

int CheckOutput(const char* command, const std::string& path) {
  // An empty path means that no output was asked for, so there is nothing to check.
  if (path.empty()) return ExitDone;
  std::string why = OutputProblem(path);
  if (why.empty()) return ExitDone;
  std::fprintf(stderr, "tavrospi %s: cannot write %s: %s\n", command, path.c_str(), why.c_str());
  return ExitHost;
}

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  // CREATE_ALWAYS empties a file that exists already, and share mode 0 keeps others from opening
  // it during the write.
  FileOwner file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  DWORD written = 0;
  // WriteFile can succeed with fewer bytes than asked for, so the count is compared as well.
  return WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}
