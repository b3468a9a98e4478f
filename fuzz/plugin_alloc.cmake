# The failing-allocation tests (CTest, run by run.sh before fuzzing): each
# allocation of the data pack's byte-level code (alloc_pack) and of the
# shipped plug-ins' entry points failing in turn, on one
# picture of each format and one archive of each kind from the seeds, a
# picture at an offset in a file as a data pack holds it, and a listing of
# 1,000 ZIP members written by python at test time. Built with the address
# sanitizer (its leak check runs after every run) but without libFuzzer.
enable_testing()
set(ALLOC_SANITIZE -fsanitize=address,undefined,unsigned-integer-overflow -fno-sanitize-recover=undefined
    -fsanitize-recover=unsigned-integer-overflow -g -O1)
# operator new gives null when it fails (support/failing_allocator.cpp), and
# every new-expression checks for it, as in the shipped plug-ins.
set(ALLOC_COMPILE -fcheck-new)
function(alloc_test name)
  add_executable(${name} ${ARGN} ${FUZZ_DIR}/support/failing_allocator.cpp ${FUZZ_DIR}/win32_shim/win32_shim.cpp
                 ${PLUGINS_DIR}/shared/plugin_io.cpp ${PLUGINS_DIR}/shared/allocation_note.cpp)
  target_include_directories(${name} BEFORE PRIVATE ${FUZZ_DIR}/win32_shim ${PLUGINS_DIR} ${FUZZ_DIR}/../include
                             ${FUZZ_DIR} ${FUZZ_DIR}/.. ${FUZZ_DIR}/../src)
  target_compile_options(${name} PRIVATE ${ALLOC_SANITIZE} ${ALLOC_COMPILE})
  target_link_options(${name} PRIVATE ${ALLOC_SANITIZE})
endfunction()

alloc_test(alloc_image_plugin ${FUZZ_DIR}/alloc_image_plugin.cpp ${PLUGINS_DIR}/iftavimg/image_plugin.cpp
           ${PICTURE_DECODERS} ${FUZZ_DIR}/../src/picture/picture_layout.cpp)
target_link_libraries(alloc_image_plugin PRIVATE ${PICTURE_LIBRARIES})

alloc_test(alloc_archive_plugin ${FUZZ_DIR}/alloc_archive_plugin.cpp ${ARC}/axtavarc/archive_plugin.cpp
           ${ARC}/axtavarc/archive_reader.cpp ${ARC}/axtavarc/member_names.cpp)
target_link_libraries(alloc_archive_plugin PRIVATE patched_libarchive)

set(PICTURES ${FUZZ_DIR}/corpus/picture_decode_fuzz)
set(ARCHIVES ${FUZZ_DIR}/corpus/archive_fuzz)
if(TARGET alloc_image_plugin)
add_test(NAME alloc_image_plugin
         COMMAND alloc_image_plugin ${PICTURES}/tiny.png ${PICTURES}/palette.png ${PICTURES}/grey-interlaced.png
                 ${PICTURES}/rgba16.png ${PICTURES}/tiny.jpg ${PICTURES}/progressive.jpg ${PICTURES}/tiny-cmyk.jpg
                 ${PICTURES}/tiny.bmp3 ${PICTURES}/tiny-rle8.bmp ${PICTURES}/tiny.tga ${PICTURES}/tiny-mapped-rle.tga
                 ${PICTURES}/tiny.psd ${PICTURES}/tiny.ppm ${PICTURES}/tiny.pgm ${PICTURES}/tiny.pbm
                 ${FUZZ_DIR}/corpus/picture_file_fuzz/at-offset-32.png@34)
# GIF and WebP: giflib and libwebp report some failed allocations as broken
# data, which the plug-ins' allocation note turns into 4
# (plugins/shared/allocation_note.h); libwebp is built here with our patch.
add_test(NAME alloc_image_plugin_gif_webp
         COMMAND alloc_image_plugin ${PICTURES}/tiny.gif ${PICTURES}/tiny-paletted.gif ${PICTURES}/tiny.webp
                 ${PICTURES}/tiny-alpha.webp ${PICTURES}/tiny-lossless.webp)
set_tests_properties(alloc_image_plugin alloc_image_plugin_gif_webp PROPERTIES
                     ENVIRONMENT "${UBSAN_ENV};ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1")
endif()
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/thousand.zip
                   COMMAND python3 -c "import zipfile; z = zipfile.ZipFile('thousand.zip', 'w', zipfile.ZIP_DEFLATED); [z.writestr('folder/member%04d.txt' % i, 'member %d\\n' % i * 3) for i in range(1000)]; z.close()"
                   WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} VERBATIM)
add_custom_target(thousand_zip ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/thousand.zip)
# The 1,000-member ZIP is listed only (its members' calls repeat what the
# other archives try, at some 20,000 runs more), in an entry of its own, so
# that ctest -j runs it beside the others.
add_test(NAME alloc_archive_plugin
         COMMAND alloc_archive_plugin ${ARCHIVES}/deflated.zip ${ARCHIVES}/stored.zip ${ARCHIVES}/bzip2.zip
                 ${ARCHIVES}/solid.7z ${ARCHIVES}/bzip2.7z ${ARCHIVES}/lh5.lzh ${ARCHIVES}/mszip.cab
                 ${ARCHIVES}/plain.tar ${ARCHIVES}/tar.gz ${ARCHIVES}/tar.bz2 ${ARCHIVES}/tar.xz ${ARCHIVES}/rar4.rar
                 ${ARCHIVES}/rar5.rar ${ARCHIVES}/joliet.iso)
add_test(NAME alloc_archive_plugin_thousand COMMAND alloc_archive_plugin --listing ${CMAKE_CURRENT_BINARY_DIR}/thousand.zip)
set_tests_properties(alloc_archive_plugin alloc_archive_plugin_thousand PROPERTIES
                     ENVIRONMENT "${UBSAN_ENV};ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1")

# The data pack's byte-level code, over a pack that the tests' pack writer
# makes at run time.
add_executable(alloc_pack ${FUZZ_DIR}/alloc_pack.cpp ${FUZZ_DIR}/support/failing_allocator.cpp
               ${FUZZ_DIR}/../src/pack/pack_format.cpp ${FUZZ_DIR}/../common/ansi_names.cpp
               ${FUZZ_DIR}/../tools/pack_writer.cpp)
target_include_directories(alloc_pack PRIVATE ${FUZZ_DIR} ${FUZZ_DIR}/.. ${FUZZ_DIR}/../src ${FUZZ_DIR}/../tests)
target_compile_options(alloc_pack PRIVATE ${ALLOC_SANITIZE})
target_link_options(alloc_pack PRIVATE ${ALLOC_SANITIZE})
add_test(NAME alloc_pack COMMAND alloc_pack)
set_tests_properties(alloc_pack PROPERTIES ENVIRONMENT "${UBSAN_ENV};ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1")
