/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <syslog.h>

/* All messages of the library go through here, to syslog. */
void lc_log(int priority, const char *format, ...) __attribute__((format(printf, 2, 3)));

#define lc_log_err(...) lc_log(LOG_ERR, __VA_ARGS__)
#define lc_log_warning(...) lc_log(LOG_WARNING, __VA_ARGS__)
#define lc_log_info(...) lc_log(LOG_INFO, __VA_ARGS__)

/*
 * "name: message", the one shape of a message that says where it comes
 * from. The _fn forms name the calling function (__func__); the _as forms
 * take the name, for the few messages logged under another one (a helper
 * that reports for the exported function calling it, or a name the
 * messages have always carried). The format must be a string literal.
 */
#define lc_log_as(priority, name, format, ...)                                                     \
	lc_log(priority, "%s: " format, name __VA_OPT__(, ) __VA_ARGS__)
#define lc_log_err_as(name, ...) lc_log_as(LOG_ERR, name, __VA_ARGS__)
#define lc_log_warning_as(name, ...) lc_log_as(LOG_WARNING, name, __VA_ARGS__)
#define lc_log_info_as(name, ...) lc_log_as(LOG_INFO, name, __VA_ARGS__)
#define lc_log_err_fn(...) lc_log_err_as(__func__, __VA_ARGS__)
#define lc_log_warning_fn(...) lc_log_warning_as(__func__, __VA_ARGS__)
#define lc_log_info_fn(...) lc_log_info_as(__func__, __VA_ARGS__)

/*
 * The refusal of a null pointer that a function would follow. The local
 * functions and the D-Bus client have always said it in their own words;
 * each keeps its text, which callers and their log filters see.
 */
static inline void lc_log_null(const char *function)
{
	lc_log_err_as(function, "Received Null-pointer as input values");
}

static inline void lc_log_client_null(const char *function)
{
	lc_log_err_as(function, "null pointer argument");
}

/*
 * A receiver of every message in place of syslog, lc_log_set_receiver(),
 * is one of the programs' calls. The shipped library never sets one.
 */
#include "programs/lens_correction_programs.h"
