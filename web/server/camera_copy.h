/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <stdint.h>

#include <memory>
#include <string>

#include "camera_view.h"
#include "common/private_root.h"

namespace lcw {

/* How the server is set up for the camera: the image size and the lens. */
struct camera_setup {
	std::string root; /* "" for the camera's own directories */
	uint32_t width = 1920;
	uint32_t height = 1080;
	double lens_fov_h = 90;
	double lens_fov_v = 60;
};

/*
 * The library's local family on a private copy of the camera's files:
 * what the service's interface does not carry (limits, defaults, read-only
 * flags, fraction bits, the optical axis) is read from it, as the tool's
 * read commands read it, and the service's live values are put into its
 * state so that the table, the field of view and the crop factor are the
 * library's own for them. Nothing reaches the camera's files.
 *
 * Every call runs on the server's library thread (job_thread), one at a
 * time: the library has one state and no lock.
 */
class camera_copy {
public:
	explicit camera_copy(camera_setup setup);
	~camera_copy();
	camera_copy(const camera_copy &) = delete;
	camera_copy &operator=(const camera_copy &) = delete;

	/* A new private copy of the files as they are now, read by the
	 * library; again after the service has come back, which may have
	 * provisioned or changed them. False with a one-line message. */
	bool open(std::string &error);
	bool is_open() const { return open_; }

	/* The view for the service's values, or with live.reachable false
	 * for the configuration's own. Null when the copy is not open. */
	std::shared_ptr<camera_view> view(const live_values &live);

private:
	void close();
	void apply(const live_values &live);
	camera_setup setup_;
	std::shared_ptr<lct::private_root> copy_;
	bool open_ = false;
	uint32_t count_ = 0;
};

} /* namespace lcw */
