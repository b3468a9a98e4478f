# libpng 1.6 from Debian's source, on the MinGW package's static zlib.
include(${CMAKE_CURRENT_LIST_DIR}/picture_common.cmake)
include_guard(GLOBAL)
debian_source(libpng1.6 PNG_SOURCE_DIR)
find_library(ZLIB_STATIC_LIBRARY NAMES libz.a REQUIRED)
find_path(ZLIB_STATIC_INCLUDE_DIR zlib.h REQUIRED)
ExternalProject_Add(png_project
  SOURCE_DIR ${PNG_SOURCE_DIR}
  BINARY_DIR ${THIRD_PARTY_DIR}/build/png
  CMAKE_ARGS ${THIRD_PARTY_CMAKE_ARGS} -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
             -DPNG_FRAMEWORK=OFF -DPNG_BUILD_ZLIB=OFF -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=ON
             -DZLIB_LIBRARY=${ZLIB_STATIC_LIBRARY} -DZLIB_INCLUDE_DIR=${ZLIB_STATIC_INCLUDE_DIR}
  BUILD_COMMAND ${CMAKE_COMMAND} --build . --target png_static -j2
  INSTALL_COMMAND ${CMAKE_COMMAND} -E copy libpng16.a ${THIRD_PARTY_PREFIX}/lib/libpng.a
          COMMAND ${CMAKE_COMMAND} -E copy pnglibconf.h ${PNG_SOURCE_DIR}/png.h ${PNG_SOURCE_DIR}/pngconf.h
                  ${THIRD_PARTY_PREFIX}/include/
  BUILD_BYPRODUCTS ${THIRD_PARTY_PREFIX}/lib/libpng.a)
third_party_library(third_party_png png_project libpng.a)
set_property(TARGET third_party_png APPEND PROPERTY INTERFACE_LINK_LIBRARIES ${ZLIB_STATIC_LIBRARY})
