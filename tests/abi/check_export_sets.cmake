# The four places that name the exported functions must name the same set:
# the definitions marked LC_EXPORT in the sources, the prototypes of the
# public header, the lists the version script is made from, and the Debian
# symbols file. A function added to one and forgotten in another fails here.
#   cmake -DSOURCE_DIR=... -DEXPORTED=a,b,... -P check_export_sets.cmake
# EXPORTED: the names of the version script.

# text without its C comments
function(strip_comments text out)
	set(result "")
	while(1)
		string(FIND "${text}" "/*" start)
		if(start EQUAL -1)
			break()
		endif()
		string(SUBSTRING "${text}" 0 ${start} before)
		string(APPEND result "${before}")
		string(SUBSTRING "${text}" ${start} -1 text)
		string(FIND "${text}" "*/" end)
		math(EXPR end "${end} + 2")
		string(SUBSTRING "${text}" ${end} -1 text)
	endwhile()
	string(APPEND result "${text}")
	set(${out} "${result}" PARENT_SCOPE)
endfunction()

# Marked definitions: LC_EXPORT, a return type, the name, "(".
file(GLOB_RECURSE sources ${SOURCE_DIR}/src/*.cpp)
set(marked "")
foreach(source ${sources})
	file(READ ${source} text)
	string(REGEX MATCHALL "LC_EXPORT[^(;{}]*[ *\n]([a-z_0-9]+)\\(" hits "${text}")
	foreach(hit ${hits})
		string(REGEX MATCH "([a-z_0-9]+)\\($" name "${hit}")
		list(APPEND marked ${CMAKE_MATCH_1})
	endforeach()
endforeach()

# Header prototypes: every lower-case lens_correction_ name followed by "("
# outside comments (the callback type is "(*name)(": not one).
file(READ ${SOURCE_DIR}/include/lens_correction.h header)
strip_comments("${header}" header)
string(REGEX MATCHALL "[^a-z_0-9]lens_correction_[a-z_0-9]+\\(" hits "${header}")
set(declared "")
foreach(hit ${hits})
	string(REGEX MATCH "(lens_correction_[a-z_0-9]+)" name "${hit}")
	list(APPEND declared ${CMAKE_MATCH_1})
endforeach()

# The Debian symbols file: " name@VERS_1.2 version", less the version node.
file(STRINGS ${SOURCE_DIR}/debian/liblens-correction1.symbols lines REGEX "^ [a-z_0-9]+@VERS_1\\.2 ")
set(packaged "")
foreach(line ${lines})
	string(REGEX MATCH "^ ([a-z_0-9]+)@" name "${line}")
	list(APPEND packaged ${CMAKE_MATCH_1})
endforeach()

string(REPLACE "," ";" scripted "${EXPORTED}")

set(failed 0)
foreach(set marked declared packaged scripted)
	list(LENGTH ${set} n)
	list(REMOVE_DUPLICATES ${set})
	list(LENGTH ${set} unique)
	if(NOT n EQUAL unique)
		message(SEND_ERROR "${set}: a name appears twice")
		set(failed 1)
	endif()
	list(SORT ${set})
endforeach()
set(what_marked "marked LC_EXPORT in src/")
set(what_declared "declared in include/lens_correction.h")
set(what_packaged "in debian/liblens-correction1.symbols")
set(what_scripted "in the version script (src/*/exports.sym)")
foreach(set declared packaged scripted)
	if(NOT ${set} STREQUAL marked)
		set(only_here ${${set}})
		list(REMOVE_ITEM only_here ${marked})
		set(only_marked ${marked})
		list(REMOVE_ITEM only_marked ${${set}})
		message(SEND_ERROR "the names ${what_${set}} differ from those ${what_marked}:\n"
			"  only ${what_${set}}: ${only_here}\n  only ${what_marked}: ${only_marked}")
		set(failed 1)
	endif()
endforeach()
if(failed)
	message(FATAL_ERROR "the exported sets differ")
endif()
list(LENGTH marked n)
message(STATUS "${n} functions: marked, declared, in the version script and the symbols file alike")
