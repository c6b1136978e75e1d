# libsoup 3 for a cross build on Debian 12, where libsoup-3.0-dev of the
# target cannot be installed beside the host's: through libsysprof-4-dev it
# pulls in GTK 4 and gobject-introspection of the target, which conflict
# with the host's and need the target's python3. Its headers are the same
# on every architecture, so the host's (libsoup-3.0-dev) go with the
# target's library (libsoup-3.0-0:armhf): a pkg-config file for the pair
# is written into the build tree, which the target's pkg-config then finds.
# Nothing is done when the target's libsoup-3.0.pc exists.
execute_process(COMMAND ${PKG_CONFIG_EXECUTABLE} --exists libsoup-3.0 RESULT_VARIABLE found)
set(header /usr/include/libsoup-3.0/libsoup/soup-version.h)
find_library(LC_CROSS_LIBSOUP NAMES libsoup-3.0.so.0 libsoup-3.0.so
	PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE} NO_DEFAULT_PATH)
if(NOT found EQUAL 0 AND EXISTS ${header} AND LC_CROSS_LIBSOUP)
	file(STRINGS ${header} parts REGEX "#define SOUP_(MAJOR|MINOR|MICRO)_VERSION")
	string(REGEX MATCHALL "\\(([0-9]+)\\)" numbers "${parts}")
	list(JOIN numbers "." version)
	string(REGEX REPLACE "[()]" "" version "${version}")
	set(dir ${CMAKE_BINARY_DIR}/cross-pkgconfig)
	# The linker finds the library by the name the -dev package would link.
	file(MAKE_DIRECTORY ${dir}/lib)
	file(CREATE_LINK ${LC_CROSS_LIBSOUP} ${dir}/lib/libsoup-3.0.so SYMBOLIC)
	file(WRITE ${dir}/libsoup-3.0.pc "Name: libsoup-3.0
Description: libsoup 3: the host's headers, the target's library
Version: ${version}
Requires: glib-2.0 gobject-2.0 gio-2.0
Cflags: -I/usr/include/libsoup-3.0
Libs: -L${dir}/lib -lsoup-3.0
")
	set(ENV{PKG_CONFIG_PATH} "${dir}:$ENV{PKG_CONFIG_PATH}")
	message(STATUS "libsoup-3.0 ${version}: the host's headers with ${LC_CROSS_LIBSOUP}")
endif()
