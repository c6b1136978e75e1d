# lc_test_program_path(VAR TARGET): the path by which a test starts the
# program TARGET. In a cross build that is a script handing the program to
# the emulator that runs the tests (qemu-arm), since the host cannot start
# a program of the target by itself; otherwise the program itself.
function(lc_test_program_path var target)
	if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
		list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "\" \"" emulator)
		set(wrapper ${CMAKE_CURRENT_BINARY_DIR}/${target}-emulated)
		file(GENERATE OUTPUT ${wrapper}
			CONTENT "#!/bin/sh\nexec \"${emulator}\" \"$<TARGET_FILE:${target}>\" \"$@\"\n"
			FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
			GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
		set(${var} ${wrapper} PARENT_SCOPE)
	else()
		set(${var} $<TARGET_FILE:${target}> PARENT_SCOPE)
	endif()
endfunction()
