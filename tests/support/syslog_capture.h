/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <string>
#include <vector>

/*
 * Every test program links its own syslog() and vsyslog(), which record the
 * library's messages here instead of sending them to the system logger.
 */
namespace lc_test {

struct log_message {
	int priority; /* LOG_ERR, LOG_WARNING, LOG_INFO, ... */
	std::string text;
};

void logs_clear();
std::vector<log_message> logs();
/* True when a message of that priority and exactly that text was logged. */
bool logs_contain(int priority, const std::string &text);
/* How often a message of that priority and text was logged. */
int logs_count(int priority, const std::string &text);
/* All messages, one a line, for failure output. */
std::string logs_dump();

} /* namespace lc_test */
