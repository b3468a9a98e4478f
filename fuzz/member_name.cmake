# The archive member-name join.
fuzz_target(member_name_fuzz ${CMAKE_CURRENT_SOURCE_DIR}/member_name_fuzz.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/../src/archive/member_name.cpp)
