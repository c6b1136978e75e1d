/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "syslog_capture.h"

/*
 * The messages a test expects, in order. Messages that end in a GLib
 * error's text are matched by the library's own part: the text up to a
 * trailing "*" is a prefix, and what may follow the GLib text (such as
 * "\n") goes after the "*".
 */
namespace lc_test {

struct expected_log {
	int priority;
	std::string text;
};

inline bool log_matches(const expected_log &e, const log_message &m)
{
	if (e.priority != m.priority)
		return false;
	const size_t star = e.text.find('*');
	if (star == std::string::npos)
		return e.text == m.text;
	const std::string head = e.text.substr(0, star);
	const std::string tail = e.text.substr(star + 1);
	return m.text.size() > head.size() + tail.size() &&
	       m.text.compare(0, head.size(), head) == 0 &&
	       m.text.compare(m.text.size() - tail.size(), tail.size(), tail) == 0;
}

/* The captured messages are exactly `expected`, in this order. */
inline ::testing::AssertionResult logs_are(const std::vector<expected_log> &expected)
{
	const std::vector<log_message> got = logs();
	bool same = got.size() == expected.size();
	for (size_t i = 0; same && i < got.size(); i++)
		same = log_matches(expected[i], got[i]);
	if (same)
		return ::testing::AssertionSuccess();

	auto result = ::testing::AssertionFailure() << "expected:\n";
	for (const expected_log &e : expected)
		result << "  " << e.priority << " " << e.text << "\n";
	return result << "logged:\n" << logs_dump();
}

} /* namespace lc_test */
