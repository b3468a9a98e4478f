# The image plug-in's decoding path: format sniffing, its own readers (BMP,
# TGA, PNM, PSD, the EXIF orientation), the bitmap builder, and the libraries it
# decodes with, here Debian's native builds of the same sources
# (libjpeg-turbo, libpng, giflib, libwebp with its demuxer). The seeds in
# corpus/picture_decode_fuzz are tiny pictures written by ImageMagick,
# cjpeg and cwebp.
file(GLOB PICTURE_DECODERS ${CMAKE_CURRENT_SOURCE_DIR}/../plugins/iftavimg/decode/*.cpp)
fuzz_target(picture_decode_fuzz ${CMAKE_CURRENT_SOURCE_DIR}/picture_decode_fuzz.cpp ${PICTURE_DECODERS}
            ${CMAKE_CURRENT_SOURCE_DIR}/../src/picture/picture_layout.cpp)
target_include_directories(picture_decode_fuzz PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/../plugins)
find_library(NATIVE_JPEG jpeg REQUIRED)
find_library(NATIVE_PNG png16 REQUIRED)
find_library(NATIVE_GIF gif REQUIRED)
find_library(NATIVE_WEBP webp REQUIRED)
find_library(NATIVE_WEBPDEMUX webpdemux REQUIRED)
find_library(NATIVE_HEIF heif REQUIRED)
find_library(NATIVE_JXL jxl REQUIRED)
target_link_libraries(picture_decode_fuzz PRIVATE ${NATIVE_JPEG} ${NATIVE_PNG} ${NATIVE_GIF} ${NATIVE_WEBPDEMUX} ${NATIVE_WEBP}
                      ${NATIVE_HEIF} ${NATIVE_JXL})
