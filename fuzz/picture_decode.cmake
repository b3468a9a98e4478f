# The image plug-in's decoding path: format sniffing, the structure checks,
# stb_image's decoders and the bitmap layout. The seeds in
# corpus/picture_decode_fuzz are tiny pictures written by ImageMagick.
fuzz_target(picture_decode_fuzz ${CMAKE_CURRENT_SOURCE_DIR}/picture_decode_fuzz.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/../plugins/iftavimg/picture_decode.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/../plugins/iftavimg/stb_image_impl.cpp)
target_include_directories(picture_decode_fuzz PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/../plugins /usr/include/stb)
# Two habits of stb_image that are undefined only on paper: its PSD matte
# removal casts out-of-range floats to bytes (a wrong colour for a damaged
# file, inside the buffer), and it copies zero bytes to a null buffer.
# Memory faults stay fatal.
target_compile_options(picture_decode_fuzz PRIVATE -fno-sanitize=float-cast-overflow,nonnull-attribute)
# Pictures of at most 2048 pixels a side: a few compressed bytes can ask for
# gigabytes, and the fuzzer is after the parsing, not the allocator.
target_compile_definitions(picture_decode_fuzz PRIVATE STBI_MAX_DIMENSIONS=2048)
