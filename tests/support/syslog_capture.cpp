/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "syslog_capture.h"

#include <stdarg.h>
#include <stdio.h>
#include <syslog.h>

#include <atomic>
#include <mutex>

namespace {

// Takes over the C library's syslog entry points, so that messages logged in the program land in a
// list in memory. Each entry point hands its arguments to record(), which formats the text and
// appends it under the mutex. The query functions work on the copy that logs() returns, so they
// hold no lock while they compare or print.
std::mutex log_mutex;
std::vector<lc_test::log_message> captured;
std::atomic<bool> keeping{true};

void record(int priority, const char *format, va_list args)
{
	// The stack buffer cuts long text, but vsnprintf still reads every argument to work out the
	// full length.
	if (!keeping) {
		char text[1024];
		vsnprintf(text, sizeof text, format, args);
		return;
	}
	char *text = nullptr;
	if (vasprintf(&text, format, args) < 0)
		return;

	std::lock_guard<std::mutex> lock(log_mutex);
	// The mask drops the facility bits: LOG_USER | LOG_ERR is 8 | 3 = 11 and is stored as 3, equal
	// to LOG_ERR.
	captured.push_back({priority & LOG_PRIMASK, text});
	free(text);
}

} /* namespace */

/* These replace the C library's logger in every test program. */
extern "C" {

// glibc's headers turn syslog calls into these under _FORTIFY_SOURCE; without them, callers built
// that way would bypass the list.
void __vsyslog_chk(int priority, int flag, const char *format, va_list args);
void __syslog_chk(int priority, int flag, const char *format, ...);

void vsyslog(int priority, const char *format, va_list args)
{
	record(priority, format, args);
}

void syslog(int priority, const char *format, ...)
{
	va_list args;
	va_start(args, format);
	record(priority, format, args);
	va_end(args);
}

void __vsyslog_chk(int priority, int, const char *format, va_list args)
{
	record(priority, format, args);
}

void __syslog_chk(int priority, int, const char *format, ...)
{
	va_list args;
	va_start(args, format);
	record(priority, format, args);
	va_end(args);
}

} /* extern "C" */

namespace lc_test {

void logs_keep(bool keep)
{
	keeping = keep;
}

void logs_clear()
{
	std::lock_guard<std::mutex> lock(log_mutex);
	captured.clear();
}

std::vector<log_message> logs()
{
	std::lock_guard<std::mutex> lock(log_mutex);
	return captured;
}

int logs_count(int priority, const std::string &text)
{
	int n = 0;
	for (const log_message &m : logs())
		n += m.priority == priority && m.text == text;
	return n;
}

bool logs_contain(int priority, const std::string &text)
{
	return logs_count(priority, text) > 0;
}

std::string logs_dump()
{
	static const char *const names[] = {
		"EMERG", "ALERT", "CRIT", "ERR", "WARNING", "NOTICE", "INFO", "DEBUG",
	};
	std::string out;
	for (const log_message &m : logs())
		out += std::string(names[m.priority & 7]) + ": " + m.text + "\n";
	return out;
}

} /* namespace lc_test */
