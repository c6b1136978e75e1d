# lc_install_configured(TEMPLATE DESTINATION [RENAME NAME])
# Installs a file made from TEMPLATE when it is installed, not when the
# build is configured, so that the paths it names follow the prefix of the
# install (cmake --install build --prefix P) rather than the one given to
# cmake -S. In TEMPLATE, @LC_INSTALLED_PREFIX@, @LC_INSTALLED_LIBDIR@,
# @LC_INSTALLED_INCLUDEDIR@, @LC_INSTALLED_BINDIR@ and @LC_INSTALLED_SBINDIR@
# are the installed directories; every other @VAR@ is filled at configure
# time. An absolute CMAKE_INSTALL_<DIR> stays as it is. DESTINATION may be
# a directory of lc_system_dir() (cmake/system_dirs.cmake).
set(LC_INSTALLED_DIRS LIBDIR INCLUDEDIR BINDIR SBINDIR)

function(lc_install_configured template destination)
	cmake_parse_arguments(PARSE_ARGV 2 arg "" "RENAME" "")
	get_filename_component(name ${template} NAME)
	string(REGEX REPLACE "\\.in$" "" name ${name})
	if(arg_RENAME)
		set(name ${arg_RENAME})
	endif()
	set(stage ${CMAKE_CURRENT_BINARY_DIR}/install-stage/${name}.in)
	set(output ${CMAKE_CURRENT_BINARY_DIR}/install-stage/${name})

	# The configure-time pass keeps the install-time names for the second.
	set(LC_INSTALLED_PREFIX "@LC_INSTALLED_PREFIX@")
	set(code "set(LC_INSTALLED_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")\n")
	foreach(dir ${LC_INSTALLED_DIRS})
		set(LC_INSTALLED_${dir} "@LC_INSTALLED_${dir}@")
		if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
			string(APPEND code "set(LC_INSTALLED_${dir} \"${CMAKE_INSTALL_${dir}}\")\n")
		else()
			string(APPEND code
				"set(LC_INSTALLED_${dir} \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_${dir}}\")\n")
		endif()
	endforeach()
	configure_file(${template} ${stage} @ONLY)
	# Two installs of one build tree at once (the tests install it into
	# several prefixes side by side) share the staged file: each holds the
	# lock from writing it until it is installed, so that neither installs
	# the other's paths or loses the file while the other rewrites it.
	set(lock ${output}.lock)
	string(PREPEND code "file(LOCK \"${lock}\" GUARD PROCESS)\n")
	string(APPEND code "configure_file(\"${stage}\" \"${output}\" @ONLY)\n")
	install(CODE "${code}")
	lc_install_system_files(${destination} ${output})
	install(CODE "file(LOCK \"${lock}\" RELEASE)\n")
endfunction()
