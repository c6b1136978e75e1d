/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "service_log.h"

#include <stdarg.h>
#include <stdlib.h>

namespace lcd {

void service_log_open(void)
{
	/* Under systemd stderr is the journal, which has the syslog messages
	 * already; elsewhere (a shell, the tests) stderr shows them. */
	const int perror = getenv("JOURNAL_STREAM") ? 0 : LOG_PERROR;
	openlog("lens-correctiond", LOG_PID | perror, LOG_DAEMON);
}

void service_log_close(void)
{
	closelog();
}

void service_log(int priority, const char *format, ...)
{
	va_list args;

	va_start(args, format);
	vsyslog(priority, format, args);
	va_end(args);
}

} /* namespace lcd */
