/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <glib.h>

/*
 * The configuration reader's own account of what it found wrong, one
 * finding per problem, beside its log lines. The findings and their
 * observer are declared with the programs' calls, for the command-line
 * tool's check; the shipped library never sets an observer, and then
 * nothing of this is computed.
 */
#include "programs/lens_correction_programs.h"

/*
 * Logs the message "format..." with priority, as lc_log() does, prefixed
 * with "function: " unless function is null, and hands the finding to the
 * observer with that message, the detail (null: the message without the
 * prefix) and, where the finding has none, the value of group/key in kf
 * (when kf is given). The _fn form names the calling function, as
 * lc_log_err_fn() does.
 */
void lc_read_report(int priority, lc_read_finding finding, GKeyFile *kf, const char *detail,
		    const char *function, const char *format, ...) G_GNUC_PRINTF(6, 7);
#define lc_read_report_fn(priority, finding, kf, detail, ...)                                      \
	lc_read_report(priority, finding, kf, detail, __func__, __VA_ARGS__)

/* A finding that refuses the file, and one that goes on with fallback. */
inline lc_read_finding lc_read_refused(const char *group, const char *key, lc_read_problem problem)
{
	return {group, key, problem, lc_read_outcome::refused, nullptr, nullptr, nullptr, nullptr};
}
inline lc_read_finding lc_read_defaulted(const char *group, const char *key,
					 lc_read_problem problem, const char *fallback)
{
	return {group,	 key,	   problem, lc_read_outcome::defaulted,
		nullptr, fallback, nullptr, nullptr};
}
