/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <libsoup/soup.h>
#include <stddef.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "options.h"
#include "request_guard.h"

namespace lcw {

/* How a request is answered: its message and its query (may be null). */
using request_handler = std::function<void(SoupServerMessage *msg, GHashTable *query)>;

/*
 * One resource of the server. A request is checked against its route
 * before its body is read: the Host for every request, the Origin for a
 * change, the body's type and length. What fails is refused with a JSON
 * {"error": "..."} and the body is not read.
 */
struct route {
	const char *method;
	const char *path;
	request_handler handle;
	size_t body_limit = 0;		  /* 0: no body is taken */
	const char *media_type = nullptr; /* the body's Content-Type, e.g. "application/json" */
	bool change = false;		  /* needs the page's own Origin */
};

/* Time bounds of a request: its headers within idle_seconds, then its
 * body, its handling and its answer within request_seconds. A
 * connection carries one request. */
struct request_timeouts {
	guint idle_seconds = 20;
	guint request_seconds = 60;
};

/*
 * The HTTP side of the server, on libsoup 3 and the main loop. Requests
 * are answered by the routes; the page's files by page_files.h.
 */
class http_server {
public:
	http_server(std::vector<std::string> allow_hosts, request_timeouts timeouts);
	~http_server();
	http_server(const http_server &) = delete;
	http_server &operator=(const http_server &) = delete;

	void add(route r);
	/* False with a message when the address cannot be listened on. */
	bool listen(const listen_address &address, std::string &error);
	/* "http://127.0.0.1:8080/" */
	std::string url() const;

private:
	static gboolean on_incoming(GSocketService *, GSocketConnection *connection, GObject *,
				    gpointer self);
	static void on_request_started(SoupServer *, SoupServerMessage *msg, gpointer self);
	static void on_early(SoupServer *, SoupServerMessage *msg, const char *path, GHashTable *,
			     gpointer self);
	static void on_request(SoupServer *, SoupServerMessage *msg, const char *path,
			       GHashTable *query, gpointer self);
	const route *find(const char *method, const char *path, bool &path_known) const;

	SoupServer *server_;
	GSocketService *service_;
	GSocket *accepting_ = nullptr; /* while a connection is handed to libsoup */
	host_rules hosts_;
	request_timeouts timeouts_;
	std::vector<route> routes_;
	std::string url_;
};

/* Answers msg now: status, the body and its type. */
void reply(SoupServerMessage *msg, guint status, const char *content_type, const void *data,
	   size_t size);
void reply_json(SoupServerMessage *msg, guint status, const std::string &json);
/* {"error": reason} and, when given, a member "parameters" with that JSON. */
void reply_error(SoupServerMessage *msg, guint status, const std::string &reason,
		 const std::string &parameters_json = "");
std::string error_json(const std::string &reason, const std::string &parameters_json = "");

/*
 * A request answered later, from the main loop: the message is paused
 * until then. Safe to answer after the client has gone (nothing is sent);
 * answering twice answers once.
 */
class pending_reply {
public:
	explicit pending_reply(SoupServerMessage *msg);
	~pending_reply();
	pending_reply(const pending_reply &) = delete;
	pending_reply &operator=(const pending_reply &) = delete;

	bool gone() const { return gone_ || done_; }
	SoupServerMessage *message() const { return msg_; }
	void json(guint status, const std::string &json);
	void error(guint status, const std::string &reason, const std::string &parameters = "");
	void send(guint status, const char *content_type, const void *data, size_t size);

private:
	static void on_finished(SoupServerMessage *, gpointer self);
	SoupServerMessage *msg_;
	gulong finished_id_ = 0;
	bool gone_ = false;
	bool done_ = false;
};
using pending_ptr = std::shared_ptr<pending_reply>;

/* The request's time bound off: for a response that streams for long
 * (the event stream), which bounds itself. */
void stop_request_clock(SoupServerMessage *msg);

/* The socket of msg's connection, or null. */
GSocket *message_socket(SoupServerMessage *msg);

/* A query parameter, or null. */
const char *query_value(GHashTable *query, const char *name);

} /* namespace lcw */
