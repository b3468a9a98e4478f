// ImageLoad: draws a picture file, from the data pack or from disk, onto a
// host screen.
#include <utility>

#include "host/exports.h"
#include "host/module_state.h"
#include "host/failure_reason.h"
#include "host/results.h"
#include "pack/file_fetch.h"
#include "picture/image_load.h"
#include "picture/present.h"
#include "susie_plugin.h"
#include "loader/plugin_library.h"
#include "loader/selection.h"

int32_t DecodeAndPresent(HostScreen* screen, PaletteTable* table, const char* fileName, const char* data,
                         uint32_t length) {
  ModuleOwner plugin;
  int32_t opened = OpenImagePlugin(plugin, fileName, data, length, moduleState.imagePlugins.get(),
                                   moduleState.imagePluginCount);
  if (opened != ResultOk) return opened;
  auto getPicture = FindEntryPoint<GetPictureProc>(plugin.get(), "GetPicture");
  if (getPicture == nullptr) {
    NoteFailure("%s has no GetPicture", DecodingPluginName());
    return ResultFailed;
  }
  LocalOwner info, bits;
  int decoded =
      getPicture(data, static_cast<int32_t>(length), PluginInputInMemory, info.put(), bits.put(), nullptr, 0);
  // The handles belong to the library now and outlive the plug-in, which
  // goes before anything is drawn.
  plugin.reset();
  // A failure, or a success that left a handle empty: nothing is drawn and
  // the owners free whichever handle was set.
  // One block handed back as both handles holds no picture to draw, and is
  // freed once, not once for each owner (on failure as well).
  if (info && info.get() == bits.get()) {
    bits.release();
    NoteFailure("%s GetPicture handed back one block as both parts of the picture", DecodingPluginName());
    return ResultFailed;
  }
  if (decoded >= 2) {
    NotePluginFailure(DecodingPluginName(), "GetPicture", decoded);
    return ResultFailed;
  }
  if (!info || !bits) {
    NoteFailure("%s GetPicture gave %d but no %s", DecodingPluginName(), decoded,
                !info ? "picture information" : "pixels");
    return ResultFailed;
  }
  return PresentPicture(screen, table, std::move(info), std::move(bits)) == -1 ? ResultFailed : ResultOk;
}

TAVROSPI_EXPORT ImageLoad(HostScreen* screen, const char* fileName, int32_t, PaletteTable* table) {
  return RunExport("ImageLoad", fileName, [&] {
    const char* name = fileName != nullptr ? fileName : "";
    return RequestSkeleton(name, 0, [&](const char* data, uint32_t length) {
      return DecodeAndPresent(screen, table, name, data, length);
    });
  });
}
