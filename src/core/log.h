/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <syslog.h>

/* All messages of the library go through here, to syslog. */
void lc_log(int priority, const char *format, ...) __attribute__((format(printf, 2, 3)));

#define lc_log_err(...) lc_log(LOG_ERR, __VA_ARGS__)
#define lc_log_warning(...) lc_log(LOG_WARNING, __VA_ARGS__)
#define lc_log_info(...) lc_log(LOG_INFO, __VA_ARGS__)
