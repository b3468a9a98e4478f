# bzip2 1.0.8 from Debian's source package, static, into THIRD_PARTY_PREFIX.
# Its own build is a Makefile for the host; the library is these seven
# sources, so a two-line CMake project is written beside them.
include_guard(GLOBAL)
include(ExternalProject)
file(MAKE_DIRECTORY ${THIRD_PARTY_DIR}/src)
debian_source(bzip2 BZIP2_SOURCE)
set(BZIP2_PROJECT ${THIRD_PARTY_DIR}/bzip2-project)
file(WRITE ${BZIP2_PROJECT}/CMakeLists.txt "\
cmake_minimum_required(VERSION 3.20)
project(bzip2 C)
set(s ${BZIP2_SOURCE})
add_library(bz2 STATIC \${s}/blocksort.c \${s}/huffman.c \${s}/crctable.c \${s}/randtable.c \${s}/compress.c \${s}/decompress.c \${s}/bzlib.c)
install(TARGETS bz2 ARCHIVE DESTINATION lib)
install(FILES \${s}/bzlib.h DESTINATION include)
")
set(BZIP2_STATIC_LIBRARY ${THIRD_PARTY_PREFIX}/lib/libbz2.a)
ExternalProject_Add(bzip2_build
  SOURCE_DIR ${BZIP2_PROJECT}
  BINARY_DIR ${THIRD_PARTY_DIR}/build/bzip2
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE} -DCMAKE_BUILD_TYPE=Release
             "-DCMAKE_C_FLAGS=-msse2 -mfpmath=sse" -DCMAKE_INSTALL_PREFIX=${THIRD_PARTY_PREFIX}
  BUILD_BYPRODUCTS ${BZIP2_STATIC_LIBRARY})
