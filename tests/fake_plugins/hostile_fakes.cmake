# Hostile plug-ins for the reliability tests: outputs that a buggy decoder
# gives, a version string past its buffer, texts without NUL, and a
# library planted outside the plug-in folder that says when it is loaded.
# Built without C++ exceptions, so that no C++ runtime is linked in and a
# load costs the process nothing (see hostile_plugin.h).
function(add_hostile_plugin name source)
  add_fake_plugin(${name} ${source} ${ARGN})
  target_compile_options(${name} PRIVATE -fno-exceptions -fno-rtti)
endfunction()
add_hostile_plugin(hostile_image fake_plugins/hostile_image.cpp)
add_hostile_plugin(hostile_unended_texts fake_plugins/hostile_image.cpp HOSTILE_UNENDED_TEXTS)
add_hostile_plugin(hostile_version_overrun fake_plugins/hostile_image.cpp HOSTILE_VERSION_OVERRUN)
add_hostile_plugin(hostile_planted fake_plugins/hostile_image.cpp HOSTILE_PLANTED)
add_hostile_plugin(hostile_archive fake_plugins/hostile_archive.cpp)
