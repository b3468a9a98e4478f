# The archive plug-in's entry points (IsSupported, GetArchiveInfo,
# GetFileInfo, GetFile to memory) over libarchive built from the Debian
# source that the plug-in's build uses, with its patches, with a thin stand-in for the Win32
# calls they make (win32_shim/). The seeds in corpus/archive_fuzz are small
# archives written by zip, python's zipfile (code page 932 names), 7z, lha,
# gcab, tar with gzip/bzip2/xz and xorriso, and two of libarchive's RAR
# samples.
set(ARC ${CMAKE_CURRENT_SOURCE_DIR}/../plugins)
fuzz_target(archive_fuzz ${CMAKE_CURRENT_SOURCE_DIR}/archive_fuzz.cpp ${CMAKE_CURRENT_SOURCE_DIR}/win32_shim/win32_shim.cpp
            ${ARC}/axtavarc/archive_plugin.cpp ${ARC}/axtavarc/archive_reader.cpp ${ARC}/axtavarc/member_names.cpp
            ${ARC}/shared/plugin_io.cpp ${ARC}/shared/allocation_note.cpp)
# The stand-in comes before the system's headers, so that <windows.h> is it.
target_include_directories(archive_fuzz BEFORE PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/win32_shim ${ARC}
                           ${CMAKE_CURRENT_SOURCE_DIR}/../include)
target_link_libraries(archive_fuzz PRIVATE patched_libarchive)
# The same entry points given the archive's file name and an offset, with
# the stand-in's files on POSIX descriptors.
fuzz_target(archive_file_fuzz ${CMAKE_CURRENT_SOURCE_DIR}/archive_file_fuzz.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/win32_shim/win32_shim.cpp ${ARC}/axtavarc/archive_plugin.cpp
            ${ARC}/axtavarc/archive_reader.cpp ${ARC}/axtavarc/member_names.cpp ${ARC}/shared/plugin_io.cpp
            ${ARC}/shared/allocation_note.cpp)
target_include_directories(archive_file_fuzz BEFORE PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/win32_shim ${ARC}
                           ${CMAKE_CURRENT_SOURCE_DIR}/../include ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(archive_file_fuzz PRIVATE patched_libarchive)
