/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <gio/gio.h>
#include <stdint.h>

#include <functional>

#include "camera_view.h"
#include "lens_correction.h"

namespace lcw {

/*
 * The server's view of lens-correctiond: its values read through the
 * library's client family, each time it signals LensCorrectionUpdated
 * (through the library's update callbacks: the page follows every change
 * as every other process on the camera sees it, with the library's own
 * reconnection), when its name appears on the bus, and, while it is away,
 * every few seconds. The client family blocks, so every read runs in a
 * thread of GLib's pool; reads never overlap and a read asked for while
 * one runs is made once after it (the service bounds how many calls a
 * caller may have waiting).
 *
 * Lives on the main loop; `changed` is called there with each read's
 * values, and with reachable false when the service has gone away.
 */
class service_link {
public:
	/* read: the number refresh() gave for the read these values come
	 * from (or a later one). */
	using changed_handler = std::function<void(const live_values &values, uint64_t read)>;
	explicit service_link(changed_handler changed);
	~service_link();
	service_link(const service_link &) = delete;
	service_link &operator=(const service_link &) = delete;

	/* Subscribes and reads the first time. */
	void start();
	/* A new read of every value; returns the number of that read. */
	uint64_t refresh();
	bool reachable() const { return reachable_; }

private:
	static void on_update(void *self, uint32_t, uint32_t, const double *, int32_t, int32_t);
	static void on_appeared(GDBusConnection *, const char *, const char *, gpointer self);
	static void on_vanished(GDBusConnection *, const char *, gpointer self);
	void watch();
	void read_done(bool ok, const live_values &values, uint64_t number);
	void set_away();

	changed_handler changed_;
	lc_callback_node *updates_ = nullptr;
	guint watch_id_ = 0;
	guint retry_id_ = 0;
	bool reachable_ = false;
	bool reading_ = false;
	bool read_again_ = false;
	uint64_t asked_ = 0; /* reads asked for */
	/* The reading thread's handle, used by one read at a time. */
	lc_client *client_ = nullptr;
	bool stopping_ = false;
	int *alive_ = nullptr; /* shared with reads that finish after the end */
};

} /* namespace lcw */
