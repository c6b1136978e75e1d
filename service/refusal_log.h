/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

/*
 * Refused calls logged at a bounded rate, so that a caller who floods the
 * service cannot fill the camera's journal: in each interval, the first
 * few refusals of each caller with its sender, uid, what and why, then one
 * line per caller with the count of the others:
 *
 *   Introspect from :1.42 (uid 65534) refused: a body of 65472 bytes: ...
 *   ... and 4812 more refusals from :1.42 (uid 65534) in the last 10 s
 *
 * The bounds are stated in lens-correctiond(8).
 */

#include <gio/gio.h>
#include <stdint.h>

#include <optional>
#include <string>

namespace lcd {

inline constexpr unsigned refusal_interval_s = 10;
/* Lines of one caller's refusals in an interval. */
inline constexpr unsigned refusals_logged_per_caller = 5;
/* Lines of refusals in an interval, all callers together. */
inline constexpr unsigned refusal_lines_per_interval = 50;
/* Callers with a count of further refusals named at an interval's end;
 * the rest share one line. */
inline constexpr unsigned refusal_summaries_per_interval = 20;

/* Starts the interval's timer on the main context; the uids of callers
 * that refusals do not bring along are asked of the bus on `connection`.
 * Until it is started, and after it is stopped, refusals are not logged. */
void start_refusal_log(GDBusConnection *connection);
void stop_refusal_log(void);

/* Logs, or counts, that the call `what` of `sender` was refused for the
 * reason `why`. From any thread. A uid that is not given is asked of the
 * bus, and the line waits for it. */
void log_refusal(int priority, const std::string &sender, const std::string &what,
		 const std::string &why, std::optional<uint32_t> uid = std::nullopt);

} /* namespace lcd */
