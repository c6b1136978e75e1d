# The library runs nothing of its own when it is loaded or unloaded: its
# init and fini arrays hold no more entries than those of a reference
# library built from one plain function with the same tool chain (the C
# run time's own, such as frame_dummy). Nor does it register destructors
# of static objects at exit, guard function-local statics, or unwind: none
# of the C++ run time's functions for those is called.
function(array_sizes library out)
	execute_process(COMMAND ${READELF} --dynamic --wide ${library}
		OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
	if(NOT rc EQUAL 0)
		message(FATAL_ERROR "readelf failed on ${library}")
	endif()
	set(sizes "")
	foreach(tag INIT_ARRAYSZ FINI_ARRAYSZ)
		if(dynamic MATCHES "\\(${tag}\\) +([0-9]+) \\(bytes\\)")
			list(APPEND sizes "${tag}=${CMAKE_MATCH_1}")
		else()
			list(APPEND sizes "${tag}=0")
		endif()
	endforeach()
	set(${out} "${sizes}" PARENT_SCOPE)
endfunction()

array_sizes(${LIBRARY} library_sizes)
array_sizes(${REFERENCE} reference_sizes)
if(NOT library_sizes STREQUAL reference_sizes)
	message(FATAL_ERROR "the library has init or fini array entries of its own: "
		"${library_sizes}, against ${reference_sizes} of a library without any "
		"(readelf --relocs --sections shows them)")
endif()
execute_process(COMMAND ${READELF} --dyn-syms --wide ${LIBRARY} OUTPUT_VARIABLE symbols)
string(REGEX MATCHALL " UND (__cxa_atexit|__cxa_guard_[a-z]+|__cxa_throw|__cxa_begin_catch|__gxx_personality_v0|_Unwind_[A-Za-z]+)"
	calls "${symbols}")
if(calls)
	message(FATAL_ERROR "the library calls the C++ run time at exit, for statics or to unwind:${calls}")
endif()
message(STATUS "no init or fini array entries of its own: ${library_sizes}")
