/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "event_streams.h"

#include <algorithm>

#include "http_server.h"

namespace lcw {

namespace {

/* A comment this often: a stream whose client has gone ends at its next
 * write, and proxies do not time an idle stream out. */
constexpr guint ping_seconds = 15;

} /* namespace */

event_streams::event_streams(size_t limit) : limit_(limit)
{
	ping_id_ = g_timeout_add_seconds(
		ping_seconds,
		[](gpointer self) -> gboolean {
			static_cast<event_streams *>(self)->ping();
			return G_SOURCE_CONTINUE;
		},
		this);
}

void event_streams::ping()
{
	for (stream &s : streams_) {
		/* Nothing written since the last comment though some waits: the
		 * client does not read. Its connection is shut; the stream ends. */
		if (s.appended > s.written && s.written == s.written_at_ping) {
			if (GSocket *socket = message_socket(s.msg))
				g_socket_shutdown(socket, TRUE, TRUE, nullptr);
		}
		s.written_at_ping = s.written;
	}
	write_all(": ping\n\n");
}

void event_streams::on_wrote(SoupServerMessage *msg, gpointer self)
{
	for (stream &s : static_cast<event_streams *>(self)->streams_)
		if (s.msg == msg)
			s.written++;
}

event_streams::~event_streams()
{
	g_source_remove(ping_id_);
	for (const stream &s : streams_) {
		g_signal_handler_disconnect(s.msg, s.finished_id);
		g_signal_handler_disconnect(s.msg, s.wrote_id);
		if (s.closed) {
			g_source_destroy(s.closed);
			g_source_unref(s.closed);
		}
		soup_message_body_complete(soup_server_message_get_response_body(s.msg));
		soup_server_message_unpause(s.msg);
		g_object_unref(s.msg);
	}
}

std::string event_streams::event_text(const char *name, const std::string &data)
{
	return std::string("event: ") + name + "\ndata: " + data + "\n\n";
}

void event_streams::open(SoupServerMessage *msg, const std::string &first)
{
	if (streams_.size() >= limit_) {
		reply_error(msg, SOUP_STATUS_SERVICE_UNAVAILABLE,
			    "too many event streams are open: at most " + std::to_string(limit_));
		return;
	}
	SoupMessageHeaders *h = soup_server_message_get_response_headers(msg);
	soup_message_headers_set_encoding(h, SOUP_ENCODING_CHUNKED);
	soup_message_headers_set_content_type(h, "text/event-stream", nullptr);
	soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
	SoupMessageBody *body = soup_server_message_get_response_body(msg);
	/* Each event is sent and dropped, not kept for the whole stream. */
	soup_message_body_set_accumulate(body, FALSE);
	/* A stream lasts: the request's time bound does not hold for it; the
	 * comments and the unwritten events do. */
	stop_request_clock(msg);
	stream s{SOUP_SERVER_MESSAGE(g_object_ref(msg)), 0, 0, 0, 0, 0, nullptr};
	/* libsoup reads nothing while it streams: the client's close is seen
	 * here, and the stream ends at once, making room for another. */
	if (GSocket *socket = message_socket(msg)) {
		s.closed = g_socket_create_source(
			socket, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), nullptr);
		g_source_set_callback(
			s.closed,
			G_SOURCE_FUNC(+[](GSocket *sock, GIOCondition, gpointer self) -> gboolean {
				/* An event stream takes nothing more from its client:
				 * its end, or anything it sends, ends the stream. The
				 * write that follows fails, and libsoup ends it. */
				g_socket_shutdown(sock, TRUE, TRUE, nullptr);
				auto *e = static_cast<event_streams *>(self);
				for (stream &st : e->streams_)
					if (message_socket(st.msg) == sock) {
						g_source_unref(st.closed);
						st.closed = nullptr;
						e->write(st.msg, ": end\n\n");
						break;
					}
				return G_SOURCE_REMOVE;
			}),
			this, nullptr);
		g_source_attach(s.closed, nullptr);
	}
	s.finished_id = g_signal_connect(msg, "finished", G_CALLBACK(on_finished), this);
	s.wrote_id = g_signal_connect(msg, "wrote-chunk", G_CALLBACK(on_wrote), this);
	streams_.push_back(s);
	/* The browser reconnects after this many milliseconds when a stream
	 * ends. */
	write(msg, "retry: 1000\n\n" + first);
}

void event_streams::on_finished(SoupServerMessage *msg, gpointer self)
{
	auto *e = static_cast<event_streams *>(self);
	auto it = std::find_if(e->streams_.begin(), e->streams_.end(),
			       [msg](const stream &s) { return s.msg == msg; });
	if (it == e->streams_.end())
		return;
	g_signal_handler_disconnect(msg, it->finished_id);
	g_signal_handler_disconnect(msg, it->wrote_id);
	if (it->closed) {
		g_source_destroy(it->closed);
		g_source_unref(it->closed);
	}
	e->streams_.erase(it);
	g_object_unref(msg);
}

void event_streams::write(SoupServerMessage *msg, const std::string &text)
{
	for (stream &s : streams_)
		if (s.msg == msg)
			s.appended++;
	soup_message_body_append(soup_server_message_get_response_body(msg), SOUP_MEMORY_COPY,
				 text.data(), text.size());
	soup_server_message_unpause(msg);
}

void event_streams::write_all(const std::string &text)
{
	/* Held while written to: a stream may end on the way. */
	std::vector<SoupServerMessage *> all;
	for (const stream &s : streams_)
		all.push_back(SOUP_SERVER_MESSAGE(g_object_ref(s.msg)));
	for (SoupServerMessage *msg : all) {
		write(msg, text);
		g_object_unref(msg);
	}
}

void event_streams::send(const char *name, const std::string &data)
{
	write_all(event_text(name, data));
}

} /* namespace lcw */
