# JPEG XL from Debian's sources: libjxl's decoder library (jxl_dec) on
# highway and brotli's decoder. Debian's tarball leaves libjxl's bundled
# colour library out, and without it libjxl's configure insists on lcms2,
# which only its encoder uses: a header with its version and an empty
# archive stand in for the check.
include(${CMAKE_CURRENT_LIST_DIR}/win32_threads.cmake)
include_guard(GLOBAL)

# Its install rules (unused) must stay on: its configure fails without them.
debian_source(highway HWY_SOURCE_DIR)
ExternalProject_Add(hwy_project
  SOURCE_DIR ${HWY_SOURCE_DIR}
  BINARY_DIR ${THIRD_PARTY_DIR}/build/hwy
  CMAKE_ARGS ${WIN32_THREADS_CMAKE_ARGS} -DHWY_FORCE_STATIC_LIBS=ON -DBUILD_TESTING=OFF -DHWY_ENABLE_TESTS=OFF
             -DHWY_ENABLE_CONTRIB=OFF -DHWY_ENABLE_EXAMPLES=OFF -DHWY_ENABLE_INSTALL=ON -DHWY_WARNINGS_ARE_ERRORS=OFF
  BUILD_COMMAND ${CMAKE_COMMAND} --build . --target hwy -j2
  INSTALL_COMMAND ${CMAKE_COMMAND} -E copy libhwy.a ${THIRD_PARTY_PREFIX}/lib/
          COMMAND ${CMAKE_COMMAND} -E copy_directory ${HWY_SOURCE_DIR}/hwy ${THIRD_PARTY_PREFIX}/include/hwy
  BUILD_BYPRODUCTS ${THIRD_PARTY_PREFIX}/lib/libhwy.a)

# The encoder is built too: libjxl's configure asks for all three archives.
debian_source(brotli BROTLI_SOURCE_DIR)
ExternalProject_Add(brotli_project
  SOURCE_DIR ${BROTLI_SOURCE_DIR}
  BINARY_DIR ${THIRD_PARTY_DIR}/build/brotli
  CMAKE_ARGS ${WIN32_THREADS_CMAKE_ARGS} -DBROTLI_DISABLE_TESTS=ON -DBROTLI_BUNDLED_MODE=OFF
  BUILD_COMMAND ${CMAKE_COMMAND} --build . --target brotlicommon-static brotlidec-static brotlienc-static -j2
  INSTALL_COMMAND ${CMAKE_COMMAND} -E copy libbrotlicommon-static.a ${THIRD_PARTY_PREFIX}/lib/libbrotlicommon.a
          COMMAND ${CMAKE_COMMAND} -E copy libbrotlidec-static.a ${THIRD_PARTY_PREFIX}/lib/libbrotlidec.a
          COMMAND ${CMAKE_COMMAND} -E copy libbrotlienc-static.a ${THIRD_PARTY_PREFIX}/lib/libbrotlienc.a
          COMMAND ${CMAKE_COMMAND} -E copy_directory ${BROTLI_SOURCE_DIR}/c/include/brotli
                  ${THIRD_PARTY_PREFIX}/include/brotli
  BUILD_BYPRODUCTS ${THIRD_PARTY_PREFIX}/lib/libbrotlidec.a ${THIRD_PARTY_PREFIX}/lib/libbrotlicommon.a)

set(LCMS2_STAND_IN ${THIRD_PARTY_DIR}/lcms2-stand-in)
file(MAKE_DIRECTORY ${LCMS2_STAND_IN})
file(WRITE ${LCMS2_STAND_IN}/lcms2.h "#define LCMS_VERSION 2140\n")
if(NOT EXISTS ${LCMS2_STAND_IN}/liblcms2.a)
  execute_process(COMMAND ${CMAKE_AR} rc ${LCMS2_STAND_IN}/liblcms2.a)
endif()

debian_source(jpeg-xl JXL_SOURCE_DIR)
ExternalProject_Add(jxl_project
  SOURCE_DIR ${JXL_SOURCE_DIR}
  BINARY_DIR ${THIRD_PARTY_DIR}/build/jxl
  DEPENDS hwy_project brotli_project
  CMAKE_ARGS ${WIN32_THREADS_CMAKE_ARGS} -DBUILD_TESTING=OFF
             -DJPEGXL_FORCE_SYSTEM_HWY=ON -DJPEGXL_FORCE_SYSTEM_BROTLI=ON -DJPEGXL_ENABLE_SKCMS=OFF
             -DHWY_INCLUDE_DIR=${THIRD_PARTY_PREFIX}/include -DHWY_LIBRARY=${THIRD_PARTY_PREFIX}/lib/libhwy.a
             -DBROTLI_INCLUDE_DIR=${THIRD_PARTY_PREFIX}/include
             -DBROTLICOMMON_LIBRARY=${THIRD_PARTY_PREFIX}/lib/libbrotlicommon.a
             -DBROTLIDEC_LIBRARY=${THIRD_PARTY_PREFIX}/lib/libbrotlidec.a
             -DBROTLIENC_LIBRARY=${THIRD_PARTY_PREFIX}/lib/libbrotlienc.a
             -DLCMS2_INCLUDE_DIR=${LCMS2_STAND_IN} -DLCMS2_LIBRARY=${LCMS2_STAND_IN}/liblcms2.a
             -DJPEGXL_ENABLE_TOOLS=OFF -DJPEGXL_ENABLE_BENCHMARK=OFF -DJPEGXL_ENABLE_EXAMPLES=OFF
             -DJPEGXL_ENABLE_MANPAGES=OFF -DJPEGXL_ENABLE_DOXYGEN=OFF -DJPEGXL_ENABLE_JNI=OFF
             -DJPEGXL_ENABLE_SJPEG=OFF -DJPEGXL_ENABLE_OPENEXR=OFF -DJPEGXL_ENABLE_PLUGINS=OFF
             -DJPEGXL_ENABLE_DEVTOOLS=OFF -DJPEGXL_ENABLE_FUZZERS=OFF -DJPEGXL_ENABLE_TCMALLOC=OFF
             -DJPEGXL_ENABLE_VIEWERS=OFF -DJPEGXL_ENABLE_PROFILER=OFF -DJPEGXL_ENABLE_COVERAGE=OFF
             -DJPEGXL_ENABLE_TRANSCODE_JPEG=OFF
  BUILD_COMMAND ${CMAKE_COMMAND} --build . --target jxl_dec-static -j2
  INSTALL_COMMAND ${CMAKE_COMMAND} -E copy lib/libjxl_dec.a ${THIRD_PARTY_PREFIX}/lib/
          COMMAND ${CMAKE_COMMAND} -E copy_directory ${JXL_SOURCE_DIR}/lib/include/jxl ${THIRD_PARTY_PREFIX}/include/jxl
          COMMAND ${CMAKE_COMMAND} -E copy_directory lib/include/jxl ${THIRD_PARTY_PREFIX}/include/jxl
  BUILD_BYPRODUCTS ${THIRD_PARTY_PREFIX}/lib/libjxl_dec.a)

third_party_library(third_party_hwy hwy_project libhwy.a)
third_party_library(third_party_brotlicommon brotli_project libbrotlicommon.a)
third_party_library(third_party_brotlidec brotli_project libbrotlidec.a)
third_party_library(third_party_jxl jxl_project libjxl_dec.a)
set_property(TARGET third_party_brotlidec APPEND PROPERTY INTERFACE_LINK_LIBRARIES third_party_brotlicommon)
set_property(TARGET third_party_jxl APPEND PROPERTY INTERFACE_LINK_LIBRARIES third_party_brotlidec third_party_hwy)
set_property(TARGET third_party_jxl APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS JXL_STATIC_DEFINE)
