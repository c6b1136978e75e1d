/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <glib.h>

/*
 * The configuration reader's own account of what it found wrong, one
 * finding per problem, beside its log lines: internal, for the
 * command-line tool's check, which must not depend on the wording of the
 * messages, their language or GLib's quotation marks. The shipped library
 * never sets an observer, and then nothing of this is computed.
 */

enum class lc_read_problem {
	file_unreadable,    /* the file does not load; detail says why */
	group_missing,	    /* group is missing */
	key_missing,	    /* key of group is missing */
	value_unreadable,   /* the value is not of the key's type */
	value_out_of_range, /* the value is outside what the reader takes */
	value_above_limit,  /* a count above the limits of config/limits.h */
	no_memory,	    /* no array for the count could be made */
	keys_misnamed,	    /* the numbered keys are not key1..keyN */
	no_optical_axis,    /* no OpticalAxis group and no calibration file */
	calibration_file,   /* the calibration file cannot be used; what the
			     * read does then is the next finding's to say */
};

enum class lc_read_outcome {
	refused,   /* the read fails: nothing of the file is taken */
	defaulted, /* the read goes on with `fallback` in place */
};

struct lc_read_finding {
	const char *group; /* "" when the finding is about the whole file */
	const char *key;   /* "" when it is about a whole group */
	lc_read_problem problem;
	lc_read_outcome outcome;
	const char *value;    /* the value as written in the file; null if none */
	const char *fallback; /* defaulted: what is used instead, in words */
	const char *detail;   /* what is wrong, in words: GLib's or the reader's */
	const char *message;  /* the log line, as logged */
};

/* Receives each finding while the read runs; the strings live as long as
 * the call. Null (the default) for none. */
typedef void (*lc_read_observer)(const lc_read_finding &finding, void *data);
void lc_read_set_observer(lc_read_observer observer, void *data);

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
