# Installs the build tree below a scratch DESTDIR and checks that the
# service's files are there, and that the unit starts the installed daemon.
#   cmake -DBUILD_DIR=... -DSCRATCH=... -DFILES=a;b;... -DUNIT=... -P check_install.cmake
# FILES and UNIT are absolute installed paths.
file(REMOVE_RECURSE ${SCRATCH})
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${SCRATCH}
	${CMAKE_COMMAND} --install ${BUILD_DIR}
	RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
	message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

foreach(f ${FILES} ${UNIT})
	if(NOT EXISTS ${SCRATCH}${f})
		message(FATAL_ERROR "not installed: ${f}")
	endif()
endforeach()

file(READ ${SCRATCH}${UNIT} unit)
string(REGEX MATCH "\nExecStart=([^\n]*)" line "${unit}")
if(NOT CMAKE_MATCH_1 OR NOT EXISTS ${SCRATCH}${CMAKE_MATCH_1})
	message(FATAL_ERROR "the unit starts '${CMAKE_MATCH_1}', which is not installed")
endif()
file(REMOVE_RECURSE ${SCRATCH})
message(STATUS "installed; the unit starts ${CMAKE_MATCH_1}")
