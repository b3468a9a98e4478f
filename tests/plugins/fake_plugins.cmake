# The fake plug-ins that tests copy into their plug-in folders.
add_fake_plugin(fake_image plugins/fake_image.cpp)
add_fake_plugin(fake_archive_kind plugins/fake_image.cpp FAKE_VERSION="00AM")
add_fake_plugin(fake_lowercase_kind plugins/fake_image.cpp FAKE_VERSION="00in")
add_fake_plugin(fake_silent_version plugins/fake_image.cpp FAKE_VERSION_SILENT)
add_fake_plugin(fake_no_plugin_info plugins/fake_image.cpp FAKE_NO_GETPLUGININFO)
add_fake_plugin(fake_no_is_supported plugins/fake_image.cpp FAKE_NO_ISSUPPORTED)
add_fake_plugin(fake_no_get_picture plugins/fake_image.cpp FAKE_NO_GETPICTURE)
