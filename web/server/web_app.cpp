/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "web_app.h"

#include <string.h>

#include "calibration_job.h"
#include "common/table_csv.h"
#include "common/test_chart.h"
#include "common/text_output.h"
#include "parameters_json.h"
#include "photo_source.h"
#include "program_paths.h"
#include "preview.h"
#include "web_log.h"

namespace lcw {

namespace {

/* Bounds of the server (lens-correction-web(8), BOUNDS). */
constexpr size_t max_event_streams = 128;
constexpr unsigned max_renders_running = 2;
constexpr size_t max_renders_waiting = 16;
/* A picture's rows are shared by up to this many threads: one thread
 * samples 1280 x 720 in about 15 ms. */
constexpr unsigned max_render_threads = 8;

/* The HTTP status of a change the service did not make. */
guint refusal_status(const lct::service_answer &a)
{
	// Tested before the error names, so that a service that did not answer or is not running gives
	// 503 whatever name the answer carries.
	if (a.outcome == lct::service_outcome::no_answer || lct::service_not_running(a))
		return SOUP_STATUS_SERVICE_UNAVAILABLE;
	const std::string &n = a.error_name;
	if (n == "org.freedesktop.DBus.Error.AccessDenied")
		return SOUP_STATUS_FORBIDDEN;
	if (n == "org.freedesktop.DBus.Error.LimitsExceeded")
		return 429; /* Too Many Requests: libsoup has no name for it */
	if (n == "org.freedesktop.DBus.Error.InvalidArgs" ||
	    n == "com.tovo.LensCorrection.Error.NotSupported")
		return SOUP_STATUS_UNPROCESSABLE_ENTITY;
	// Any other error name, an empty one included, ends here as 500.
	return SOUP_STATUS_INTERNAL_SERVER_ERROR;
}

std::string body_text(SoupServerMessage *msg)
{
	// Flattening gives a reference of its own, which g_autoptr drops on return, so the text must
	// be copied out before that.
	g_autoptr(GBytes) body =
		soup_message_body_flatten(soup_server_message_get_request_body(msg));
	gsize size = 0;
	const auto *data = static_cast<const char *>(g_bytes_get_data(body, &size));
	// GLib gives a null pointer for empty bytes, which std::string must not be built from. The
	// size is passed along, so a body with NUL bytes in it is not cut short.
	return std::string(data ? data : "", size);
}

unsigned processors()
{
	// Kept between 1 and max_render_threads: 4 processors give 4 threads, 16 give 8.
	const unsigned n = g_get_num_processors();
	return n < 1 ? 1 : n > max_render_threads ? max_render_threads : n;
}

} /* namespace */

web_app::web_app(const web_options &options)
    : options_(options),
      copy_({options.root, options.width, options.height, options.lens_fov_h, options.lens_fov_v}),
      library_("lcw-library"),
      http_(options.allow_hosts, {options.idle_seconds, options.request_seconds}),
      events_(max_event_streams), renders_(max_renders_running, max_renders_waiting),
      link_([this](const live_values &v, uint64_t read) { on_live(v, read); }),
      render_threads_(processors())
{
	calibration_ = std::make_unique<calibration_job>(
		options.tool.empty() ? tool_program() : options.tool,
		[this](const std::string &name, const std::string &data) {
			events_.send(name.c_str(), data);
		});
}

// The calibration job goes first, while events_, which its callback sends to, still exists. The
// members then go in reverse order of declaration: link_ before library_, and copy_ after both.
web_app::~web_app()
{
	/* The library's thread ends after what it has been given. */
	calibration_.reset();
}

// The order matters: the handlers and publish() use view_ without a check for null, so the first
// view is in place before the routes are added, the port is opened and the link is started. Each
// failing step returns before the next one, with its message in error.
bool web_app::start(std::string &error, std::function<void()> ready)
{
	ready_ = std::move(ready);
	bool opened = false;
	std::shared_ptr<camera_view> first;
	// The job may capture the locals and error by reference only because this call waits for it to
	// end.
	library_.run_and_wait([&] {
		opened = copy_.open(error);
		// Nothing has been read from the service yet, so the first view is made with the same
		// default values that service_link reports when the service is away.
		if (opened)
			first = copy_.view(live_values{});
	});
	if (!opened)
		return false;
	// Made once, at the size of the options, and shared by the previews that do not ask for the
	// photo. It is filled before it goes into chart_, which points to a const image.
	auto chart = std::make_shared<lct::image>();
	if (!lct::make_test_chart(options_.width, options_.height, *chart)) {
		error = "the test chart does not fit in memory";
		return false;
	}
	chart_ = chart;
	first->generation = ++generation_;
	view_ = first;
	add_routes();
	if (!http_.listen(options_.listen, error))
		return false;
	link_.start();
	return true;
}

std::string web_app::current_json() const
{
	return parameters_json(*view_);
}

// The routes that change something (POST, PUT, DELETE) also give a body limit, a content type or
// null, and true; the GET routes leave these at their defaults. The handlers hold a plain this, so
// they must not run once the web_app is gone.
void web_app::add_routes()
{
	const auto json = "application/json";
	http_.add({"GET", "/api/parameters",
		   [this](SoupServerMessage *m, GHashTable *) { get_parameters(m); }});
	http_.add({"POST", "/api/parameters",
		   [this](SoupServerMessage *m, GHashTable *) { post_parameters(m); },
		   max_change_bytes, json, true});
	http_.add({"GET", "/api/events",
		   [this](SoupServerMessage *m, GHashTable *) { get_events(m); }});
	http_.add({"GET", "/api/preview.png",
		   [this](SoupServerMessage *m, GHashTable *q) { get_preview(m, q); }});
	http_.add({"PUT", "/api/photo",
		   [this](SoupServerMessage *m, GHashTable *) { put_photo(m); }, max_photo_bytes,
		   nullptr, true});
	http_.add({"DELETE", "/api/photo",
		   [this](SoupServerMessage *m, GHashTable *) { delete_photo(m); }, 0, nullptr,
		   true});
	http_.add({"GET", "/api/table",
		   [this](SoupServerMessage *m, GHashTable *q) { get_table(m, q); }});
	http_.add({"POST", "/api/calibrate",
		   [this](SoupServerMessage *m, GHashTable *) {
			   calibration_->start(m, view_->copy);
		   },
		   max_calibration_bytes, "multipart/form-data", true});
	http_.add({"GET", "/api/calibrate",
		   [this](SoupServerMessage *m, GHashTable *) { calibration_->status(m); }});
	http_.add({"GET", "/api/calibrate/report.png",
		   [this](SoupServerMessage *m, GHashTable *) { calibration_->report(m); }});
	http_.add({"POST", "/api/calibrate/apply",
		   [this](SoupServerMessage *m, GHashTable *) { apply_calibration(m); }, 64,
		   nullptr, true});
}

// Takes a read from the main loop to the library's thread, where copy_ may be used, and brings the
// resulting view back to the main loop for publish(). The values are captured by copy, as the job
// runs after this call has returned.
void web_app::on_live(const live_values &values, uint64_t read)
{
	// reachable_ is false until publish() has seen the service, so the first successful read after
	// the start opens the files again too, as does each return of the service.
	if (values.reachable && !reachable_)
		reopen_ = true;
	const bool reopen = reopen_;
	reopen_ = false;
	library_.post([this, values, read, reopen] {
		std::string error;
		// A failure is only logged here; when copy_ then has no view to give, the null pointer is
		// dealt with on the main loop below.
		if (reopen && !copy_.open(error))
			web_log(LOG_ERR, "%s", error.c_str());
		std::shared_ptr<camera_view> v = copy_.view(values);
		run_on(nullptr, [this, v, values, read] {
			if (!v) {
				/* The files could not be read again: the last view,
				 * with the service's state. */
				auto same = std::make_shared<camera_view>(*view_);
				// Only this flag is new, the other live values stay as last published. It is set
				// on a copy because renders in the pool may still be using the old view.
				same->live.reachable = values.reachable;
				publish(same, read);
				return;
			}
			publish(v, read);
		});
	});
}

// Makes a view the current one and tells everyone waiting for it: the event streams, the ready
// callback once, and the changes whose read has come in. start() used generation 1, so the first
// view published here is 2.
void web_app::publish(std::shared_ptr<camera_view> view, uint64_t read)
{
	view->generation = ++generation_;
	view_ = view;
	const std::string json = current_json();
	// Sent only when the state differs from the last one published. If the first read finds the
	// service away, reachable_ is false already and no "service" event goes out.
	if (view->live.reachable != reachable_) {
		reachable_ = view->live.reachable;
		lct::json_writer j;
		j.begin_object().key("reachable").value(reachable_).end_object();
		std::string text = j.text();
		text.pop_back();
		events_.send("service", text);
		web_log(LOG_INFO, "lens-correctiond is %s", reachable_ ? "reachable" : "away");
	}
	events_.send("parameters", json);
	if (ready_) {
		/* The first read is in: the page shows the service's state. */
		auto ready = std::move(ready_);
		// A moved-from std::function may still hold something, so it is emptied explicitly, and
		// before the call, so that ready runs only once.
		ready_ = nullptr;
		ready();
	}
	for (auto it = after_read_.begin(); it != after_read_.end();) {
		// Not an equality test, since a number may be skipped. With read 5 running, refresh()
		// returns 6 for a change; once 5 is done the link refreshes again and that read is number
		// 7. Read 5 leaves the reply waiting, and read 7 answers it.
		if (it->first <= read) {
			it->second->json(SOUP_STATUS_OK, json);
			it = after_read_.erase(it);
		} else {
			++it;
		}
	}
}

void web_app::get_parameters(SoupServerMessage *msg)
{
	reply_json(msg, SOUP_STATUS_OK, current_json());
}

void web_app::post_parameters(SoupServerMessage *msg)
{
	const std::string body = body_text(msg);
	change_request change;
	unsigned status = 0;
	std::string reason;
	if (!parse_change(body.data(), body.size(), change, status, reason)) {
		reply_error(msg, status, reason + "; nothing changed", current_json());
		return;
	}
	queue_change(std::make_shared<pending_reply>(msg), change);
}

// Shared by posted changes and calibration results, so both keep to one change in flight. With A
// in flight and B waiting, a new C makes B's request end with 409 and takes its place.
void web_app::queue_change(pending_ptr reply, change_request change)
{
	if (!change_in_flight_) {
		send_change(reply, change);
		return;
	}
	if (next_change_)
		next_change_->reply->error(SOUP_STATUS_CONFLICT,
					   "a later change came before this one could be sent; "
					   "nothing of it changed",
					   current_json());
	next_change_ = waiting_change{reply, change};
}

void web_app::send_change(pending_ptr reply, change_request change)
{
	change_in_flight_ = true;
	// The call is built when it is sent, not when it was queued, so a change that has waited uses
	// the manual values of the view current by then.
	const lct::service_request request = change_call(change, view_->live.manual);
	lct::service_call_async(
		nullptr, request, nullptr,
		[this, reply](lct::service_answer answer) { change_answered(reply, answer); });
}

void web_app::change_answered(pending_ptr reply, const lct::service_answer &answer)
{
	change_in_flight_ = false;
	// The request is not answered yet: its reply waits in after_read_ until publish() gets this
	// read or a later one. The read's result comes back through the main loop, so it cannot arrive
	// before the entry is added.
	if (answer.outcome == lct::service_outcome::replied) {
		/* The answer is the parameter set as it is after the change. */
		after_read_.emplace_back(link_.refresh(), reply);
	} else {
		reply->error(refusal_status(answer),
			     "lens-correctiond refused the change: " + lct::service_reason(answer) +
				     "; nothing changed",
			     current_json());
	}
	// The waiting change is sent whether the one before it was made or refused. It is taken out
	// first, which leaves the slot free for the next change to wait in.
	if (next_change_) {
		waiting_change next = std::move(*next_change_);
		next_change_.reset();
		send_change(next.reply, next.change);
	}
}

void web_app::apply_calibration(SoupServerMessage *msg)
{
	change_request change;
	// Fills the numbers and values of the change; without a fitted result nothing is queued and
	// the answer is 409.
	if (!calibration_->fitted(change.numbers, change.values)) {
		reply_error(msg, SOUP_STATUS_CONFLICT,
			    "no calibration result to apply (POST /api/calibrate first)",
			    current_json());
		return;
	}
	queue_change(std::make_shared<pending_reply>(msg), change);
}

// A new stream starts with the same two events publish() sends, in the same order, so a page knows
// the current state without waiting for a change.
void web_app::get_events(SoupServerMessage *msg)
{
	lct::json_writer j;
	j.begin_object().key("reachable").value(reachable_).end_object();
	std::string service = j.text();
	service.pop_back();
	events_.open(msg, event_streams::event_text("service", service) +
				  event_streams::event_text("parameters", current_json()));
}

void web_app::get_preview(SoupServerMessage *msg, GHashTable *query)
{
	preview_request r;
	std::string reason;
	if (!parse_preview_request(query_value(query, "width"), query_value(query, "height"),
				   query_value(query, "view"), query_value(query, "source"), r,
				   reason)) {
		reply_error(msg, SOUP_STATUS_BAD_REQUEST, reason);
		return;
	}
	// Only the photo can be missing, as start() does not succeed without a chart.
	std::shared_ptr<const lct::image> source = r.photo ? photo_ : chart_;
	if (!source) {
		reply_error(msg, SOUP_STATUS_NOT_FOUND, "no photo has been put (PUT /api/photo)");
		return;
	}
	const char *client = soup_server_message_get_remote_host(msg);
	// The job holds its own references to the view and the picture and does not capture this, so
	// publish(), put_photo() and delete_photo() can replace the members while it renders.
	std::shared_ptr<const camera_view> view = view_;
	const unsigned threads = render_threads_;
	renders_.submit(msg, client ? client : "", [view, source, r, threads] {
		render_answer a{SOUP_STATUS_OK, "image/png", {}};
		std::string error;
		if (!render_preview(*view, *source, r, threads, a.body, error)) {
			const std::string json = error_json(error);
			a = {SOUP_STATUS_INTERNAL_SERVER_ERROR, "application/json",
			     std::vector<uint8_t>(json.begin(), json.end())};
		}
		return a;
	});
}

void web_app::put_photo(SoupServerMessage *msg)
{
	if (photo_busy_) {
		reply_error(msg, SOUP_STATUS_CONFLICT, "a photo is being read; put it again after");
		return;
	}
	g_autoptr(GBytes) body =
		soup_message_body_flatten(soup_server_message_get_request_body(msg));
	// Stays set until the job's done function runs on the main loop, so one photo is read at a
	// time and a second PUT meanwhile gets 409.
	photo_busy_ = true;
	auto reply = std::make_shared<pending_reply>(msg);
	struct photo_job {
		GBytes *body;
		uint32_t width;
		uint32_t height;
		std::function<void(bool, std::shared_ptr<lct::image>, uint32_t, uint32_t,
				   std::string)>
			done;
	};
	// The job needs its own reference to the body, since the one above is dropped on return; the
	// thread releases it after reading the photo.
	auto *job = new photo_job{g_bytes_ref(body), options_.width, options_.height,
				  [this, reply](bool ok, std::shared_ptr<lct::image> photo,
						uint32_t w, uint32_t h, std::string reason) {
					  photo_busy_ = false;
					  // On failure photo_ is left alone, so an earlier photo stays in use.
					  if (!ok) {
						  reply->error(SOUP_STATUS_UNPROCESSABLE_ENTITY,
							       reason);
						  return;
					  }
					  photo_ = photo;
					  lct::json_writer j;
					  j.begin_object().key("source").value("photo");
					  j.key("width").value(w).key("height").value(h);
					  j.end_object();
					  std::string text = j.text();
					  text.pop_back();
					  events_.send("photo", text);
					  reply->json(SOUP_STATUS_OK, text);
				  }};
	g_autoptr(GTask) task = g_task_new(nullptr, nullptr, nullptr, nullptr);
	g_task_set_task_data(task, job, nullptr);
	g_task_run_in_thread(task, [](GTask *, gpointer, gpointer data, GCancellable *) {
		auto *j = static_cast<photo_job *>(data);
		gsize size = 0;
		const auto *bytes = static_cast<const uint8_t *>(g_bytes_get_data(j->body, &size));
		auto photo = std::make_shared<lct::image>();
		uint32_t w = 0;
		uint32_t h = 0;
		std::string reason;
		const bool ok =
			camera_photo(bytes, size, j->width, j->height, *photo, w, h, reason);
		g_bytes_unref(j->body);
		// done changes photo_ and photo_busy_ and sends events, so it must run on the main loop.
		// The job is deleted there after it, which is why the task was given no function to free
		// it.
		run_on(nullptr, [j, ok, photo, w, h, reason] {
			j->done(ok, photo, w, h, reason);
			delete j;
		});
	});
}

void web_app::delete_photo(SoupServerMessage *msg)
{
	photo_.reset();
	events_.send("photo", "{\"source\":\"chart\"}");
	reply_json(msg, SOUP_STATUS_OK, "{\"source\":\"chart\"}");
}

void web_app::get_table(SoupServerMessage *msg, GHashTable *query)
{
	const char *format = query_value(query, "format");
	// Without a format the table is sent as binary. The download name is set only in the two known
	// cases, so an error answer is not offered as a file.
	const std::string f = format ? format : "bin";
	SoupMessageHeaders *h = soup_server_message_get_response_headers(msg);
	if (f == "csv") {
		const std::string csv =
			lct::table_csv(view_->table, view_->cols, view_->rows, view_->hw_frac_bits);
		soup_message_headers_replace(h, "Content-Disposition",
					     "attachment; filename=\"lens-correction-table.csv\"");
		reply(msg, SOUP_STATUS_OK, "text/csv; charset=utf-8", csv.data(), csv.size());
	} else if (f == "bin") {
		soup_message_headers_replace(h, "Content-Disposition",
					     "attachment; filename=\"lens-correction-table.bin\"");
		reply(msg, SOUP_STATUS_OK, "application/octet-stream", view_->table.data(),
		      view_->table.size());
	} else {
		reply_error(msg, SOUP_STATUS_BAD_REQUEST, "format: csv or bin");
	}
}

} /* namespace lcw */
