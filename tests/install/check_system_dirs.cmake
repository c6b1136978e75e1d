# Where the files of system_dirs/ land, configured for /usr as a
# distribution builds it: a DESTDIR staging keeps the distribution's
# directories (the unit in /lib/systemd/system), while an install into
# another prefix (cmake --install --prefix) writes every file below that
# prefix. Every install is staged below SCRATCH, so that a fault writes
# nothing outside it; what lands outside the prefix lands beside it there.
#   cmake -DSOURCE_DIR=... -DSCRATCH=... -P check_system_dirs.cmake

set(project ${SOURCE_DIR}/tests/install/system_dirs)
set(build ${SCRATCH}/build)
file(REMOVE_RECURSE ${SCRATCH})

# configure(ARGS...): the project in ${build} with the stand-in .pc files.
function(configure)
	execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_LIBDIR=${project}/pkgconfig
			--unset=PKG_CONFIG_PATH
			${CMAKE_COMMAND} -S ${project} -B ${build} -DLC_SOURCE_DIR=${SOURCE_DIR} ${ARGN}
		RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
	if(NOT rc EQUAL 0)
		message(FATAL_ERROR "configuring ${ARGN} failed:\n${out}")
	endif()
endfunction()

# staged(NAME EXPECTED [ARGS...]): installs below ${SCRATCH}/NAME with
# cmake --install ARGS and checks that exactly the EXPECTED files (a list,
# relative to the staging directory) are there.
function(staged name expected)
	set(stage ${SCRATCH}/${name})
	execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${stage}
			${CMAKE_COMMAND} --install ${build} ${ARGN}
		RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
	if(NOT rc EQUAL 0)
		message(FATAL_ERROR "${name}: cmake --install ${ARGN} failed:\n${out}")
	endif()
	file(GLOB_RECURSE found RELATIVE ${stage} ${stage}/*)
	list(SORT found)
	list(SORT expected)
	if(NOT found STREQUAL expected)
		message(FATAL_ERROR "${name}: cmake --install ${ARGN} installed\n  ${found}\n"
			"where\n  ${expected}\nwere expected")
	endif()
	set(unit "")
	foreach(f ${found})
		if(f MATCHES "lc-check.service$")
			file(STRINGS ${stage}/${f} unit REGEX "^ExecStart=")
		endif()
	endforeach()
	set(unit "${unit}" PARENT_SCOPE)
endfunction()

configure(-DCMAKE_INSTALL_PREFIX=/usr)

# A package's staging: the distribution's directories, for the prefix /usr.
staged(distribution
	"lib/systemd/system/lc-check.service;usr/share/dbus-1/system.d/lc-check.conf")
if(NOT unit STREQUAL "ExecStart=/usr/sbin/lc-check")
	message(FATAL_ERROR "the staged unit has '${unit}'")
endif()
staged(same-prefix
	"lib/systemd/system/lc-check.service;usr/share/dbus-1/system.d/lc-check.conf"
	--prefix /usr/)

# Another prefix: everything below it, the unit too.
staged(prefix
	"opt/lc/lib/systemd/system/lc-check.service;opt/lc/share/dbus-1/system.d/lc-check.conf"
	--prefix /opt/lc)
if(NOT unit STREQUAL "ExecStart=/opt/lc/sbin/lc-check")
	message(FATAL_ERROR "the unit installed into /opt/lc has '${unit}'")
endif()

# Configured anew for another prefix: the directories are made for it.
configure(-DCMAKE_INSTALL_PREFIX=/opt/lc)
staged(configured-prefix
	"opt/lc/lib/systemd/system/lc-check.service;opt/lc/share/dbus-1/system.d/lc-check.conf")

# A directory given on the command line stays as given, also absolute.
configure(-DCMAKE_INSTALL_PREFIX=/usr -DLC_SYSTEMD_UNIT_DIR=/etc/lc-units)
staged(given "etc/lc-units/lc-check.service;opt/lc/share/dbus-1/system.d/lc-check.conf"
	--prefix /opt/lc)

file(REMOVE_RECURSE ${SCRATCH})
message(STATUS "a /usr staging keeps /lib/systemd/system; a --prefix install stays below the prefix")
