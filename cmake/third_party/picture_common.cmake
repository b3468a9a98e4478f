# What every picture library built from Debian's source shares: the project's own
# toolchain, a static Release build with SSE2 into THIRD_PARTY_PREFIX, and
# the one include folder. Each library's file includes this one.
include_guard(GLOBAL)
include(ExternalProject)
include(${CMAKE_SOURCE_DIR}/cmake/debian_source.cmake)

set(THIRD_PARTY_C_FLAGS "-msse2 -mfpmath=sse")
set(THIRD_PARTY_CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-i686.cmake
    -DCMAKE_BUILD_TYPE=Release
    "-DCMAKE_C_FLAGS=${THIRD_PARTY_C_FLAGS}"
    -DCMAKE_INSTALL_PREFIX=${THIRD_PARTY_PREFIX}
    -DCMAKE_INSTALL_LIBDIR=lib
    -DCMAKE_POLICY_DEFAULT_CMP0074=NEW)
file(MAKE_DIRECTORY ${THIRD_PARTY_PREFIX}/include ${THIRD_PARTY_PREFIX}/lib ${THIRD_PARTY_DIR}/src)

# third_party_library(TARGET PROJECT ARCHIVE): an imported static library
# TARGET for ${THIRD_PARTY_PREFIX}/lib/ARCHIVE, made by ExternalProject PROJECT.
function(third_party_library target project archive)
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES IMPORTED_LOCATION ${THIRD_PARTY_PREFIX}/lib/${archive}
                        INTERFACE_INCLUDE_DIRECTORIES ${THIRD_PARTY_PREFIX}/include)
  add_dependencies(${target} ${project})
endfunction()
