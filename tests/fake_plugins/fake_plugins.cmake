# The fake plug-ins that tests copy into their plug-in folders.
add_fake_plugin(fake_image fake_plugins/fake_image.cpp)
add_fake_plugin(fake_archive_kind fake_plugins/fake_image.cpp FAKE_VERSION="00AM")
add_fake_plugin(fake_lowercase_kind fake_plugins/fake_image.cpp FAKE_VERSION="00in")
add_fake_plugin(fake_silent_version fake_plugins/fake_image.cpp FAKE_VERSION_SILENT)
add_fake_plugin(fake_no_plugin_info fake_plugins/fake_image.cpp FAKE_NO_GETPLUGININFO)
add_fake_plugin(fake_no_is_supported fake_plugins/fake_image.cpp FAKE_NO_ISSUPPORTED)
add_fake_plugin(fake_no_get_picture fake_plugins/fake_image.cpp FAKE_NO_GETPICTURE)
