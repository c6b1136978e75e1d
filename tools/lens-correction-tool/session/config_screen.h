/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <string>
#include <vector>

namespace lct {

/*
 * The tool's own look at a configuration file before the library reads
 * it, for what the library refuses in words of its own: a file larger
 * than it reads, and counts outside what it takes (config/limits.h). The
 * library's messages stay as they are; these say which value is wrong and
 * what is allowed, once per problem.
 */
struct screen_problem {
	std::string group;
	std::string key;
	std::string what;
};

/* "PATH is N bytes, over ..." when the file is larger than the library
 * reads; "" otherwise (also when it cannot be examined). */
std::string oversized_configuration(const std::string &path);

/* NbrCoeffs and NbrDevices outside what the library takes, as far as the
 * file (at most the library's size) holds them as whole numbers. */
std::vector<screen_problem> count_problems(const std::string &path);

} /* namespace lct */
