/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "render_queue.h"

#include <algorithm>

#include "job_thread.h"

namespace lcw {

namespace {

struct pool_item {
	render_job job;
	std::function<void(render_answer)> done;
};

// Runs in a pool thread and owns the item from here on. Only the job runs here; done is posted to
// the main loop, which is why the queue's counters and lists need no lock.
void run_item(gpointer data, gpointer)
{
	std::unique_ptr<pool_item> item(static_cast<pool_item *>(data));
	render_answer answer = item->job();
	run_on(nullptr, [done = std::move(item->done), answer = std::move(answer)]() mutable {
		done(std::move(answer));
	});
}

} /* namespace */

render_queue::render_queue(unsigned running, size_t waiting)
    : running_max_(running), waiting_max_(waiting),
      pool_(g_thread_pool_new(run_item, nullptr, static_cast<gint>(running), FALSE, nullptr))
{
}

render_queue::~render_queue()
{
	/* The pictures being drawn finish; their answers go nowhere. */
	g_thread_pool_free(pool_, FALSE, TRUE);
	for (const auto &t : waiting_)
		t->reply->error(SOUP_STATUS_SERVICE_UNAVAILABLE, "the server is stopping");
}

void render_queue::submit(SoupServerMessage *msg, const std::string &client, render_job job)
{
	auto t = std::make_shared<task>(
		task{client, std::make_shared<pending_reply>(msg), std::move(job)});
	auto same = std::find_if(waiting_.begin(), waiting_.end(),
				 [&](const auto &w) { return w->client == client; });
	// The newer request takes over the place in the queue, so it does not go to the back, and it
	// is accepted even when the queue is full.
	if (same != waiting_.end()) {
		(*same)->reply->error(SOUP_STATUS_CONFLICT,
				      "a newer picture was asked for by the same client");
		*same = t;
		return;
	}
	if (busy_.count(client) == 0 && running_ < running_max_) {
		start(t);
		return;
	}
	if (waiting_.size() >= waiting_max_) {
		t->reply->error(SOUP_STATUS_SERVICE_UNAVAILABLE,
				"too many pictures are being drawn; ask again in a moment");
		return;
	}
	waiting_.push_back(t);
}

void render_queue::start(std::shared_ptr<task> t)
{
	running_++;
	busy_[t->client]++;
	// The callback holds t, which keeps the reply alive until finished has answered it.
	auto *item =
		new pool_item{t->job, [this, t](render_answer a) { finished(t, std::move(a)); }};
	g_thread_pool_push(pool_, item, nullptr);
}

void render_queue::finished(const std::shared_ptr<task> &t, render_answer answer)
{
	running_--;
	// An idle client must have no entry at all: submit and start_next test with count, and an
	// entry left at 0 would still look busy.
	if (--busy_[t->client] == 0)
		busy_.erase(t->client);
	t->reply->send(answer.status, answer.content_type, answer.body.data(), answer.body.size());
	start_next();
}

void render_queue::start_next()
{
	// Goes from the oldest on, passing over clients that still have a picture being drawn so that
	// they do not hold up the others. With room for 2, A being drawn and A, B waiting, B starts
	// and A stays. start raises running_, which ends the loop once the pool is full.
	for (auto it = waiting_.begin(); it != waiting_.end() && running_ < running_max_;) {
		if (busy_.count((*it)->client) == 0) {
			auto t = *it;
			it = waiting_.erase(it);
			start(t);
		} else {
			++it;
		}
	}
}

} /* namespace lcw */
