/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include <glib.h>
#include <stdarg.h>
#include <stdio.h>

#include "web_log.h"

namespace lcw {

namespace {

bool to_stderr = true;

} /* namespace */

void web_log_open()
{
	/* Under systemd standard error is the journal, which has syslog's
	 * copy already. */
	to_stderr = !g_log_writer_is_journald(fileno(stderr));
	openlog("lens-correction-web", LOG_PID, LOG_DAEMON);
}

void web_log(int priority, const char *format, ...)
{
	va_list args;
	va_start(args, format);
	g_autofree char *text = g_strdup_vprintf(format, args);
	va_end(args);
	syslog(priority, "%s", text);
	if (to_stderr)
		fprintf(stderr, "lens-correction-web: %s\n", text);
}

} /* namespace lcw */
