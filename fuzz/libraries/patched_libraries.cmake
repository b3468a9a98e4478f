# The libraries that the plug-ins' build patches (cmake/third_party/patches),
# made here from the same Debian sources with the same patches, static,
# for this build's architecture with clang, once per build folder: what the
# fuzz targets and the failing-allocation tests drive is then the code that
# ships, not Debian's unpatched binaries. libarchive reads with the
# system's zlib, bzip2 and liblzma; libwebp is its decoder and demuxer.
include(ExternalProject)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/debian_source.cmake)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(PATCHES ${CMAKE_CURRENT_LIST_DIR}/../../cmake/third_party/patches)
set(PATCHED_C_FLAGS "-g -O1")
if(FUZZ_ARCH STREQUAL "i386")
  set(PATCHED_C_FLAGS "-m32 -g -O1")
endif()
set(PATCHED_CMAKE_ARGS -DCMAKE_C_COMPILER=clang "-DCMAKE_C_FLAGS=${PATCHED_C_FLAGS}" -DCMAKE_BUILD_TYPE=
    -DCMAKE_INSTALL_PREFIX=${THIRD_PARTY_PREFIX} -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON "-DCMAKE_IGNORE_PATH=${CMAKE_IGNORE_PATH}"
    -DCMAKE_LIBRARY_ARCHITECTURE=${CMAKE_LIBRARY_ARCHITECTURE})
file(MAKE_DIRECTORY ${THIRD_PARTY_PREFIX}/include ${THIRD_PARTY_PREFIX}/lib)

find_library(NATIVE_Z z REQUIRED)
find_library(NATIVE_BZ2 bz2 REQUIRED)
find_library(NATIVE_LZMA lzma REQUIRED)
debian_source(libarchive LIBARCHIVE_SOURCE)
set(LIBARCHIVE_OFF)
foreach(option TAR CPIO CAT TEST OPENSSL MBEDTLS NETTLE CNG LIBXML2 EXPAT LZ4 ZSTD LZO LIBB2 ACL XATTR PCREPOSIX
               LIBGCC WERROR)
  list(APPEND LIBARCHIVE_OFF -DENABLE_${option}=OFF)
endforeach()
ExternalProject_Add(libarchive_build
  SOURCE_DIR ${LIBARCHIVE_SOURCE}
  BINARY_DIR ${THIRD_PARTY_DIR}/build/libarchive
  PATCH_COMMAND ${Python3_EXECUTABLE} ${PATCHES}/libarchive_allocations.py ${LIBARCHIVE_SOURCE}
  CMAKE_ARGS ${PATCHED_CMAKE_ARGS} ${LIBARCHIVE_OFF} -DPOSIX_REGEX_LIB=NONE
  BUILD_COMMAND ${CMAKE_COMMAND} --build . --target archive_static -j 4
  INSTALL_COMMAND ${CMAKE_COMMAND} -E copy libarchive/libarchive.a ${THIRD_PARTY_PREFIX}/lib/libarchive.a
          COMMAND ${CMAKE_COMMAND} -E copy ${LIBARCHIVE_SOURCE}/libarchive/archive.h
                  ${LIBARCHIVE_SOURCE}/libarchive/archive_entry.h ${THIRD_PARTY_PREFIX}/include
  BUILD_BYPRODUCTS ${THIRD_PARTY_PREFIX}/lib/libarchive.a)
# A changed patch is applied to a source unpacked before it.
ExternalProject_Add_StepDependencies(libarchive_build patch ${PATCHES}/libarchive_allocations.py)
add_library(patched_libarchive INTERFACE)
add_dependencies(patched_libarchive libarchive_build)
target_include_directories(patched_libarchive SYSTEM INTERFACE ${THIRD_PARTY_PREFIX}/include)
target_link_libraries(patched_libarchive INTERFACE ${THIRD_PARTY_PREFIX}/lib/libarchive.a ${NATIVE_BZ2} ${NATIVE_LZMA}
                      ${NATIVE_Z})

debian_source(libwebp WEBP_SOURCE_DIR)
ExternalProject_Add(webp_build
  SOURCE_DIR ${WEBP_SOURCE_DIR}
  BINARY_DIR ${THIRD_PARTY_DIR}/build/webp
  PATCH_COMMAND ${Python3_EXECUTABLE} ${PATCHES}/libwebp_allocations.py ${WEBP_SOURCE_DIR}
  CMAKE_ARGS ${PATCHED_CMAKE_ARGS} -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF
             -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF -DWEBP_BUILD_WEBPINFO=OFF
             -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF -DWEBP_BUILD_LIBWEBPMUX=OFF
             -DWEBP_ENABLE_SWAP_16BIT_CSP=OFF -DWEBP_USE_THREAD=OFF
  BUILD_COMMAND ${CMAKE_COMMAND} --build . --target webpdecoder webpdemux -j 4
  INSTALL_COMMAND ${CMAKE_COMMAND} -E copy libwebpdecoder.a libwebpdemux.a ${THIRD_PARTY_PREFIX}/lib/
          COMMAND ${CMAKE_COMMAND} -E make_directory ${THIRD_PARTY_PREFIX}/include/webp
          COMMAND ${CMAKE_COMMAND} -E copy ${WEBP_SOURCE_DIR}/src/webp/decode.h ${WEBP_SOURCE_DIR}/src/webp/types.h
                  ${WEBP_SOURCE_DIR}/src/webp/demux.h ${WEBP_SOURCE_DIR}/src/webp/mux_types.h
                  ${THIRD_PARTY_PREFIX}/include/webp/
  BUILD_BYPRODUCTS ${THIRD_PARTY_PREFIX}/lib/libwebpdecoder.a ${THIRD_PARTY_PREFIX}/lib/libwebpdemux.a)
ExternalProject_Add_StepDependencies(webp_build patch ${PATCHES}/libwebp_allocations.py)
add_library(patched_webp INTERFACE)
add_dependencies(patched_webp webp_build)
target_include_directories(patched_webp SYSTEM INTERFACE ${THIRD_PARTY_PREFIX}/include)
target_link_libraries(patched_webp INTERFACE ${THIRD_PARTY_PREFIX}/lib/libwebpdemux.a
                      ${THIRD_PARTY_PREFIX}/lib/libwebpdecoder.a)
