/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <gio/gio.h>
#include <libsoup/soup.h>
#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/private_root.h"

namespace lcw {

/* The bounds of POST /api/calibrate: its whole body, and the photos. */
inline constexpr size_t max_calibration_bytes = 160 * 1024 * 1024;
inline constexpr size_t max_calibration_photos = 40;
/* How long a calibration may take before it is stopped. */
inline constexpr guint calibration_seconds = 600;

/*
 * The calibration of POST /api/calibrate: the chessboard photos of the
 * upload are written to a private directory, and lens-correction-tool
 * calibrate --dry-run --json --axis keep --report fits them there, on the
 * server's private copy of the configuration (so that the fit is the
 * tool's, the same as a calibrate of the same photos; the axis stays the
 * configured one, as the service has no method that changes it). It runs
 * as a process of its own, off the main loop, its memory its own; one at
 * a time. Its progress and its result go out as "calibration" events.
 */
class calibration_job {
public:
	using event_sink = std::function<void(const std::string &name, const std::string &data)>;
	calibration_job(std::string tool, event_sink events);
	~calibration_job();
	calibration_job(const calibration_job &) = delete;
	calibration_job &operator=(const calibration_job &) = delete;

	/* root: the configuration the fit starts from (the server's copy),
	 * kept until the tool has ended. */
	void start(SoupServerMessage *msg, std::shared_ptr<const lct::private_root> root);
	/* GET /api/calibrate: {"state": "none"|"running"|"done"|"failed", ...} */
	void status(SoupServerMessage *msg) const;
	/* GET /api/calibrate/report.png */
	void report(SoupServerMessage *msg) const;
	/* The fitted coefficients of the last result (numbers from 1); false
	 * when there is none. */
	bool fitted(std::vector<uint32_t> &numbers, std::vector<double> &values) const;

private:
	void finished(int status);
	void event(const char *state, const std::string &member, const std::string &json_value);
	static void read_line(GObject *source, GAsyncResult *result, gpointer self);
	static void read_output(GObject *source, GAsyncResult *result, gpointer self);
	static void waited(GObject *source, GAsyncResult *result, gpointer self);
	void maybe_done();

	std::string tool_;
	event_sink events_;
	std::string dir_; /* the photos and the report, while and after it runs */
	std::shared_ptr<const lct::private_root> root_; /* while it runs */
	std::string state_ = "none";
	std::string result_; /* the tool's JSON */
	std::string error_;
	std::string last_error_line_;
	/* The tool said it has no calibrate: built without OpenCV, as the
	 * armhf tool is. */
	bool no_calibrate_ = false;
	std::vector<uint8_t> report_;
	GSubprocess *process_ = nullptr;
	GCancellable *cancel_ = nullptr;
	GDataInputStream *err_ = nullptr;
	GOutputStream *out_ = nullptr;
	int pending_ = 0; /* of the three: output, errors, exit */
	int exit_status_ = -1;
	guint timeout_id_ = 0;
};

} /* namespace lcw */
