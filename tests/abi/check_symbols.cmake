# Compares the library's defined dynamic symbols with the exported names,
# and checks that each carries the version VERS_1.2 and that the SONAME is
# liblens_correction.so.1.
execute_process(COMMAND ${READELF} --dyn-syms --wide ${LIBRARY}
	OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
	message(FATAL_ERROR "readelf failed on ${LIBRARY}")
endif()

string(REPLACE "\n" ";" lines "${symbols}")
set(found "")
foreach(line ${lines})
	# Num: Value Size Type Bind Vis Ndx Name
	string(REGEX MATCH "^ *[0-9]+: +[0-9a-f]+ +[0-9]+ +([A-Z_]+) +([A-Z]+) +[A-Z]+ +([A-Z0-9]+) +(.+)$"
		m "${line}")
	if(NOT m)
		continue()
	endif()
	set(bind ${CMAKE_MATCH_2})
	set(ndx ${CMAKE_MATCH_3})
	set(name ${CMAKE_MATCH_4})
	if(ndx STREQUAL "UND" OR bind STREQUAL "LOCAL")
		continue()
	endif()
	if(ndx STREQUAL "ABS" AND name STREQUAL "VERS_1.2")
		continue() # the version node itself
	endif()
	if(NOT name MATCHES "^([^@]+)@@VERS_1\\.2$")
		message(SEND_ERROR "exported without version VERS_1.2: ${name}")
		continue()
	endif()
	list(APPEND found ${CMAKE_MATCH_1})
endforeach()

string(REPLACE "," ";" expected "${EXPECTED}")
list(SORT found)
list(SORT expected)
if(NOT found STREQUAL expected)
	set(extra ${found})
	list(REMOVE_ITEM extra ${expected})
	set(missing ${expected})
	if(found)
		list(REMOVE_ITEM missing ${found})
	endif()
	message(FATAL_ERROR "exported symbols differ\n  unexpected: ${extra}\n  missing: ${missing}")
endif()

execute_process(COMMAND ${READELF} --dynamic --wide ${LIBRARY} OUTPUT_VARIABLE dynamic)
if(NOT dynamic MATCHES "Library soname: \\[liblens_correction\\.so\\.1\\]")
	message(FATAL_ERROR "SONAME is not liblens_correction.so.1")
endif()
list(LENGTH found n)
message(STATUS "${n} symbols exported at VERS_1.2")
