#include "cli_session.h"

#include <windows.h>

#include <cstdio>

const char SessionOptionsHelp[] =
    "  --plugins DIR       the plug-in folder for SpiInit (default: the folder\n"
    "                      'plugins' beside tavrospi.exe)\n"
    "  --pack FILE,OFFSET  the data pack for SpiInit: the file that holds it and\n"
    "                      the pack's byte offset in it (path: at most 63 chars)\n"
    "  --use PLUGIN        SetSpiName(PLUGIN, 1): only this image plug-in (a file\n"
    "                      name in DIR) is asked to decode pictures\n";

const char ScreenOptionsHelp[] =
    "  -o OUT.png          where the screen is written (required)\n"
    "  --size WxH          the screen's size (default 640x480); pictures are drawn\n"
    "                      unscaled and cut at the screen's edges\n"
    "  --palette           an 8-bit palette-mode screen: each picture of 256\n"
    "                      colours or fewer replaces the screen's colour table,\n"
    "                      which recolours what is drawn already; without it the\n"
    "                      screen has 24 bits per pixel. Screens start black.\n";

std::vector<OptionRule> SessionOptions(std::vector<OptionRule> more) {
  more.insert(more.end(), {{"--plugins", 1}, {"--pack", 1}, {"--use", 1}});
  return more;
}

std::vector<OptionRule> ScreenCommandOptions(std::vector<OptionRule> more) {
  more.insert(more.end(), {{"-o", 1}, {"--size", 1}, {"--palette", 0}});
  return SessionOptions(more);
}

Session::~Session() {
  if (started) dll.SpiExit(0, 0, 0, 0);
}

std::string DefaultPluginFolder() { return ProgramFolder() + "plugins"; }

int OpenSession(const Arguments& args, const char* command, Session& session) {
  if (!LoadTavrospi(session.dll)) return ExitHost;
  session.pluginFolder = args.Value("--plugins", DefaultPluginFolder());
  session.locator = args.Value("--pack");
  if (!session.locator.empty()) {
    PackReadResult read = ReadPackListing(session.locator, session.pack);
    session.packRead = read == PackReadResult::Ok;
    if (!session.packRead)
      std::printf("note: %s; names are read from disk only\n", PackReadProblem(read, session.locator).c_str());
    else if (session.pack.path.size() > PackTextCapacity - 1)
      std::printf("note: the pack's path has more than %u characters; Tavrospi.dll will not open it\n",
                  static_cast<unsigned>(PackTextCapacity - 1));
  }

  int32_t scan = session.dll.SpiInit(0, session.pluginFolder.c_str(), 0, session.locator.c_str());
  session.started = true;
  PrintCall("SpiInit(" + Quoted(session.pluginFolder) + ", " + Quoted(session.locator) + ")", scan,
            ResultMeaning(ExportKind::SpiInit, scan));
  if (scan > 0) return ReportFailure(command, "SpiInit", scan, ResultMeaning(ExportKind::SpiInit, scan));

  if (args.Has("--use")) {
    std::string name = args.Value("--use");
    int32_t chosen = session.dll.SetSpiName(0, name.c_str(), 1, 0);
    PrintCall("SetSpiName(" + Quoted(name) + ", 1)", chosen, ResultMeaning(ExportKind::SetSpiName, chosen));
    if (chosen != 0) return ReportFailure(command, "SetSpiName", chosen, ResultMeaning(ExportKind::SetSpiName, chosen));
  }
  return ExitDone;
}

int ReportFailure(const char* command, const char* exportName, int32_t result, const char* meaning) {
  std::fflush(stdout);
  std::fprintf(stderr, "tavrospi %s: %s answered %d: %s\n", command, exportName, result, meaning);
  return ExitDllAnswer;
}

int UsageError(const char* command, const std::string& error, const char* help) {
  std::fprintf(stderr, "tavrospi %s: %s\n\n%s", command, error.c_str(), help);
  return ExitUsage;
}

bool ReadScreenSettings(const Arguments& args, ScreenSettings& settings, std::string& error) {
  settings.output = args.Value("-o");
  if (settings.output.empty()) {
    error = "give -o OUT.png";
    return false;
  }
  if (args.Has("--size") && !ParseSize(args.Value("--size"), settings.width, settings.height)) {
    error = "--size takes WxH, each from 1 to 16384, e.g. 640x480";
    return false;
  }
  settings.paletteMode = args.Has("--palette");
  return true;
}

int ScreenFailure(const char* command, const CliScreen& screen) {
  if (screen.ready()) return ExitDone;
  std::fprintf(stderr, "tavrospi %s: cannot make a %dx%d screen\n", command, screen.width(), screen.height());
  return ExitHost;
}

int SaveScreen(const char* command, CliScreen& screen, const std::string& output) {
  if (!WritePng(output, screen.width(), screen.height(), screen.RgbRows())) {
    std::fprintf(stderr, "tavrospi %s: cannot write %s\n", command, output.c_str());
    return ExitHost;
  }
  std::printf("wrote %s (%dx%d, %s screen)\n", output.c_str(), screen.width(), screen.height(),
              screen.paletteMode() ? "8-bit palette-mode" : "24-bit");
  return ExitDone;
}

std::string NameSource(const Session& session, const std::string& name) {
  if (session.packRead && PackHolds(session.pack, name)) return "pack";
  DWORD attributes = GetFileAttributesA(name.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return "disk";
  return "nowhere";
}
