# What the C++ picture libraries (HEIF with its HEVC and AV1 decoders, JPEG
# XL with highway and brotli) share: MinGW's win32 thread model, so that
# none of them calls winpthread (whose per-load state a plug-in cannot
# give back), in a toolchain file and a meson cross file of this build
# folder, each library static, with SSE2 and a section per function.
include(${CMAKE_CURRENT_LIST_DIR}/picture_common.cmake)
include_guard(GLOBAL)

set(WIN32_THREADS_FLAGS "-msse2 -mfpmath=sse -ffunction-sections -fdata-sections")
set(WIN32_THREADS_TOOLCHAIN ${THIRD_PARTY_DIR}/mingw-i686-win32.cmake)
file(WRITE ${WIN32_THREADS_TOOLCHAIN}.tmp "\
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-win32)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-win32)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_AR /usr/bin/i686-w64-mingw32-gcc-ar-win32 CACHE FILEPATH \"\")
set(CMAKE_RANLIB /usr/bin/i686-w64-mingw32-gcc-ranlib-win32 CACHE FILEPATH \"\")
set(CMAKE_FIND_ROOT_PATH ${THIRD_PARTY_PREFIX} /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
")
configure_file(${WIN32_THREADS_TOOLCHAIN}.tmp ${WIN32_THREADS_TOOLCHAIN} COPYONLY)

set(WIN32_THREADS_MESON ${THIRD_PARTY_DIR}/i686-w64-mingw32-win32.meson)
file(WRITE ${WIN32_THREADS_MESON}.tmp "\
[binaries]
c = 'i686-w64-mingw32-gcc-win32'
cpp = 'i686-w64-mingw32-g++-win32'
ar = 'i686-w64-mingw32-gcc-ar-win32'
strip = 'i686-w64-mingw32-strip'
windres = 'i686-w64-mingw32-windres'
nasm = 'nasm'
pkgconfig = 'false'

[built-in options]
c_args = ['-msse2', '-mfpmath=sse', '-ffunction-sections', '-fdata-sections']
cpp_args = ['-msse2', '-mfpmath=sse', '-ffunction-sections', '-fdata-sections']

[host_machine]
system = 'windows'
cpu_family = 'x86'
cpu = 'i686'
endian = 'little'
")
configure_file(${WIN32_THREADS_MESON}.tmp ${WIN32_THREADS_MESON} COPYONLY)

# FindThreads would settle on MinGW's winpthread, and the libraries would
# then build their pthread code: make it find nothing.
set(WIN32_THREADS_CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${WIN32_THREADS_TOOLCHAIN}
    -DCMAKE_BUILD_TYPE=Release
    "-DCMAKE_C_FLAGS=${WIN32_THREADS_FLAGS}"
    "-DCMAKE_CXX_FLAGS=${WIN32_THREADS_FLAGS}"
    -DCMAKE_INSTALL_PREFIX=${THIRD_PARTY_PREFIX}
    -DCMAKE_INSTALL_LIBDIR=lib
    -DBUILD_SHARED_LIBS=OFF
    -DCMAKE_POLICY_DEFAULT_CMP0074=NEW
    -DCMAKE_HAVE_LIBC_PTHREAD=OFF -DCMAKE_HAVE_PTHREADS_CREATE=OFF
    -DCMAKE_HAVE_PTHREAD_CREATE=OFF -DTHREADS_HAVE_PTHREAD_ARG=OFF
    -DPKG_CONFIG_EXECUTABLE=/bin/false)

# The C++ runtime that these libraries were compiled against (the win32
# thread model's), for the plug-in that links them.
execute_process(COMMAND i686-w64-mingw32-g++-win32 -print-libgcc-file-name
                OUTPUT_VARIABLE WIN32_THREADS_LIBGCC OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(WIN32_THREADS_RUNTIME_DIR ${WIN32_THREADS_LIBGCC} DIRECTORY)
