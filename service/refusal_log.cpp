/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "refusal_log.h"

#include <map>
#include <mutex>
#include <vector>

#include "service_log.h"

namespace lcd {

namespace {

// Turns refusals into log lines, with one record per sender under a single lock. A line is written
// at once when the caller's uid is settled; otherwise it waits in the record until the bus
// answers, the interval ends or the log is stopped. Each of these paths gathers finished lines
// under the lock and writes them after releasing it. The interval timer also reports the refusals
// that were only counted, then resets the counts.
struct pending_line {
	int priority;
	std::string text; /* what and why; the uid is added when known */
	std::string why;
};

// The uid is settled once `uid` holds a value or `uid_unknown` is set; until then lines wait in
// `pending`. `more` counts refusals beyond the bounds, which are never queued.
struct caller_record {
	std::optional<uint32_t> uid;
	bool uid_asked = false;
	bool uid_unknown = false; /* the bus would not say */
	unsigned logged = 0;
	unsigned long more = 0;
	bool active = false; /* refused something in this interval */
	std::vector<pending_line> pending;
};

// `lock` guards all the other fields. A null `connection` means that the log is not running.
struct refusal_state {
	std::mutex lock;
	GDBusConnection *connection = nullptr;
	guint timer = 0;
	unsigned lines = 0;
	std::map<std::string, caller_record> callers;
};

refusal_state state;

std::string who(const std::string &sender, const caller_record &c)
{
	if (c.uid)
		return sender + " (uid " + std::to_string(*c.uid) + ")";
	return sender + " (uid unknown)";
}

struct line {
	int priority;
	std::string text;
};

// Takes a finished list so that it can run without the lock: a slow write to the log then does not
// hold up threads that are refusing calls.
void emit(const std::vector<line> &lines)
{
	for (const line &l : lines)
		service_log(l.priority, "%s", l.text.c_str());
}

/* The waiting lines of a caller whose uid is known, or will not be. */
void take_pending(const std::string &sender, caller_record &c, std::vector<line> &out)
{
	for (const pending_line &p : c.pending)
		out.push_back(
			{p.priority, p.text + " from " + who(sender, c) + " refused: " + p.why});
	c.pending.clear();
}

void on_uid(GObject *source, GAsyncResult *result, gpointer data)
{
	// The copy of the name made by ask_uid, freed on return. The record is looked up by name
	// because it may have been erased while the query was under way.
	g_autofree char *sender = static_cast<char *>(data);
	g_autoptr(GError) error = nullptr;
	g_autoptr(GVariant) reply =
		g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
	std::vector<line> lines;
	{
		std::lock_guard<std::mutex> hold(state.lock);
		auto found = state.callers.find(sender);
		// Whoever erased the record, the interval or stop_refusal_log, has already taken its
		// waiting lines.
		if (found == state.callers.end())
			return;
		caller_record &c = found->second;
		if (reply && g_variant_is_of_type(reply, G_VARIANT_TYPE("(u)"))) {
			guint32 uid = 0;
			g_variant_get(reply, "(u)", &uid);
			c.uid = uid;
		} else {
			/* Gone already, most likely: the lines go out without it. */
			c.uid_unknown = true;
		}
		take_pending(sender, c, lines);
	}
	emit(lines);
}

/* With the lock held. */
void ask_uid(const std::string &sender, caller_record &c)
{
	// One query per record: the flag stays set until the record is erased, so a flood of refusals
	// does not become a flood of queries.
	if (c.uid_asked || !state.connection)
		return;
	c.uid_asked = true;
	/* The answer comes through the relay like any message from the bus,
	 * and is taken in the main context. */
	g_dbus_connection_call(state.connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
			       "org.freedesktop.DBus", "GetConnectionUnixUser",
			       g_variant_new("(s)", sender.c_str()), G_VARIANT_TYPE("(u)"),
			       G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, on_uid,
			       g_strdup(sender.c_str()));
}

gboolean on_interval(gpointer)
{
	std::vector<line> lines;
	{
		std::lock_guard<std::mutex> hold(state.lock);
		unsigned summaries = 0;
		unsigned long rest = 0;
		unsigned rest_callers = 0;
		for (auto it = state.callers.begin(); it != state.callers.end();) {
			caller_record &c = it->second;
			/* A uid that has not come in a whole interval will not. */
			if (!c.pending.empty())
				take_pending(it->first, c, lines);
			// With 23 callers holding counts, the first 20 in the map's order get a line each and
			// the other 3 share one.
			if (c.more > 0 && summaries < refusal_summaries_per_interval) {
				summaries++;
				lines.push_back(
					{LOG_WARNING, "... and " + std::to_string(c.more) +
							      " more refusals from " +
							      who(it->first, c) + " in the last " +
							      std::to_string(refusal_interval_s) +
							      " s"});
			} else if (c.more > 0) {
				rest += c.more;
				rest_callers++;
			}
			// A caller is kept after an interval in which it was refused, with its uid, and erased
			// after the first quiet one, so the map does not grow with every sender ever seen.
			const bool keep = c.active;
			c.logged = 0;
			c.more = 0;
			c.active = false;
			it = keep ? std::next(it) : state.callers.erase(it);
		}
		if (rest_callers > 0)
			lines.push_back({LOG_WARNING, "... and " + std::to_string(rest) +
							      " more refusals from " +
							      std::to_string(rest_callers) +
							      " other callers in the last " +
							      std::to_string(refusal_interval_s) +
							      " s"});
		state.lines = 0;
	}
	emit(lines);
	return G_SOURCE_CONTINUE;
}

} /* namespace */

void start_refusal_log(GDBusConnection *connection)
{
	std::lock_guard<std::mutex> hold(state.lock);
	state.connection = connection;
	state.timer = g_timeout_add_seconds(refusal_interval_s, on_interval, nullptr);
}

void stop_refusal_log(void)
{
	std::vector<line> lines;
	{
		std::lock_guard<std::mutex> hold(state.lock);
		// Zero means that no timer was started, and so there is no source to remove.
		if (state.timer)
			g_source_remove(state.timer);
		state.timer = 0;
		state.connection = nullptr;
		// Lines still waiting for a uid go out now, marked as unknown.
		for (auto &[sender, c] : state.callers)
			take_pending(sender, c, lines);
		state.callers.clear();
		state.lines = 0;
	}
	emit(lines);
}

void log_refusal(int priority, const std::string &sender, const std::string &what,
		 const std::string &why, std::optional<uint32_t> uid)
{
	std::vector<line> lines;
	{
		std::lock_guard<std::mutex> hold(state.lock);
		// Tested before the lookup below, which creates a record for a new sender.
		if (!state.connection)
			return;
		caller_record &c = state.callers[sender];
		c.active = true;
		if (uid)
			c.uid = uid;
		// A caller refused 8 times in an interval gets 5 lines and a count of 3, or fewer lines
		// when all callers together have used up the 50.
		if (c.logged >= refusals_logged_per_caller ||
		    state.lines >= refusal_lines_per_interval) {
			c.more++;
			/* Its summary names its uid too: asked once, while
			 * it is still connected. */
			if (!c.uid && !c.uid_unknown)
				ask_uid(sender, c);
			return;
		}
		// Counted when queued, not when written, so lines that wait for a uid use up the bounds
		// too.
		c.logged++;
		state.lines++;
		c.pending.push_back({priority, what, why});
		if (c.uid || c.uid_unknown)
			take_pending(sender, c, lines);
		else
			ask_uid(sender, c);
	}
	emit(lines);
}

} /* namespace lcd */
