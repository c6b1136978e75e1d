/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <string>
#include <vector>

/*
 * Every test program and fuzz target links its own syslog() and vsyslog(),
 * which record the library's messages here instead of sending them to the
 * system logger.
 */
namespace lc_test {

/*
 * Whether messages are kept (the default). The fuzz targets drop them:
 * millions of inputs must not pile up in memory. A dropped message is still
 * formatted, so that a bad format argument is seen by the sanitizers.
 */
void logs_keep(bool keep);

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
