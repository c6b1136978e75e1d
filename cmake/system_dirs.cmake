# lc_system_dir(VAR MODULE VARIABLE SUFFIX FALLBACK DOC)
# A cache variable VAR for where a file that another program reads (the
# D-Bus daemon, systemd) is installed. Where pkg-config knows MODULE, its
# VARIABLE (with SUFFIX appended) for this prefix, so that a /usr install
# lands where the system looks; otherwise FALLBACK, relative to the prefix.
# A value below the prefix is kept relative to it, so that it follows
# cmake --install --prefix. -DVAR=... overrides either.
function(lc_system_dir var module variable suffix fallback doc)
	if(DEFINED CACHE{${var}})
		return()
	endif()
	set(value ${fallback})
	set(prefix ${CMAKE_INSTALL_PREFIX})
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
	message(STATUS "${var}: ${value}")
endfunction()
