# The image plug-in's decoding path: format sniffing, its own readers (BMP,
# TGA, PNM, PSD, the EXIF orientation), the bitmap builder, and the libraries it
# decodes with, here Debian's native builds of the same sources
# (libjpeg-turbo, libpng, giflib), and libwebp with its demuxer built here
# from its source with our patches (libraries/patched_libraries.cmake). The seeds in
# corpus/picture_decode_fuzz are tiny pictures written by ImageMagick,
# cjpeg and cwebp.
file(GLOB PICTURE_DECODERS ${CMAKE_CURRENT_SOURCE_DIR}/../plugins/iftavimg/decode/*.cpp)
fuzz_target(picture_decode_fuzz ${CMAKE_CURRENT_SOURCE_DIR}/picture_decode_fuzz.cpp ${PICTURE_DECODERS}
            ${CMAKE_CURRENT_SOURCE_DIR}/../src/picture/picture_layout.cpp)
target_include_directories(picture_decode_fuzz PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/../plugins)
find_library(NATIVE_JPEG jpeg REQUIRED)
find_library(NATIVE_PNG png16 REQUIRED)
find_library(NATIVE_GIF gif REQUIRED)
find_library(NATIVE_HEIF heif REQUIRED)
find_library(NATIVE_JXL jxl REQUIRED)
set(PICTURE_LIBRARIES ${NATIVE_JPEG} ${NATIVE_PNG} ${NATIVE_GIF} patched_webp ${NATIVE_HEIF}
    ${NATIVE_JXL})
target_link_libraries(picture_decode_fuzz PRIVATE ${PICTURE_LIBRARIES})
# libpng reads past wrong chunk checksums (TAVROSPI_FUZZING), so that
# mutated chunks reach the decoding rather than stop at the checksum.
target_compile_definitions(picture_decode_fuzz PRIVATE TAVROSPI_FUZZING)

# The image plug-in's entry points given a file name and an offset, with
# the stand-in's files on POSIX descriptors, against the same bytes given
# in memory.
set(FUZZ_DIR ${CMAKE_CURRENT_SOURCE_DIR})
set(PLUGINS_DIR ${CMAKE_CURRENT_SOURCE_DIR}/../plugins)
fuzz_target(picture_file_fuzz ${FUZZ_DIR}/picture_file_fuzz.cpp ${FUZZ_DIR}/win32_shim/win32_shim.cpp
            ${PLUGINS_DIR}/iftavimg/image_plugin.cpp ${PICTURE_DECODERS} ${PLUGINS_DIR}/shared/plugin_io.cpp
            ${PLUGINS_DIR}/shared/allocation_note.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/../src/picture/picture_layout.cpp)
target_include_directories(picture_file_fuzz BEFORE PRIVATE ${FUZZ_DIR}/win32_shim ${PLUGINS_DIR}
                           ${FUZZ_DIR}/../include ${FUZZ_DIR})
target_link_libraries(picture_file_fuzz PRIVATE ${PICTURE_LIBRARIES})
target_compile_definitions(picture_file_fuzz PRIVATE TAVROSPI_FUZZING)
