/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <glib.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

/* What the tests of the manual pages compare: the options and commands a
 * text names. */
namespace lc_test {

/* The first group of each match of the GRegex pattern in text; a pattern
 * that does not compile fails the test. GLib's GRegex, not std::regex: g++
 * 12 warns inside <regex> in the sanitizer build (-Wmaybe-uninitialized),
 * which -Werror makes an error. */
inline std::set<std::string> options_in(const std::string &text, const char *pattern)
{
	std::set<std::string> found;
	g_autoptr(GError) error = nullptr;
	g_autoptr(GRegex) regex = g_regex_new(pattern, static_cast<GRegexCompileFlags>(0),
					      static_cast<GRegexMatchFlags>(0), &error);
	if (!regex) {
		ADD_FAILURE() << pattern << ": " << error->message;
		return found;
	}
	g_autoptr(GMatchInfo) match = nullptr;
	g_regex_match(regex, text.c_str(), static_cast<GRegexMatchFlags>(0), &match);
	for (; g_match_info_matches(match); g_match_info_next(match, nullptr)) {
		g_autofree char *name = g_match_info_fetch(match, 1);
		found.insert(name);
	}
	return found;
}

} /* namespace lc_test */
