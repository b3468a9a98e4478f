#include <windows.h>

#include "common/ansi_names.h"

namespace {

AnsiCodePage ReadSystemCodePage() {
  AnsiCodePage page = SingleByteCodePage(GetACP());
  CPINFO info;
  if (!GetCPInfo(CP_ACP, &info)) return page;
  // LeadByte holds up to five ranges of lead bytes, ended by a zero pair.
  for (int range = 0; range + 1 < MAX_LEADBYTES && info.LeadByte[range] != 0; range += 2) {
    for (int byte = info.LeadByte[range]; byte <= info.LeadByte[range + 1]; ++byte) page.leadByte[byte] = true;
  }
  return page;
}

}  // namespace

const AnsiCodePage& AnsiCodePageOfSystem() {
  static const AnsiCodePage page = ReadSystemCodePage();
  return page;
}
