# Installs the build tree into four prefixes at once, ten rounds, and
# checks that each copy writes only below its own prefix and that the files
# it makes at install time (pkg-config file, unit, bus activation file) name
# its own prefix, not another's.
#   cmake -DBUILD_DIR=... -DSCRATCH=... [-DWITH_SERVICE=ON] -P check_installs_side_by_side.cmake

# One install, its output dropped, when the script runs itself as one of
# a round's commands: a pipeline's command that wrote to the next one
# could end by SIGPIPE once that one is done.
if(DEFINED COPY)
	execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${SCRATCH}/${COPY}
		${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /prefix-${COPY}
		RESULT_VARIABLE result OUTPUT_QUIET)
	if(NOT result EQUAL 0)
		message(FATAL_ERROR "cmake --install into /prefix-${COPY} failed: ${result}")
	endif()
	return()
endif()

set(rounds 10)
set(copies a b c d)
foreach(round RANGE 1 ${rounds})
	file(REMOVE_RECURSE ${SCRATCH})
	# The commands of one execute_process run at the same time.
	set(commands "")
	set(all_done "")
	foreach(copy ${copies})
		list(APPEND all_done 0)
		list(APPEND commands COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${BUILD_DIR}
			-DSCRATCH=${SCRATCH} -DCOPY=${copy} -P ${CMAKE_CURRENT_LIST_FILE})
	endforeach()
	execute_process(${commands} RESULTS_VARIABLE results OUTPUT_QUIET ERROR_VARIABLE errors)
	if(NOT results STREQUAL all_done)
		message(FATAL_ERROR "round ${round}: cmake --install failed (${results}): ${errors}")
	endif()
	# What each copy made at install time, and the line that names a path.
	foreach(copy ${copies})
		# Nothing outside the prefix.
		file(GLOB_RECURSE installed RELATIVE ${SCRATCH}/${copy} ${SCRATCH}/${copy}/*)
		foreach(file ${installed})
			if(NOT file MATCHES "^prefix-${copy}/")
				message(FATAL_ERROR "round ${round}: the install into /prefix-${copy} "
					"wrote /${file}, outside it")
			endif()
		endforeach()
		set(made_at_install "lens_correction.pc|prefix=")
		if(WITH_SERVICE)
			list(APPEND made_at_install "lens-correctiond.service|ExecStart="
				"com.tovo.LensCorrection.service|Exec=")
		endif()
		foreach(made ${made_at_install})
			string(REPLACE "|" ";" made "${made}")
			list(GET made 0 name)
			list(GET made 1 key)
			file(GLOB_RECURSE found ${SCRATCH}/${copy}/*${name})
			if(NOT found)
				message(FATAL_ERROR "round ${round}: /prefix-${copy} lacks ${name}")
			endif()
			file(STRINGS ${found} line REGEX "^${key}")
			if(NOT line MATCHES "^${key}/prefix-${copy}(/|$)")
				message(FATAL_ERROR
					"round ${round}: ${name} in /prefix-${copy} has '${line}'")
			endif()
		endforeach()
	endforeach()
endforeach()
file(REMOVE_RECURSE ${SCRATCH})
message(STATUS "${rounds} rounds of four installs at once: each copy names its own prefix")
