# libjpeg-turbo from Debian's source, with its nasm SIMD code (REQUIRE_SIMD:
# without nasm it would quietly build plain C, 2 to 2.7 times slower).
# HAVE_THREAD_LOCAL=0 makes its SIMD dispatch and TurboJPEG's error text
# plain statics: as __thread variables, MinGW's emulated TLS would keep a
# TLS slot of every load of a plug-in that links them.
include(${CMAKE_CURRENT_LIST_DIR}/picture_common.cmake)
include_guard(GLOBAL)
debian_source(libjpeg-turbo JPEG_SOURCE_DIR)
find_program(NASM_EXECUTABLE nasm REQUIRED)
ExternalProject_Add(jpeg_project
  SOURCE_DIR ${JPEG_SOURCE_DIR}
  BINARY_DIR ${THIRD_PARTY_DIR}/build/jpeg
  CMAKE_ARGS ${THIRD_PARTY_CMAKE_ARGS} -DCMAKE_ASM_NASM_COMPILER=${NASM_EXECUTABLE}
             -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=ON -DWITH_JAVA=OFF
             -DREQUIRE_SIMD=ON -DHAVE_THREAD_LOCAL=0 -DWITH_ARITH_DEC=ON
  BUILD_COMMAND ${CMAKE_COMMAND} --build . --target jpeg-static -j2
  INSTALL_COMMAND ${CMAKE_COMMAND} -E copy libjpeg.a ${THIRD_PARTY_PREFIX}/lib/
          COMMAND ${CMAKE_COMMAND} -E copy jconfig.h ${JPEG_SOURCE_DIR}/jpeglib.h ${JPEG_SOURCE_DIR}/jmorecfg.h
                  ${JPEG_SOURCE_DIR}/jerror.h ${THIRD_PARTY_PREFIX}/include/
  BUILD_BYPRODUCTS ${THIRD_PARTY_PREFIX}/lib/libjpeg.a)
third_party_library(third_party_jpeg jpeg_project libjpeg.a)
