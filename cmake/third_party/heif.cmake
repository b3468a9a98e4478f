# HEIF (HEIC and AVIF) from Debian's sources: libheif's decoder with
# libde265 for HEVC and dav1d for AV1, no encoder, no plug-in loading.
# Patches of ours (patches/): libde265's locks become user-space SRW locks
# and condition variables (its kernel mutex and event-based condition, a
# lock per coding block, each a server round trip under Wine), its init
# lock its own mutex (the win32 thread model has no std::mutex), and
# libheif's one hard-wired libde265 worker thread a setting, and its AV1
# decoder frees an empty frame's data too.
include(${CMAKE_CURRENT_LIST_DIR}/win32_threads.cmake)
include_guard(GLOBAL)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(NASM_EXECUTABLE nasm REQUIRED)
find_program(MESON_EXECUTABLE meson REQUIRED)
find_program(NINJA_EXECUTABLE ninja REQUIRED)
set(PATCHES ${CMAKE_CURRENT_LIST_DIR}/patches)

debian_source(libde265 DE265_SOURCE_DIR)
ExternalProject_Add(de265_project
  SOURCE_DIR ${DE265_SOURCE_DIR}
  BINARY_DIR ${THIRD_PARTY_DIR}/build/de265
  PATCH_COMMAND ${Python3_EXECUTABLE} ${PATCHES}/libde265_win32_locks.py ${DE265_SOURCE_DIR}
  CMAKE_ARGS ${WIN32_THREADS_CMAKE_ARGS} -DENABLE_SDL=OFF -DENABLE_DECODER=OFF -DENABLE_ENCODER=OFF
  BUILD_COMMAND ${CMAKE_COMMAND} --build . --target de265 -j2
  INSTALL_COMMAND ${CMAKE_COMMAND} -E copy libde265/libde265.a ${THIRD_PARTY_PREFIX}/lib/
          COMMAND ${CMAKE_COMMAND} -E make_directory ${THIRD_PARTY_PREFIX}/include/libde265
          COMMAND ${CMAKE_COMMAND} -E copy ${DE265_SOURCE_DIR}/libde265/de265.h libde265/de265-version.h
                  ${THIRD_PARTY_PREFIX}/include/libde265/
  BUILD_BYPRODUCTS ${THIRD_PARTY_PREFIX}/lib/libde265.a)

# dav1d's own Win32 thread shim; its x86 assembly through nasm.
debian_source(dav1d DAV1D_SOURCE_DIR)
ExternalProject_Add(dav1d_project
  SOURCE_DIR ${DAV1D_SOURCE_DIR}
  BINARY_DIR ${THIRD_PARTY_DIR}/build/dav1d
  CONFIGURE_COMMAND ${CMAKE_COMMAND} -E rm -rf <BINARY_DIR>/meson-private <BINARY_DIR>/build.ninja
            COMMAND ${MESON_EXECUTABLE} setup <BINARY_DIR> <SOURCE_DIR> --cross-file ${WIN32_THREADS_MESON}
                    --prefix=${THIRD_PARTY_PREFIX} --libdir=lib --buildtype=release --default-library=static
                    -Dbitdepths=8,16 -Denable_asm=true -Denable_tools=false -Denable_examples=false
                    -Denable_tests=false -Denable_docs=false -Dlogging=false -Dxxhash_muxer=disabled
  BUILD_COMMAND ${NINJA_EXECUTABLE} -C <BINARY_DIR> -j2
  INSTALL_COMMAND ${NINJA_EXECUTABLE} -C <BINARY_DIR> install
  BUILD_BYPRODUCTS ${THIRD_PARTY_PREFIX}/lib/libdav1d.a)

debian_source(libheif HEIF_SOURCE_DIR)
ExternalProject_Add(heif_project
  SOURCE_DIR ${HEIF_SOURCE_DIR}
  BINARY_DIR ${THIRD_PARTY_DIR}/build/heif
  DEPENDS de265_project dav1d_project
  PATCH_COMMAND ${Python3_EXECUTABLE} ${PATCHES}/libheif_decoders.py ${HEIF_SOURCE_DIR}
  CMAKE_ARGS ${WIN32_THREADS_CMAKE_ARGS}
             -DWITH_LIBDE265=ON -DWITH_LIBDE265_PLUGIN=OFF -DWITH_DAV1D=ON -DWITH_DAV1D_PLUGIN=OFF
             -DWITH_X265=OFF -DWITH_AOM_ENCODER=OFF -DWITH_AOM_DECODER=OFF -DWITH_SvtEnc=OFF -DWITH_RAV1E=OFF
             -DWITH_EXAMPLES=OFF -DENABLE_PLUGIN_LOADING=OFF -DWITH_DEFLATE_HEADER_COMPRESSION=OFF
             -DENABLE_MULTITHREADING_SUPPORT=OFF -DENABLE_PARALLEL_TILE_DECODING=OFF
             -DLIBDE265_INCLUDE_DIR=${THIRD_PARTY_PREFIX}/include -DLIBDE265_LIBRARY=${THIRD_PARTY_PREFIX}/lib/libde265.a
             -DDAV1D_INCLUDE_DIR=${THIRD_PARTY_PREFIX}/include -DDAV1D_LIBRARY=${THIRD_PARTY_PREFIX}/lib/libdav1d.a
  BUILD_COMMAND ${CMAKE_COMMAND} --build . --target heif -j2
  INSTALL_COMMAND ${CMAKE_COMMAND} -E copy libheif/libheif.a ${THIRD_PARTY_PREFIX}/lib/
          COMMAND ${CMAKE_COMMAND} -E make_directory ${THIRD_PARTY_PREFIX}/include/libheif
          COMMAND ${CMAKE_COMMAND} -E copy ${HEIF_SOURCE_DIR}/libheif/heif.h libheif/heif_version.h
                  ${THIRD_PARTY_PREFIX}/include/libheif/
  BUILD_BYPRODUCTS ${THIRD_PARTY_PREFIX}/lib/libheif.a)

third_party_library(third_party_de265 de265_project libde265.a)
third_party_library(third_party_dav1d dav1d_project libdav1d.a)
third_party_library(third_party_heif heif_project libheif.a)
set_property(TARGET third_party_heif APPEND PROPERTY INTERFACE_LINK_LIBRARIES third_party_de265 third_party_dav1d)
set_property(TARGET third_party_heif APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS LIBHEIF_STATIC_BUILD)
