# The picture blocks' size check and the colour-table conversions.
fuzz_target(picture_fuzz ${CMAKE_CURRENT_SOURCE_DIR}/picture_fuzz.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/../src/picture/picture_layout.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/../src/picture/color_convert.cpp)

# Writes the seeds in corpus/picture_fuzz with the fake image plug-in's picture writer.
add_executable(picture_seeds ${CMAKE_CURRENT_SOURCE_DIR}/picture_seeds.cpp)
target_include_directories(picture_seeds PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/.. ${CMAKE_CURRENT_SOURCE_DIR}/../tests)
