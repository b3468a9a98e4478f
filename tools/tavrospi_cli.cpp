// tavrospi: a command-line host for Tavrospi.dll. It loads the DLL from
// beside itself and calls the nine exports exactly as a script would, with
// a screen, variables and a palette table of its own, to check a plug-in
// folder, a data pack or an archive and to draw pictures into PNG files.
#include <windows.h>
#include <shellapi.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli_commands.h"
#include "cli_dll.h"
#include "cli_pack.h"
#include "cli_trace.h"

namespace {

const char Usage[] =
    "usage: tavrospi COMMAND [ARGUMENTS] [OPTIONS]\n"
    "       tavrospi --version\n"
    "\n"
    "Drives Tavrospi.dll (which must lie beside tavrospi.exe) through its nine\n"
    "exports, as a script does, and prints every answer in words; under a call\n"
    "that fails it prints the reason that Tavrospi.dll gives.\n"
    "\n"
    "commands:\n"
    "  plugins       the plug-in scan, and each plug-in's kind, description and\n"
    "                formats\n"
    "  draw          draw a picture file onto a screen (-o: save it as PNG)\n"
    "  info          a picture's size, depth and colours, and the plug-in that\n"
    "                decodes it\n"
    "  list          list the members of an archive (--names: names only)\n"
    "  draw-member   draw a picture stored in an archive (-o: save it as PNG)\n"
    "  extract       write the bytes of an archive member to a file or stdout\n"
    "  scene         draw several pictures onto one screen (-o: save it as PNG)\n"
    "  pack list     show the directory of a DPMX data pack\n"
    "  pack create   write a DPMX data pack into a new file\n"
    "  pack append   put a DPMX data pack after the bytes of a file\n"
    "\n"
    "'tavrospi COMMAND --help' tells more about each. Exit codes: 0 done;\n"
    "1 an export answered an error or no plug-in accepts a file; 2 wrong\n"
    "arguments; 3 the program's own part failed (Tavrospi.dll missing, a file\n"
    "that cannot be read or written).\n";

struct Command {
  const char* name;
  int (*run)(const std::vector<std::string>& words);
};

const Command Commands[] = {
    {"plugins", PluginsCommand},         {"draw", DrawCommand},   {"list", ListCommand},
    {"draw-member", DrawMemberCommand}, {"scene", SceneCommand}, {"pack", PackCommand},
    {"info", InfoCommand},              {"extract", ExtractCommand},
};

// An argument with characters that the ANSI code page cannot hold reaches
// the program with each of them replaced by '?': said here, rather than
// looking for a file of another name. False when one was found.
bool ArgumentsFitCodePage(char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return true;
  bool fit = true;
  for (int i = 1; i < count && fit; ++i) {
    BOOL lost = FALSE;
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide[i], -1, nullptr, 0, nullptr, &lost);
    if (lost) {
      std::fprintf(stderr,
                   "tavrospi: characters of the argument %s are lost: the ANSI code page %u has no such\n"
                   "characters (each is read as '?'), and Tavrospi.dll takes names in that code page only\n",
                   argv[i], GetACP());
      fit = false;
    }
  }
  LocalFree(wide);
  return fit;
}

}  // namespace

int main(int argc, char** argv) {
  // Lines end in LF alone, so that scripts read the output as it is.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  if (argc < 2) {
    std::fputs(Usage, stderr);
    return ExitUsage;
  }
  std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    std::fputs(Usage, stdout);
    return ExitDone;
  }
  if (name == "--version") {
    std::printf("tavrospi %s\n", TAVROSPI_VERSION);
    return ExitDone;
  }
  if (!ArgumentsFitCodePage(argv)) return ExitUsage;
  StartReasonTrace();
  std::vector<std::string> words(argv + 2, argv + argc);
  for (const Command& command : Commands)
    if (name == command.name) {
      int code = command.run(words);
      std::fflush(stdout);
      return code;
    }
  std::fprintf(stderr, "tavrospi: unknown command %s\n\n%s", name.c_str(), Usage);
  return ExitUsage;
}
