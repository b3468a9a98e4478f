# libwebp from Debian's source: the decoder library, and the demuxer whose
# animation decoder composes an animation's frames on its canvas. A patch
# of ours (patches/libwebp_allocations.py) mends a crash when its lossless
# decoder cannot allocate.
include(${CMAKE_CURRENT_LIST_DIR}/picture_common.cmake)
include_guard(GLOBAL)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
debian_source(libwebp WEBP_SOURCE_DIR)
ExternalProject_Add(webp_project
  SOURCE_DIR ${WEBP_SOURCE_DIR}
  BINARY_DIR ${THIRD_PARTY_DIR}/build/webp
  PATCH_COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/patches/libwebp_allocations.py ${WEBP_SOURCE_DIR}
  CMAKE_ARGS ${THIRD_PARTY_CMAKE_ARGS} -DBUILD_SHARED_LIBS=OFF -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF
             -DWEBP_BUILD_DWEBP=OFF -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF
             -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF -DWEBP_BUILD_LIBWEBPMUX=OFF
             -DWEBP_ENABLE_SWAP_16BIT_CSP=OFF -DWEBP_USE_THREAD=OFF
  # libwebpdemux is linked with the decoder library alone: its animation
  # decoder calls nothing of the encoder's.
  BUILD_COMMAND ${CMAKE_COMMAND} --build . --target webpdecoder webpdemux -j2
  INSTALL_COMMAND ${CMAKE_COMMAND} -E copy libwebpdecoder.a libwebpdemux.a ${THIRD_PARTY_PREFIX}/lib/
          COMMAND ${CMAKE_COMMAND} -E make_directory ${THIRD_PARTY_PREFIX}/include/webp
          COMMAND ${CMAKE_COMMAND} -E copy ${WEBP_SOURCE_DIR}/src/webp/decode.h ${WEBP_SOURCE_DIR}/src/webp/types.h
                  ${WEBP_SOURCE_DIR}/src/webp/demux.h ${WEBP_SOURCE_DIR}/src/webp/mux_types.h
                  ${THIRD_PARTY_PREFIX}/include/webp/
  BUILD_BYPRODUCTS ${THIRD_PARTY_PREFIX}/lib/libwebpdecoder.a ${THIRD_PARTY_PREFIX}/lib/libwebpdemux.a)
# A changed patch is applied to a source unpacked before it.
ExternalProject_Add_StepDependencies(webp_project patch ${CMAKE_CURRENT_LIST_DIR}/patches/libwebp_allocations.py)
third_party_library(third_party_webp_decoder webp_project libwebpdecoder.a)
third_party_library(third_party_webp webp_project libwebpdemux.a)
set_target_properties(third_party_webp PROPERTIES INTERFACE_LINK_LIBRARIES third_party_webp_decoder)
