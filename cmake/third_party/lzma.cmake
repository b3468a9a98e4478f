# xz's liblzma 5.4.1 from Debian's source package (xz-utils), static, into
# THIRD_PARTY_PREFIX. Only the library is built. pthread.h is hidden from its
# configure step, so that it takes Windows' own threads rather than
# winpthreads (libarchive decodes single-threaded either way).
include_guard(GLOBAL)
include(ExternalProject)
file(MAKE_DIRECTORY ${THIRD_PARTY_DIR}/src)
debian_source(xz-utils LZMA_SOURCE)
set(LZMA_STATIC_LIBRARY ${THIRD_PARTY_PREFIX}/lib/liblzma.a)
ExternalProject_Add(lzma_build
  SOURCE_DIR ${LZMA_SOURCE}
  BINARY_DIR ${THIRD_PARTY_DIR}/build/lzma
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE} -DCMAKE_BUILD_TYPE=Release
             "-DCMAKE_C_FLAGS=-msse2 -mfpmath=sse" -DCMAKE_INSTALL_PREFIX=${THIRD_PARTY_PREFIX}
             -DBUILD_SHARED_LIBS=OFF -DCMAKE_HAVE_PTHREAD_H=OFF
  BUILD_COMMAND ${CMAKE_COMMAND} --build . --target liblzma
  INSTALL_COMMAND ${CMAKE_COMMAND} --install . --component liblzma_Development
  BUILD_BYPRODUCTS ${LZMA_STATIC_LIBRARY})
