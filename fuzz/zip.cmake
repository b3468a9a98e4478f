# The ZIP plug-in's record readers and member extraction (with native zlib).
# The seeds in corpus/zip_fuzz are small archives written by Info-ZIP's zip:
# stored, deflated, through a pipe (data descriptors), from standard input
# (ZIP64 fields), with folders, and empty.
find_package(ZLIB REQUIRED)
fuzz_target(zip_fuzz ${CMAKE_CURRENT_SOURCE_DIR}/zip_fuzz.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/../plugins/axtavzip/zip_directory.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/../plugins/axtavzip/zip_extract.cpp)
target_include_directories(zip_fuzz PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/../plugins)
target_link_libraries(zip_fuzz PRIVATE ZLIB::ZLIB)
