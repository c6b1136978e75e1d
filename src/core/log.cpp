/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "log.h"

#include <glib.h>
#include <stdarg.h>

namespace {

// Sends each message to the receiver if one is set, otherwise to vsyslog. The formatted string is
// freed once the receiver returns, so a receiver must copy what it keeps.
lc_log_receiver log_receiver = nullptr;
void *log_receiver_data = nullptr;

} /* namespace */

void lc_log(int priority, const char *format, ...)
{
	va_list args;

	va_start(args, format);
	if (log_receiver) {
		g_autofree char *message = g_strdup_vprintf(format, args);
		log_receiver(priority, message, log_receiver_data);
	} else {
		vsyslog(priority, format, args);
	}
	va_end(args);
}

void lc_log_set_receiver(lc_log_receiver receiver, void *data)
{
	log_receiver = receiver;
	log_receiver_data = data;
}
