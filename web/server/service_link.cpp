/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "service_link.h"

#include <memory>

#include "job_thread.h"
#include "lens_correction_programs.h"

namespace lcw {

namespace {

/* While the service is away, how often the server looks for it. */
constexpr guint retry_seconds = 2;

/* The four getters; false, with the handle dropped (its connection may be
 * the one that closed), when any fails. */
bool read_service(lc_client *&client, live_values &v)
{
	if (!client)
		client = lens_correction_client_set_init(1);
	if (!client)
		return false;
	uint32_t count = 0;
	double *values = nullptr;
	bool ok = lens_correction_client_get_parameters(client, &v.mode, &count, &values,
							&v.enabled, &v.automatic) == 0;
	if (ok && values)
		v.manual.assign(values, values + count);
	g_free(values);
	values = nullptr;
	uint32_t mode_now = 0;
	if (ok)
		ok = lens_correction_client_get_lens_correction(client, &mode_now, &count, &values,
								&v.axis_x, &v.axis_y) == 0;
	/* In mode 2 the coefficients in use are the automatic ones. */
	if (ok && mode_now == 2 && values)
		v.automatic_values.assign(values, values + count);
	g_free(values);
	v.axis_known = ok;
	uint32_t support = 0;
	if (ok)
		ok = lens_correction_client_get_alignment(client, &v.alignment) == 0 &&
		     lens_correction_client_get_alignment_support(client, &support) == 0;
	v.alignment_supported = support != 0;
	v.reachable = ok;
	if (!ok) {
		lens_correction_client_set_free(client);
		client = nullptr;
	}
	return ok;
}

} /* namespace */

service_link::service_link(changed_handler changed)
    : changed_(std::move(changed)), alive_(new int(1))
{
}

service_link::~service_link()
{
	stopping_ = true;
	if (updates_)
		lens_correction_client_free_updated_callback(updates_);
	if (watch_id_)
		g_bus_unwatch_name(watch_id_);
	if (retry_id_)
		g_source_remove(retry_id_);
	/* A read still running frees the handle and the flag itself. */
	if (reading_) {
		*alive_ = 0;
	} else {
		if (client_)
			lens_correction_client_set_free(client_);
		delete alive_;
	}
}

void service_link::start()
{
	updates_ = lens_correction_client_register_updated_callback(on_update, this);
	watch();
	refresh();
}

void service_link::watch()
{
	if (watch_id_)
		g_bus_unwatch_name(watch_id_);
	watch_id_ =
		g_bus_watch_name(G_BUS_TYPE_SYSTEM, lc_service_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
				 on_appeared, on_vanished, this, nullptr);
}

/* Runs on the main context with the library's callback lock held: it only
 * asks for a read. */
void service_link::on_update(void *self, uint32_t, uint32_t, const double *, int32_t, int32_t)
{
	static_cast<service_link *>(self)->refresh();
}

void service_link::on_appeared(GDBusConnection *, const char *, const char *, gpointer self)
{
	static_cast<service_link *>(self)->refresh();
}

void service_link::on_vanished(GDBusConnection *, const char *, gpointer self)
{
	auto *link = static_cast<service_link *>(self);
	link->set_away();
}

void service_link::set_away()
{
	const bool was = reachable_;
	reachable_ = false;
	if (!retry_id_)
		retry_id_ = g_timeout_add_seconds(
			retry_seconds,
			[](gpointer self) -> gboolean {
				static_cast<service_link *>(self)->refresh();
				return G_SOURCE_CONTINUE;
			},
			this);
	if (was)
		changed_(live_values{}, asked_);
}

uint64_t service_link::refresh()
{
	asked_++;
	if (reading_) {
		read_again_ = true;
		return asked_;
	}
	reading_ = true;
	read_again_ = false;
	const uint64_t number = asked_;
	/* The read has the handle to itself; the result comes back to the
	 * main loop, or is dropped when the server has ended meanwhile. */
	struct read_job {
		service_link *link;
		int *alive;
		lc_client *client;
		uint64_t number;
		GMainContext *main;
	};
	auto *job = new read_job{this, alive_, client_, number, g_main_context_default()};
	client_ = nullptr;
	g_autoptr(GTask) task = g_task_new(nullptr, nullptr, nullptr, nullptr);
	g_task_set_task_data(task, job, nullptr);
	g_task_run_in_thread(task, [](GTask *, gpointer, gpointer data, GCancellable *) {
		auto *j = static_cast<read_job *>(data);
		live_values v;
		const bool ok = read_service(j->client, v);
		run_on(j->main, [j, ok, v] {
			if (!*j->alive) {
				if (j->client)
					lens_correction_client_set_free(j->client);
				delete j->alive;
			} else {
				j->link->client_ = j->client;
				j->link->read_done(ok, v, j->number);
			}
			delete j;
		});
	});
	return number;
}

void service_link::read_done(bool ok, const live_values &values, uint64_t number)
{
	reading_ = false;
	if (stopping_)
		return;
	if (ok) {
		const bool was_away = !reachable_;
		reachable_ = true;
		if (retry_id_) {
			g_source_remove(retry_id_);
			retry_id_ = 0;
		}
		/* After the bus itself went away the watch has ended with it. */
		if (was_away)
			watch();
		changed_(values, number);
	} else {
		set_away();
	}
	if (read_again_)
		refresh();
}

} /* namespace lcw */
