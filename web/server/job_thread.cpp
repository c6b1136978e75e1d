/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "job_thread.h"

namespace lcw {

namespace {

gboolean run_job(gpointer data)
{
	(*static_cast<std::function<void()> *>(data))();
	return G_SOURCE_REMOVE;
}

void free_job(gpointer data)
{
	delete static_cast<std::function<void()> *>(data);
}

} /* namespace */

void run_on(GMainContext *context, std::function<void()> job)
{
	g_autoptr(GSource) source = g_idle_source_new();
	g_source_set_priority(source, G_PRIORITY_DEFAULT);
	g_source_set_callback(source, run_job, new std::function<void()>(std::move(job)), free_job);
	g_source_attach(source, context);
}

job_thread::job_thread(const char *name)
    : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)),
      thread_(g_thread_new(name, run, this))
{
}

job_thread::~job_thread()
{
	/* Queued after every job posted before it. */
	run_on(context_, [this] { g_main_loop_quit(loop_); });
	g_thread_join(thread_);
	g_main_loop_unref(loop_);
	g_main_context_unref(context_);
}

gpointer job_thread::run(gpointer self)
{
	auto *t = static_cast<job_thread *>(self);
	g_main_context_push_thread_default(t->context_);
	g_main_loop_run(t->loop_);
	/* What GLib queued here meanwhile, at a lower priority than the end
	 * (a dropped D-Bus proxy frees its subscriptions' data in an idle on
	 * the context it was made on), is done before the thread ends. */
	while (g_main_context_iteration(t->context_, FALSE))
		;
	g_main_context_pop_thread_default(t->context_);
	return nullptr;
}

void job_thread::post(std::function<void()> job)
{
	run_on(context_, std::move(job));
}

void job_thread::run_and_wait(std::function<void()> job)
{
	GCond cond;
	g_cond_init(&cond);
	bool done = false;
	GMutex gmutex;
	g_mutex_init(&gmutex);
	post([&] {
		job();
		g_mutex_lock(&gmutex);
		done = true;
		g_cond_signal(&cond);
		g_mutex_unlock(&gmutex);
	});
	g_mutex_lock(&gmutex);
	while (!done)
		g_cond_wait(&cond, &gmutex);
	g_mutex_unlock(&gmutex);
	g_cond_clear(&cond);
	g_mutex_clear(&gmutex);
}

} /* namespace lcw */
