# libarchive 3.6.2 from Debian's source package, static, into
# THIRD_PARTY_PREFIX, reading with zlib (the MinGW package's libz.a), bzip2
# and liblzma (bzip2.cmake, lzma.cmake). Its tools, tests and every optional
# library that we do not use are off; POSIX regex and libgcc are not looked
# for. Link ARCHIVE_STATIC_LIBRARY with LIBARCHIVE_STATIC defined
# (the libarchive_static target below does both). A patch of ours
# (patches/libarchive_allocations.py) mends crashes when it cannot allocate.
include_guard(GLOBAL)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
include(ExternalProject)
include(${CMAKE_CURRENT_LIST_DIR}/bzip2.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/lzma.cmake)
find_library(ZLIB_STATIC_LIBRARY NAMES libz.a)
find_path(ZLIB_STATIC_INCLUDE_DIR zlib.h)
if(NOT ZLIB_STATIC_LIBRARY OR NOT ZLIB_STATIC_INCLUDE_DIR)
  message(FATAL_ERROR "libarchive needs libz-mingw-w64-dev (scripts/setup.sh installs it).")
endif()
debian_source(libarchive LIBARCHIVE_SOURCE)
set(ARCHIVE_STATIC_LIBRARY ${THIRD_PARTY_PREFIX}/lib/libarchive_static.a)
set(LIBARCHIVE_OFF)
foreach(option TAR CPIO CAT TEST OPENSSL MBEDTLS NETTLE CNG LIBXML2 EXPAT ICONV LZ4 ZSTD LZO LIBB2 ACL XATTR
               PCREPOSIX LIBGCC WERROR)
  list(APPEND LIBARCHIVE_OFF -DENABLE_${option}=OFF)
endforeach()
ExternalProject_Add(libarchive_build
  SOURCE_DIR ${LIBARCHIVE_SOURCE}
  BINARY_DIR ${THIRD_PARTY_DIR}/build/libarchive
  DEPENDS bzip2_build lzma_build
  PATCH_COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/patches/libarchive_allocations.py ${LIBARCHIVE_SOURCE}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE} -DCMAKE_BUILD_TYPE=Release
             "-DCMAKE_C_FLAGS=-msse2 -mfpmath=sse" -DCMAKE_INSTALL_PREFIX=${THIRD_PARTY_PREFIX}
             -DPOSIX_REGEX_LIB=NONE ${LIBARCHIVE_OFF}
             -DZLIB_LIBRARY=${ZLIB_STATIC_LIBRARY} -DZLIB_INCLUDE_DIR=${ZLIB_STATIC_INCLUDE_DIR}
             -DBZIP2_LIBRARIES=${BZIP2_STATIC_LIBRARY} -DBZIP2_INCLUDE_DIR=${THIRD_PARTY_PREFIX}/include
             -DLIBLZMA_LIBRARY=${LZMA_STATIC_LIBRARY} -DLIBLZMA_INCLUDE_DIR=${THIRD_PARTY_PREFIX}/include
  BUILD_COMMAND ${CMAKE_COMMAND} --build . --target archive_static
  INSTALL_COMMAND ${CMAKE_COMMAND} -E copy libarchive/libarchive_static.a ${ARCHIVE_STATIC_LIBRARY}
          COMMAND ${CMAKE_COMMAND} -E copy ${LIBARCHIVE_SOURCE}/libarchive/archive.h
                  ${LIBARCHIVE_SOURCE}/libarchive/archive_entry.h ${THIRD_PARTY_PREFIX}/include
  BUILD_BYPRODUCTS ${ARCHIVE_STATIC_LIBRARY})

# A changed patch is applied to a source unpacked before it.
ExternalProject_Add_StepDependencies(libarchive_build patch ${CMAKE_CURRENT_LIST_DIR}/patches/libarchive_allocations.py)

# What a target links to read archives: libarchive and its three
# decompressors, in link order.
add_library(libarchive_static INTERFACE)
add_dependencies(libarchive_static libarchive_build)
file(MAKE_DIRECTORY ${THIRD_PARTY_PREFIX}/include)
target_include_directories(libarchive_static SYSTEM INTERFACE ${THIRD_PARTY_PREFIX}/include)
target_compile_definitions(libarchive_static INTERFACE LIBARCHIVE_STATIC LZMA_API_STATIC)
target_link_libraries(libarchive_static INTERFACE ${ARCHIVE_STATIC_LIBRARY} ${BZIP2_STATIC_LIBRARY}
                      ${LZMA_STATIC_LIBRARY} ${ZLIB_STATIC_LIBRARY})
