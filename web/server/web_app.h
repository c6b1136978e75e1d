/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <stdint.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "camera_copy.h"
#include "change_request.h"
#include "event_streams.h"
#include "http_server.h"
#include "job_thread.h"
#include "options.h"
#include "render_queue.h"
#include "service_link.h"

namespace lcw {

class calibration_job;

/*
 * The server: the HTTP interface of lens-correction-web(8) on the main
 * loop, the library on a thread of its own, the service through its link,
 * pictures in a pool. Everything here runs on the main loop.
 */
class web_app {
public:
	explicit web_app(const web_options &options);
	~web_app();
	web_app(const web_app &) = delete;
	web_app &operator=(const web_app &) = delete;

	/* Reads the configuration (before the main loop runs), then listens;
	 * false with a message. ready is called once the service has first
	 * been read (or found away), from the main loop. */
	bool start(std::string &error, std::function<void()> ready);
	std::string url() const { return http_.url(); }

private:
	void add_routes();
	void on_live(const live_values &values, uint64_t read);
	void publish(std::shared_ptr<camera_view> view, uint64_t read);
	std::string current_json() const;

	void get_parameters(SoupServerMessage *msg);
	void post_parameters(SoupServerMessage *msg);
	void queue_change(pending_ptr reply, change_request change);
	void send_change(pending_ptr reply, change_request change);
	void change_answered(pending_ptr reply, const lct::service_answer &answer);
	void apply_calibration(SoupServerMessage *msg);
	void get_events(SoupServerMessage *msg);
	void get_preview(SoupServerMessage *msg, GHashTable *query);
	void put_photo(SoupServerMessage *msg);
	void delete_photo(SoupServerMessage *msg);
	void get_table(SoupServerMessage *msg, GHashTable *query);

	web_options options_;
	/* Used on library_ only; destroyed after it, whose queued jobs use it. */
	camera_copy copy_;
	job_thread library_;
	http_server http_;
	event_streams events_;
	render_queue renders_;
	service_link link_;
	unsigned render_threads_;

	std::shared_ptr<const camera_view> view_;
	uint64_t generation_ = 0;
	bool reachable_ = false;
	bool reopen_ = false; /* read the files anew: the service came back */
	std::shared_ptr<const lct::image> chart_;
	std::shared_ptr<const lct::image> photo_;
	bool photo_busy_ = false;

	/* One change is with the service at a time; the latest one asked for
	 * meanwhile waits, and replaces one that waited before it. */
	bool change_in_flight_ = false;
	struct waiting_change {
		pending_ptr reply;
		change_request change;
	};
	std::optional<waiting_change> next_change_;
	/* Answered changes whose new parameter set comes with a read. */
	std::vector<std::pair<uint64_t, pending_ptr>> after_read_;

	std::unique_ptr<calibration_job> calibration_;
	std::function<void()> ready_;
};

} /* namespace lcw */
