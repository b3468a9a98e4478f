# The fake archive plug-ins: one that answers from the archive's bytes, and
# variants that lack an entry point or refuse their second load.
add_fake_plugin(fake_archive fake_plugins/fake_archive.cpp)
add_fake_plugin(fake_archive_no_is_supported fake_plugins/fake_archive.cpp FAKE_NO_ISSUPPORTED)
add_fake_plugin(fake_archive_no_archive_info fake_plugins/fake_archive.cpp FAKE_NO_GETARCHIVEINFO)
add_fake_plugin(fake_archive_no_file_info fake_plugins/fake_archive.cpp FAKE_NO_GETFILEINFO)
add_fake_plugin(fake_archive_no_get_file fake_plugins/fake_archive.cpp FAKE_NO_GETFILE)
add_fake_plugin(fake_archive_refuses_reload fake_plugins/fake_archive.cpp FAKE_REFUSE_RELOAD)
