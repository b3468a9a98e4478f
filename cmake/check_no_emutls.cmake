# cmake -DNM=<nm> -DBINARY=<file> -P check_no_emutls.cmake
# Fails when BINARY holds an emulated thread-local variable: MinGW's
# emulation takes a TLS key that it never gives back, so a plug-in with one
# keeps a TLS slot of every load and release.
execute_process(COMMAND ${NM} ${BINARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} cannot read ${BINARY}")
endif()
string(REGEX MATCH "[^\n]*__emutls[^\n]*" found "${symbols}")
if(found)
  message(FATAL_ERROR "${BINARY} holds emulated thread-local storage (${found}): a TLS slot would be kept per load")
endif()
