/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <libsoup/soup.h>
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace lcw {

/*
 * The open responses of GET /api/events (Server-Sent Events): each event
 * goes to every one of them. A bounded number may be open at once: a
 * stream ends as soon as its client closes its end, and a client that
 * stops reading, whose events wait unwritten from one comment (every few
 * seconds) to the next, is dropped, so that nothing piles up for it.
 */
class event_streams {
public:
	explicit event_streams(size_t limit);
	~event_streams();
	event_streams(const event_streams &) = delete;
	event_streams &operator=(const event_streams &) = delete;

	/* Starts the stream of msg with first (whole events, may be ""), or
	 * refuses it with 503 when `limit` are open. */
	void open(SoupServerMessage *msg, const std::string &first);
	/* "event: NAME\ndata: DATA\n\n" to every stream; data is one line. */
	void send(const char *name, const std::string &data);
	size_t size() const { return streams_.size(); }
	size_t limit() const { return limit_; }

	static std::string event_text(const char *name, const std::string &data);

private:
	struct stream {
		SoupServerMessage *msg;
		gulong finished_id;
		gulong wrote_id;
		uint64_t appended; /* chunks given to libsoup */
		uint64_t written;  /* chunks it has written */
		uint64_t written_at_ping;
		GSource *closed; /* the client's end of the connection */
	};
	static void on_wrote(SoupServerMessage *msg, gpointer self);
	void ping();
	static void on_finished(SoupServerMessage *msg, gpointer self);
	void write(SoupServerMessage *msg, const std::string &text);
	void write_all(const std::string &text);
	size_t limit_;
	std::vector<stream> streams_;
	guint ping_id_ = 0;
};

} /* namespace lcw */
