// The one copy of stb_image_write's code for the tools.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "stb_image_write.h"
