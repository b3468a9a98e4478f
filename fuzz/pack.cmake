# The data pack's locator, header and directory code.
fuzz_target(pack_fuzz ${CMAKE_CURRENT_SOURCE_DIR}/pack_fuzz.cpp ${CMAKE_CURRENT_SOURCE_DIR}/../src/pack/pack_format.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/../common/ansi_names.cpp)

# Writes the seeds in corpus/pack_fuzz with the tests' pack writer.
add_executable(pack_seeds ${CMAKE_CURRENT_SOURCE_DIR}/pack_seeds.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/../tools/pack_writer.cpp)
target_include_directories(pack_seeds PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/.. ${CMAKE_CURRENT_SOURCE_DIR}/../tests)
