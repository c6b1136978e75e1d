# The library's ABI as libabigail reads it from the debug information: the
# exported functions, their parameter and return types, and the layout of
# every record they reach.
#   cmake -DMODE=check -DABIDIFF=... -DBASELINE=... -DLIBRARY=... -DHEADERS=... -P abi_baseline.cmake
#   cmake -DMODE=write -DABIDW=... -DBASELINE=... -DLIBRARY=... -DHEADERS=... -DSOURCE_DIR=... -P abi_baseline.cmake
# check: abidiff of BASELINE against LIBRARY; any difference fails, also an
# added function. write: BASELINE anew from LIBRARY (on purpose only).
# SKIP_REASON, when set, skips the check and says why.
if(MODE STREQUAL "check")
	if(SKIP_REASON)
		message("SKIP: ${SKIP_REASON}")
		return()
	endif()
	if(NOT EXISTS ${BASELINE})
		message("SKIP: no baseline ${BASELINE} for this architecture")
		return()
	endif()
	execute_process(COMMAND ${ABIDIFF} --headers-dir2 ${HEADERS} --no-unreferenced-symbols
			${BASELINE} ${LIBRARY}
		OUTPUT_VARIABLE report ERROR_VARIABLE report RESULT_VARIABLE rc)
	if(NOT rc EQUAL 0)
		message(FATAL_ERROR "the ABI differs from ${BASELINE} (abidiff status ${rc}):\n${report}\n"
			"If the change is intended: cmake --build BUILD_DIR --target lc_abi_baseline")
	endif()
	message(STATUS "the ABI is that of ${BASELINE}")
elseif(MODE STREQUAL "write")
	execute_process(COMMAND ${ABIDW} --headers-dir ${HEADERS} --drop-private-types
			--drop-undefined-syms --no-show-locs --no-comp-dir-path --no-corpus-path
			--type-id-style hash ${LIBRARY}
		OUTPUT_VARIABLE abi RESULT_VARIABLE rc)
	if(NOT rc EQUAL 0)
		message(FATAL_ERROR "abidw failed on ${LIBRARY}")
	endif()
	# Source paths relative to the tree, so the file is the same on any
	# machine.
	string(REPLACE "'${SOURCE_DIR}/" "'" abi "${abi}")
	file(WRITE ${BASELINE} "${abi}")
	message(STATUS "wrote ${BASELINE}")
else()
	message(FATAL_ERROR "MODE is check or write")
endif()
