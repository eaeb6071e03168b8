# The same sources give the same executable wherever they are checked out:
# the checkout's own path (and the build folder's, which lies inside it) is
# written as "." into __FILE__ strings and debug information, and the Windows
# linker leaves the time of the link out of the PE header. The release
# (scripts/release.sh) relies on it to build byte-identical files twice.
add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.")
if(WIN32)
  add_link_options(-Wl,--no-insert-timestamp)
endif()
