# The programs that ship with the library include its public header and,
# for what they need beyond it, src/programs/lens_correction_programs.h;
# no other header of src/. Their include path holds include/ and
# src/programs/ only, so an include such as "core/state.h" does not compile
# there; this check says why by name, and also finds what the include path
# cannot stop: a path relative to the program's own file that reaches into
# src/ ("../../src/core/state.h").
#   cmake -DSOURCE_DIR=... -DPROGRAMS=dir;dir;... -P check_program_includes.cmake
# PROGRAMS: the folders of the programs' sources, below SOURCE_DIR.
cmake_minimum_required(VERSION 3.25)

set(allowed ${SOURCE_DIR}/src/programs/lens_correction_programs.h)
# The library's own headers, by the names its sources include them with.
file(GLOB_RECURSE headers RELATIVE ${SOURCE_DIR}/src ${SOURCE_DIR}/src/*.h)

set(sources "")
foreach(dir ${PROGRAMS})
	file(GLOB_RECURSE found ${SOURCE_DIR}/${dir}/*.c ${SOURCE_DIR}/${dir}/*.cpp
		${SOURCE_DIR}/${dir}/*.h ${SOURCE_DIR}/${dir}/*.in)
	list(APPEND sources ${found})
endforeach()
if(NOT sources)
	message(FATAL_ERROR "no program sources in ${PROGRAMS} below ${SOURCE_DIR}")
endif()

set(wrong "")
foreach(source ${sources})
	file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]+[\">]")
	get_filename_component(dir ${source} DIRECTORY)
	file(RELATIVE_PATH shown ${SOURCE_DIR} ${source})
	foreach(line ${lines})
		string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*" "\\1" name
			"${line}")
		set(reached "")
		if(name IN_LIST headers AND NOT "${SOURCE_DIR}/src/${name}" STREQUAL "${allowed}")
			set(reached src/${name})
		else()
			cmake_path(ABSOLUTE_PATH name BASE_DIRECTORY ${dir} NORMALIZE
				OUTPUT_VARIABLE path)
			string(FIND "${path}" "${SOURCE_DIR}/src/" at)
			if(at EQUAL 0 AND EXISTS ${path} AND NOT path STREQUAL allowed)
				file(RELATIVE_PATH reached ${SOURCE_DIR} ${path})
			endif()
		endif()
		if(reached)
			string(APPEND wrong "  ${shown}: #include \"${name}\" reaches ${reached}\n")
		endif()
	endforeach()
endforeach()

if(wrong)
	message(FATAL_ERROR "A program includes a header of the library's own:\n${wrong}"
		"The library's internals are its own: a program includes lens_correction.h and "
		"lens_correction_programs.h, and what it needs beyond them is added to "
		"src/programs/lens_correction_programs.h with the reason a program may use it.")
endif()
list(LENGTH sources count)
message(STATUS "${count} program sources include no header of src/ but the programs' one")
