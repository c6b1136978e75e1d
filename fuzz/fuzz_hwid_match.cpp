/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * The matching of a default file's name against the hardware ID, checked
 * against a second, independent reading of the naming rule.
 * Input: the file name, a newline, the hardware ID (each ends at a NUL,
 * which neither a directory listing nor a D-Bus string can hold).
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <optional>
#include <string>
#include <vector>

#include "fuzz_target.h"

#include "config/config.h"

namespace {

/* Splits s at sep into at most max pieces (0: no limit), the last piece
 * keeping the rest; an empty string has no pieces at all. */
std::vector<std::string> split(const std::string &s, char sep, size_t max)
{
	std::vector<std::string> pieces;
	if (s.empty())
		return pieces;
	size_t start = 0;
	for (;;) {
		const size_t at = s.find(sep, start);
		if (at == std::string::npos || (max && pieces.size() + 1 == max)) {
			pieces.push_back(s.substr(start));
			return pieces;
		}
		pieces.push_back(s.substr(start, at - start));
		start = at + 1;
	}
}

/*
 * The name carries its hardware ID after its last '-': major.extension or
 * major.minor.rest. The hardware ID is major or major.minor. A file with a
 * minor part needs the same minor; one without takes any.
 */
bool expected_match(const std::string &name, const std::string &hwid)
{
	const auto dashed = split(name, '-', 0);
	if (dashed.size() < 2)
		return false;
	const auto file = split(dashed.back(), '.', 3);
	if (file.size() != 2 && file.size() != 3)
		return false;
	const auto hw = split(hwid, '.', 2);
	if (hw.size() != 1 && hw.size() != 2)
		return false;
	if (file[0] != hw[0])
		return false;
	if (file.size() == 2)
		return true;
	return hw.size() == 2 && file[1] == hw[1];
}

} /* namespace */

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	const std::string input(reinterpret_cast<const char *>(data), size);
	const size_t newline = input.find('\n');
	if (newline == std::string::npos)
		return -1;
	const std::string name = input.substr(0, newline).c_str();
	const std::string hwid = input.substr(newline + 1).c_str();

	const bool got = default_matches(name.c_str(), hwid.c_str());
	if (got != expected_match(name, hwid)) {
		fprintf(stderr, "fuzz_hwid_match: '%s' against '%s' gives %d\n", name.c_str(),
			hwid.c_str(), got);
		abort();
	}
	return 0;
}
