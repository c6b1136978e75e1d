/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "http_server.h"

#include <string.h>

#include "common/text_output.h"
#include "page_files.h"

namespace lcw {

namespace {

/* The page loads its own files and talks to its own server, nothing else. */
constexpr char content_security_policy[] =
	"default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' blob: data:; "
	"connect-src 'self'; form-action 'none'; frame-ancestors 'none'; base-uri 'none'";

void common_headers(SoupServerMessage *msg)
{
	SoupMessageHeaders *h = soup_server_message_get_response_headers(msg);
	soup_message_headers_replace(h, "Content-Security-Policy", content_security_policy);
	soup_message_headers_replace(h, "X-Content-Type-Options", "nosniff");
	soup_message_headers_replace(h, "X-Frame-Options", "DENY");
	soup_message_headers_replace(h, "Referrer-Policy", "no-referrer");
	soup_message_headers_replace(h, "Cache-Control", "no-store");
	/* One request a connection: libsoup ends each connection handed to
	 * it after its answer (see http_server::listen), and the client is
	 * told so, lest it send a second request on a connection that ends. */
	soup_message_headers_replace(h, "Connection", "close");
}

/* The bound of a request's time, dropped once its body is in. */
struct request_clock {
	GSocket *socket;
	guint source;
};

void free_clock(gpointer data)
{
	auto *c = static_cast<request_clock *>(data);
	if (c->source)
		g_source_remove(c->source);
	g_object_unref(c->socket);
	delete c;
}

constexpr char clock_key[] = "lcw-request-clock";
constexpr char socket_key[] = "lcw-socket";

constexpr int listen_backlog = 256;

/* The request's clock anew: its connection is shut in `seconds`. */
void restart_clock(SoupServerMessage *msg, guint seconds)
{
	GSocket *socket = message_socket(msg);
	if (!socket)
		return;
	auto *clock = new request_clock{G_SOCKET(g_object_ref(socket)), 0};
	clock->source = g_timeout_add_seconds(
		seconds,
		[](gpointer data) -> gboolean {
			auto *c = static_cast<request_clock *>(data);
			c->source = 0;
			g_socket_shutdown(c->socket, TRUE, TRUE, nullptr);
			return G_SOURCE_REMOVE;
		},
		clock);
	g_object_set_data_full(G_OBJECT(msg), clock_key, clock, free_clock);
}

/*
 * Answers msg before its body is read and closes the connection: the
 * client may still be sending a body that is not wanted (megabytes, or
 * nothing for minutes), which libsoup would otherwise read in full before
 * any answer. The answer is small and goes out in one write.
 */
void refuse_now(SoupServerMessage *msg, guint status, const std::string &reason)
{
	const std::string body = error_json(reason);
	std::string head = "HTTP/1.1 " + std::to_string(status) + " " +
			   soup_status_get_phrase(status) + "\r\n";
	soup_message_headers_foreach(
		soup_server_message_get_response_headers(msg),
		[](const char *name, const char *value, gpointer data) {
			*static_cast<std::string *>(data) +=
				std::string(name) + ": " + value + "\r\n";
		},
		&head);
	head += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
		"\r\nConnection: close\r\n\r\n" + body;
	GSocket *socket = message_socket(msg);
	g_autoptr(GIOStream) stream = soup_server_message_steal_connection(msg);
	if (socket) {
		g_socket_send(socket, head.data(), head.size(), nullptr, nullptr);
		g_socket_shutdown(socket, FALSE, TRUE, nullptr);
	}
	if (stream)
		g_io_stream_close(stream, nullptr, nullptr);
}

} /* namespace */

void reply(SoupServerMessage *msg, guint status, const char *content_type, const void *data,
	   size_t size)
{
	soup_server_message_set_status(msg, status, nullptr);
	soup_server_message_set_response(msg, content_type, SOUP_MEMORY_COPY,
					 static_cast<const char *>(data), size);
}

void reply_json(SoupServerMessage *msg, guint status, const std::string &json)
{
	reply(msg, status, "application/json", json.data(), json.size());
}

std::string error_json(const std::string &reason, const std::string &parameters_json)
{
	lct::json_writer j;
	j.begin_object().key("error").value(reason).end_object();
	std::string text = j.text();
	text.pop_back();
	if (!parameters_json.empty()) {
		text.pop_back(); /* the closing brace */
		text += ",\"parameters\":" + parameters_json + "}";
	}
	return text;
}

void reply_error(SoupServerMessage *msg, guint status, const std::string &reason,
		 const std::string &parameters_json)
{
	reply_json(msg, status, error_json(reason, parameters_json));
}

void stop_request_clock(SoupServerMessage *msg)
{
	g_object_set_data(G_OBJECT(msg), clock_key, nullptr);
}

GSocket *message_socket(SoupServerMessage *msg)
{
	return static_cast<GSocket *>(g_object_get_data(G_OBJECT(msg), socket_key));
}

const char *query_value(GHashTable *query, const char *name)
{
	return query ? static_cast<const char *>(g_hash_table_lookup(query, name)) : nullptr;
}

http_server::http_server(std::vector<std::string> allow_hosts, request_timeouts timeouts)
    : server_(soup_server_new("server-header", "lens-correction-web", nullptr)),
      service_(g_socket_service_new()), timeouts_(timeouts)
{
	hosts_.names = std::move(allow_hosts);
	g_signal_connect(service_, "incoming", G_CALLBACK(on_incoming), this);
	g_signal_connect(server_, "request-started", G_CALLBACK(on_request_started), this);
	soup_server_add_early_handler(server_, nullptr, on_early, this, nullptr);
	soup_server_add_handler(server_, nullptr, on_request, this, nullptr);
}

http_server::~http_server()
{
	g_socket_service_stop(service_);
	g_socket_listener_close(G_SOCKET_LISTENER(service_));
	g_object_unref(service_);
	soup_server_disconnect(server_);
	g_object_unref(server_);
}

void http_server::add(route r)
{
	routes_.push_back(std::move(r));
}

bool http_server::listen(const listen_address &address, std::string &error)
{
	g_autoptr(GInetAddress) ip = g_inet_address_new_from_string(address.host.c_str());
	g_autoptr(GSocketAddress) where = g_inet_socket_address_new(ip, address.port);
	g_autoptr(GError) e = nullptr;
	/* A socket of its own, for a backlog of many connections arriving at
	 * once (GLib's default is 10; the others wait a second to retry).
	 * The server accepts its connections itself and hands each to
	 * libsoup: libsoup 3.2's own listener keeps a reference to every
	 * socket it accepts, a few hundred bytes lost per connection, and
	 * leaves a kept-alive connection that its client closes open, one
	 * file lost each, until the server can accept no more. */
	g_autoptr(GSocket) socket = g_socket_new(g_inet_address_get_family(ip),
						 G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, &e);
	if (socket) {
		g_socket_set_listen_backlog(socket, listen_backlog);
		if (!g_socket_bind(socket, where, TRUE, &e) || !g_socket_listen(socket, &e) ||
		    !g_socket_listener_add_socket(G_SOCKET_LISTENER(service_), socket, nullptr, &e))
			g_clear_object(&socket);
	}
	if (!socket) {
		error = e->message;
		return false;
	}
	hosts_.listen_host = address.host;
	hosts_.port = address.port;
	g_autoptr(GSocketAddress) local = g_socket_get_local_address(socket, nullptr);
	if (local)
		hosts_.port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(local));
	const bool v6 = address.host.find(':') != std::string::npos;
	url_ = "http://" + (v6 ? "[" + address.host + "]" : address.host) + ":" +
	       std::to_string(hosts_.port) + "/";
	return true;
}

std::string http_server::url() const
{
	return url_;
}

gboolean http_server::on_incoming(GSocketService *, GSocketConnection *connection, GObject *,
				  gpointer self)
{
	auto *s = static_cast<http_server *>(self);
	g_autoptr(GSocketAddress) local =
		g_socket_connection_get_local_address(connection, nullptr);
	g_autoptr(GSocketAddress) remote =
		g_socket_connection_get_remote_address(connection, nullptr);
	/* libsoup starts the connection's request within the call: the
	 * request learns its socket from accepting_ (libsoup's own getter
	 * has none for a connection handed to it). */
	s->accepting_ = g_socket_connection_get_socket(connection);
	soup_server_accept_iostream(s->server_, G_IO_STREAM(connection), local, remote, nullptr);
	s->accepting_ = nullptr;
	return TRUE;
}

void http_server::on_request_started(SoupServer *, SoupServerMessage *msg, gpointer self)
{
	auto *s = static_cast<http_server *>(self);
	if (s->accepting_)
		g_object_set_data_full(G_OBJECT(msg), socket_key, g_object_ref(s->accepting_),
				       g_object_unref);
	/* Until its headers are in, the request may take idle_seconds; then
	 * request_seconds until it is answered. Past either the connection is
	 * shut, which libsoup sees as its end. (A socket timeout would not do:
	 * libsoup leaves a connection whose wait timed out open, unread.) */
	restart_clock(msg, s->timeouts_.idle_seconds);
	g_signal_connect(
		msg, "got-headers", G_CALLBACK(+[](SoupServerMessage *m, gpointer data) {
			restart_clock(m,
				      static_cast<http_server *>(data)->timeouts_.request_seconds);
		}),
		s);
	g_signal_connect(msg, "finished",
			 G_CALLBACK(+[](SoupServerMessage *m, gpointer) { stop_request_clock(m); }),
			 nullptr);
}

const route *http_server::find(const char *method, const char *path, bool &path_known) const
{
	path_known = false;
	for (const route &r : routes_) {
		if (strcmp(r.path, path) != 0)
			continue;
		path_known = true;
		if (strcmp(r.method, method) == 0)
			return &r;
	}
	return nullptr;
}

void http_server::on_early(SoupServer *, SoupServerMessage *msg, const char *path, GHashTable *,
			   gpointer self)
{
	auto *s = static_cast<http_server *>(self);
	common_headers(msg);
	SoupMessageHeaders *headers = soup_server_message_get_request_headers(msg);
	const char *host = soup_message_headers_get_one(headers, "Host");
	if (!host_allowed(s->hosts_, host)) {
		refuse_now(msg, SOUP_STATUS_FORBIDDEN,
			   std::string("the host '") + (host ? lct::printable(host) : "") +
				   "' is not this server's (see --allow-host)");
		return;
	}
	const char *method = soup_server_message_get_method(msg);
	bool known = false;
	const route *r = s->find(method, path, known);
	const bool page_file = !r && !known && strcmp(method, "GET") == 0 && find_page_file(path);
	if (!r && !page_file) {
		if (known || find_page_file(path))
			refuse_now(msg, SOUP_STATUS_METHOD_NOT_ALLOWED,
				   std::string(method) + " is not a method of " + path);
		else
			refuse_now(msg, SOUP_STATUS_NOT_FOUND, std::string("no ") + path + " here");
		return;
	}
	if (r && r->change &&
	    !origin_allowed(soup_message_headers_get_one(headers, "Origin"), host)) {
		refuse_now(msg, SOUP_STATUS_FORBIDDEN,
			   "a change is taken only from the page's own origin (its Origin "
			   "header must be http://" +
				   lct::printable(host) + ")");
		return;
	}
	const size_t limit = r ? r->body_limit : 0;
	const SoupEncoding encoding = soup_message_headers_get_encoding(headers);
	const goffset length = encoding == SOUP_ENCODING_CONTENT_LENGTH
				       ? soup_message_headers_get_content_length(headers)
				       : 0;
	if (encoding == SOUP_ENCODING_CHUNKED || encoding == SOUP_ENCODING_EOF) {
		/* The length is checked before the body is read. */
		refuse_now(msg, SOUP_STATUS_LENGTH_REQUIRED,
			   "a body needs its Content-Length (chunked bodies are not taken)");
		return;
	}
	if (length > 0 && static_cast<guint64>(length) > limit) {
		refuse_now(msg, SOUP_STATUS_REQUEST_ENTITY_TOO_LARGE,
			   limit == 0 ? std::string(path) + " takes no body"
				      : std::string(path) + " takes at most " +
						std::to_string(limit) + " bytes");
		return;
	}
	if (r && r->media_type && length > 0) {
		const char *type = soup_message_headers_get_content_type(headers, nullptr);
		if (!type || g_ascii_strcasecmp(type, r->media_type) != 0) {
			refuse_now(msg, SOUP_STATUS_UNSUPPORTED_MEDIA_TYPE,
				   std::string(path) + " takes " + r->media_type);
			return;
		}
	}
}

void http_server::on_request(SoupServer *, SoupServerMessage *msg, const char *path,
			     GHashTable *query, gpointer self)
{
	auto *s = static_cast<http_server *>(self);
	bool known = false;
	if (const route *r = s->find(soup_server_message_get_method(msg), path, known)) {
		r->handle(msg, query);
		return;
	}
	const page_file *f = find_page_file(path);
	if (!f) {
		reply_error(msg, SOUP_STATUS_NOT_FOUND, std::string("no ") + path + " here");
		return;
	}
	reply(msg, SOUP_STATUS_OK, f->content_type, f->data, f->size);
}

pending_reply::pending_reply(SoupServerMessage *msg) : msg_(SOUP_SERVER_MESSAGE(g_object_ref(msg)))
{
	finished_id_ = g_signal_connect(msg_, "finished", G_CALLBACK(on_finished), this);
	soup_server_message_pause(msg_);
}

pending_reply::~pending_reply()
{
	if (!gone())
		error(SOUP_STATUS_INTERNAL_SERVER_ERROR, "the request was dropped unanswered");
	g_signal_handler_disconnect(msg_, finished_id_);
	g_object_unref(msg_);
}

void pending_reply::on_finished(SoupServerMessage *, gpointer self)
{
	static_cast<pending_reply *>(self)->gone_ = true;
}

void pending_reply::send(guint status, const char *content_type, const void *data, size_t size)
{
	if (gone())
		return;
	done_ = true;
	reply(msg_, status, content_type, data, size);
	soup_server_message_unpause(msg_);
}

void pending_reply::json(guint status, const std::string &json)
{
	send(status, "application/json", json.data(), json.size());
}

void pending_reply::error(guint status, const std::string &reason, const std::string &parameters)
{
	json(status, error_json(reason, parameters));
}

} /* namespace lcw */
