/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "read_account.h"

#include <stdarg.h>

#include "core/log.h"

namespace {

// A problem is formatted and logged first, then passed to the one registered observer within the
// same call; with no observer set, the work ends after the log line.
constinit lc_read_observer observer = nullptr;
constinit void *observer_data = nullptr;

} /* namespace */

void lc_read_set_observer(lc_read_observer o, void *data)
{
	observer = o;
	observer_data = data;
}

void lc_read_report(int priority, lc_read_finding finding, GKeyFile *kf, const char *detail,
		    const char *function, const char *format, ...)
{
	va_list args;
	va_start(args, format);
	g_autofree char *text = g_strdup_vprintf(format, args);
	va_end(args);
	g_autofree char *message =
		function ? g_strconcat(function, ": ", text, nullptr) : g_strdup(text);
	lc_log(priority, "%s", message);
	if (!observer)
		return;

	g_autofree char *value = nullptr;
	if (kf && *finding.group && *finding.key)
		value = g_key_file_get_value(kf, finding.group, finding.key, nullptr);
	if (!finding.value)
		finding.value = value;
	// A refused finding arrives with a null fallback and is handed on with an empty string, while
	// value can stay null, as for an absent key.
	if (!finding.fallback)
		finding.fallback = "";
	finding.detail = detail ? detail : text;
	finding.message = message;
	observer(finding, observer_data);
}
