# lc_system_dir(VAR MODULE VARIABLE SUFFIX FALLBACK DOC)
# A cache variable VAR for where a file that another program reads (the
# D-Bus daemon, systemd) is installed. Where pkg-config knows MODULE, its
# VARIABLE (with SUFFIX appended) for this prefix, so that a /usr install
# lands where the system looks; otherwise FALLBACK, relative to the prefix.
# A value below the prefix is kept relative to it, so that it follows
# cmake --install --prefix. -DVAR=... overrides either, and stays as given.
#
# A value of pkg-config's outside the prefix (systemd's units below its
# root prefix: /lib/systemd/system on Debian 12 for the prefix /usr)
# belongs to that prefix alone: an install into another one (cmake
# --install --prefix DIR) puts the files at FALLBACK below DIR instead, so
# that it writes nothing outside DIR. Which applies is decided when the
# files are installed, by lc_install_system_files() and
# lc_install_configured(), which files for such a directory go through.
function(lc_system_dir var module variable suffix fallback doc)
	cmake_path(SET prefix NORMALIZE "${CMAKE_INSTALL_PREFIX}")
	string(REGEX REPLACE "(.)/+$" "\\1" prefix "${prefix}")
	set_property(GLOBAL APPEND PROPERTY LC_SYSTEM_DIRS ${var})
	if(DEFINED CACHE{${var}})
		# Made by an earlier run for another prefix: made anew. A value
		# that was given or edited is not ours to change.
		if(NOT DEFINED CACHE{LC_SYSTEM_DIR_VALUE_${var}}
				OR NOT "$CACHE{${var}}" STREQUAL "$CACHE{LC_SYSTEM_DIR_VALUE_${var}}"
				OR "$CACHE{LC_SYSTEM_DIR_PREFIX_${var}}" STREQUAL "${prefix}")
			return()
		endif()
		unset(${var} CACHE)
	endif()
	set(value ${fallback})
	if(PKG_CONFIG_EXECUTABLE)
		set(defines --define-variable=prefix=${prefix})
		# systemd.pc puts units below its root prefix ("" on Debian 12, /usr
		# on later ones): the same place for a /usr install, otherwise
		# below the prefix.
		if(NOT prefix STREQUAL "/usr")
			list(APPEND defines --define-variable=root_prefix=${prefix}
				--define-variable=rootprefix=${prefix})
		endif()
		execute_process(COMMAND ${PKG_CONFIG_EXECUTABLE} ${defines} --variable=${variable}
				${module}
			OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE
			RESULT_VARIABLE rc ERROR_QUIET)
		if(rc EQUAL 0 AND found)
			set(value ${found}${suffix})
			cmake_path(IS_PREFIX prefix ${value} NORMALIZE below)
			if(below)
				cmake_path(RELATIVE_PATH value BASE_DIRECTORY ${prefix})
			endif()
		endif()
	endif()
	set(${var} ${value} CACHE STRING "${doc}")
	set(LC_SYSTEM_DIR_VALUE_${var} ${value} CACHE INTERNAL "${var} as made for the prefix")
	set(LC_SYSTEM_DIR_PREFIX_${var} ${prefix} CACHE INTERNAL "The prefix ${var} was made for")
	set(LC_SYSTEM_DIR_FALLBACK_${var} ${fallback} CACHE INTERNAL "${var} below another prefix")
	message(STATUS "${var}: ${value}")
endfunction()

# lc_install_system_files(DESTINATION FILES...)
# install(FILES FILES... DESTINATION DESTINATION), except for a destination
# that lc_system_dir() took from pkg-config outside the prefix: that one
# holds for an install into the prefix it was made for, and an install into
# another prefix puts the files at its FALLBACK below that prefix.
function(lc_install_system_files destination)
	get_property(vars GLOBAL PROPERTY LC_SYSTEM_DIRS)
	foreach(var ${vars})
		if(IS_ABSOLUTE "${destination}" AND "${destination}" STREQUAL "$CACHE{${var}}"
				AND "$CACHE{${var}}" STREQUAL "$CACHE{LC_SYSTEM_DIR_VALUE_${var}}")
			set(own_prefix "$CACHE{LC_SYSTEM_DIR_PREFIX_${var}}")
			set(fallback "$CACHE{LC_SYSTEM_DIR_FALLBACK_${var}}")
			set(files "")
			foreach(file ${ARGN})
				string(APPEND files " \"${file}\"")
			endforeach()
			install(CODE "
# ${var}: pkg-config's directory for ${own_prefix}, FALLBACK for another prefix.
cmake_path(SET lc_install_prefix NORMALIZE \"\${CMAKE_INSTALL_PREFIX}\")
string(REGEX REPLACE \"(.)/+$\" \"\\\\1\" lc_install_prefix \"\${lc_install_prefix}\")
if(lc_install_prefix STREQUAL \"${own_prefix}\")
	set(lc_destination \"${destination}\")
else()
	set(lc_destination \"\${CMAKE_INSTALL_PREFIX}/${fallback}\")
endif()
file(INSTALL DESTINATION \"\${lc_destination}\" TYPE FILE FILES${files})
")
			return()
		endif()
	endforeach()
	install(FILES ${ARGN} DESTINATION ${destination})
endfunction()
