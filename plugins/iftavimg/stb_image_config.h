// stb_image as the image plug-in builds it: from memory only, and only the
// formats that the plug-in recognises.
#pragma once
#define STBI_NO_STDIO
// A thread-local failure reason would bring in emulated TLS and its
// threads library, which keep a TLS slot of every load of the plug-in.
#define STBI_NO_THREAD_LOCALS
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_ONLY_GIF
#define STBI_ONLY_PSD
#define STBI_ONLY_PNM
#define STBI_ONLY_TGA
#include <stb_image.h>
