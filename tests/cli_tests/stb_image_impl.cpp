// stb_image's code, to read back the screens that the CLI saved.
#define STB_IMAGE_IMPLEMENTATION
#include "stb_image.h"
