/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <syslog.h>

/* All messages of the library go through here, to syslog. */
void lc_log(int priority, const char *format, ...) __attribute__((format(printf, 2, 3)));

#define lc_log_err(...) lc_log(LOG_ERR, __VA_ARGS__)
#define lc_log_warning(...) lc_log(LOG_WARNING, __VA_ARGS__)
#define lc_log_info(...) lc_log(LOG_INFO, __VA_ARGS__)

/*
 * A receiver of every message, formatted, in place of syslog; null (the
 * default) for syslog. Internal, for the command-line tool, which shows the
 * library's messages to its user and reports what the configuration reader
 * said about a file. The shipped library never sets one.
 */
typedef void (*lc_log_receiver)(int priority, const char *message, void *data);
void lc_log_set_receiver(lc_log_receiver receiver, void *data);
