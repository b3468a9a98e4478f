# Run after the DLL is linked: cmake -DNM=... -DOBJDUMP=... -DDLL=... -P check_dll_runtime.cmake
# Fails the build when the DLL holds any part of the C++ exception runtime
# (a load and free of such a DLL keeps a TLS slot: emulated TLS, the
# unwinder's frame registration, the throw machinery) or imports anything
# but Windows system DLLs.
execute_process(COMMAND ${NM} ${DLL} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} ${DLL} failed")
endif()
string(REGEX MATCHALL "[0-9a-f]+ [TtDdBbRr] [^\n]*(__emutls|__register_frame_info|__cxa_throw|__cxa_begin_catch|__gxx_personality|_Unwind_)[^\n]*" runtime "${symbols}")
if(runtime)
  list(JOIN runtime "\n  " shown)
  message(FATAL_ERROR "${DLL} holds the C++ exception runtime:\n  ${shown}")
endif()
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE headers RESULT_VARIABLE status)
string(REGEX MATCHALL "DLL Name: [^\n]*" imports "${headers}")
foreach(import ${imports})
  string(REGEX REPLACE "DLL Name: *" "" name "${import}")
  string(TOUPPER "${name}" name)
  if(NOT name MATCHES "^(KERNEL32|USER32|GDI32|MSVCRT)\\.DLL$")
    message(FATAL_ERROR "${DLL} imports ${name}, not a Windows system DLL")
  endif()
endforeach()
