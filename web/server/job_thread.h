/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <glib.h>

#include <functional>

namespace lcw {

/*
 * Runs job from the main context `context` (null: the global default one,
 * the server's main loop) the next time it is iterated. How the threads
 * of the server hand their results back to the main loop.
 */
void run_on(GMainContext *context, std::function<void()> job);

/*
 * A thread of its own that runs the jobs posted to it one after the other,
 * in order. The library's local family has one state and no lock: the
 * server makes every local call on one such thread, so that the main loop
 * never waits on the library.
 */
class job_thread {
public:
	explicit job_thread(const char *name);
	/* Runs what is posted and what that left on the thread's context,
	 * then ends the thread. */
	~job_thread();
	job_thread(const job_thread &) = delete;
	job_thread &operator=(const job_thread &) = delete;

	void post(std::function<void()> job);
	/* Posts job and waits for it: only before the main loop runs. */
	void run_and_wait(std::function<void()> job);

private:
	static gpointer run(gpointer self);
	GMainContext *context_;
	GMainLoop *loop_;
	GThread *thread_;
};

} /* namespace lcw */
