/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <glib.h>
#include <stddef.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "http_server.h"

namespace lcw {

/*
 * The pictures being drawn, bounded: for each client (its address) one at
 * a time, and one waiting behind it, which a newer request of the same
 * client replaces (the page wants the latest picture, not every one: the
 * replaced request is answered 409); over all clients `running` drawn at
 * once in a pool of threads and `waiting` queued; beyond, 503.
 *
 * A job runs in a pool thread and gives back what to answer, which is sent
 * from the main loop.
 */
struct render_answer {
	guint status;
	const char *content_type;
	std::vector<uint8_t> body;
};
using render_job = std::function<render_answer()>;

class render_queue {
public:
	render_queue(unsigned running, size_t waiting);
	~render_queue();
	render_queue(const render_queue &) = delete;
	render_queue &operator=(const render_queue &) = delete;

	/* From the main loop, in the request's handler. */
	void submit(SoupServerMessage *msg, const std::string &client, render_job job);
	size_t running() const { return running_; }

private:
	struct task {
		std::string client;
		pending_ptr reply;
		render_job job;
	};
	void start(std::shared_ptr<task> t);
	void finished(const std::shared_ptr<task> &t, render_answer answer);
	void start_next();

	unsigned running_max_;
	size_t waiting_max_;
	unsigned running_ = 0;
	std::deque<std::shared_ptr<task>> waiting_;
	std::map<std::string, unsigned> busy_; /* clients with a picture being drawn */
	GThreadPool *pool_;
};

} /* namespace lcw */
