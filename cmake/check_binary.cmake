# Run after a DLL or plug-in is linked:
#   cmake -DNM=... -DOBJDUMP=... -DBINARY=... -DIMPORTS="KERNEL32|..." [-DEXCEPTION_RUNTIME=ON] -P check_binary.cmake
# Fails the build when the binary holds any part of the C++ exception
# runtime or an emulated thread-local variable (a load and free of such a
# binary keeps a TLS slot: MinGW's TLS emulation, the unwinder's frame
# registration, the throw machinery), or imports a DLL that IMPORTS (a
# regular expression of upper-case names without ".DLL") does not name.
# With EXCEPTION_RUNTIME the runtime may be there, provided the binary
# keeps the runtime's per-thread state itself (__cxa_get_globals defined
# in it, not taken from the runtime's emulated TLS): no emulated
# thread-local variable is allowed either way.
execute_process(COMMAND ${NM} ${BINARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} ${BINARY} failed")
endif()
if(EXCEPTION_RUNTIME)
  set(forbidden "__emutls")
else()
  set(forbidden "__emutls|__register_frame_info|__cxa_throw|__cxa_begin_catch|__gxx_personality|_Unwind_")
endif()
string(REGEX MATCHALL "[0-9a-f]+ [TtDdBbRr] [^\n]*(${forbidden})[^\n]*" runtime "${symbols}")
if(runtime)
  list(JOIN runtime "\n  " shown)
  message(FATAL_ERROR "${BINARY} holds the C++ exception runtime or emulated TLS:\n  ${shown}")
endif()
execute_process(COMMAND ${OBJDUMP} -p ${BINARY} OUTPUT_VARIABLE headers RESULT_VARIABLE status)
string(REGEX MATCHALL "DLL Name: [^\n]*" imports "${headers}")
foreach(import ${imports})
  string(REGEX REPLACE "DLL Name: *" "" name "${import}")
  string(TOUPPER "${name}" name)
  if(NOT name MATCHES "^(${IMPORTS})\\.DLL$")
    message(FATAL_ERROR "${BINARY} imports ${name}, not one of the system DLLs it may use")
  endif()
endforeach()
