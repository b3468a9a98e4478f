// Choosing the plug-in for a file: the chosen image plug-in, or the first
// listed plug-in whose IsSupported accepts the file's first 2048 bytes.
#pragma once
#include <cstdint>

#include "host/module_state.h"
#include "common/owners.h"

// 1 when the name is in the list (compared by lstrcmpiA), else 0.
int IsListedPlugin(const char* name, const NameSlot* list, uint32_t count);

// Offers the head of the data to the list's plug-ins in list order: the
// position of the first that accepts, or -1. No plug-in stays loaded.
int32_t FindSupportingPlugin(const char* fileName, const void* data, uint32_t length, const NameSlot* list,
                             uint32_t count);

// Loads the image plug-in for a picture into `plugin`: the chosen one when
// it accepts, or without a choice the first listed one that accepts. 0: one
// plug-in loaded, owned by `plugin`; -1: none accepts; 12: it cannot be used.
// The file name of the plug-in that OpenImagePlugin loaded last, for the
// causes of failures (the chosen one, or the listed one that accepted).
const char* DecodingPluginName();

int32_t OpenImagePlugin(ModuleOwner& plugin, const char* fileName, const void* data, uint32_t length,
                        const NameSlot* list, uint32_t count);
