/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <string>
#include <vector>

/* What the tests of programs ask of their output and arguments. */
namespace lc_test {

/* Whether part occurs in text. */
inline bool contains(const std::string &text, const std::string &part)
{
	return text.find(part) != std::string::npos;
}

/* The arguments a followed by those of b. */
inline std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string> &b)
{
	a.insert(a.end(), b.begin(), b.end());
	return a;
}

} /* namespace lc_test */
