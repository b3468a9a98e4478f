# debian_source(NAME VAR): unpacks Debian's source package NAME into this
# build folder (once: a later configure finds it unpacked) and sets VAR to
# its folder. The libraries that Debian builds only for Linux are built from
# these sources for i686 MinGW, static (cmake/third_party/*.cmake); the
# fuzz build makes the libraries that we patch from them too.
set(THIRD_PARTY_DIR ${CMAKE_BINARY_DIR}/third_party)
set(THIRD_PARTY_PREFIX ${THIRD_PARTY_DIR}/install)
function(debian_source name var)
  execute_process(
    COMMAND ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../scripts/debian-source.sh ${name} ${THIRD_PARTY_DIR}/src/${name} ${THIRD_PARTY_DIR}/downloads
    OUTPUT_VARIABLE folder OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "Debian's source package ${name} could not be had (scripts/setup.sh adds the source entries).")
  endif()
  set(${var} ${folder} PARENT_SCOPE)
endfunction()
