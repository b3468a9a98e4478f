# giflib from Debian's source (the library has no CMake file of its own:
# giflib/CMakeLists.txt names its decoding sources).
include(${CMAKE_CURRENT_LIST_DIR}/picture_common.cmake)
include_guard(GLOBAL)
debian_source(giflib GIFLIB_SOURCE_DIR)
ExternalProject_Add(gif_project
  SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/giflib
  BINARY_DIR ${THIRD_PARTY_DIR}/build/gif
  CMAKE_ARGS ${THIRD_PARTY_CMAKE_ARGS} -DGIFLIB_SOURCE_DIR=${GIFLIB_SOURCE_DIR}
  BUILD_BYPRODUCTS ${THIRD_PARTY_PREFIX}/lib/libgif.a)
third_party_library(third_party_gif gif_project libgif.a)
