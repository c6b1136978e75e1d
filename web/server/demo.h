/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <gio/gio.h>
#include <stdint.h>

#include <string>

namespace lcw {

/*
 * --demo ROOT: a private dbus-daemon of the session kind (any connection
 * may own any name and call anything) and lens-correctiond on ROOT on it,
 * for trying the page on a copy of a camera's files. The daemon lets
 * through the user it runs as, who is the user of the demo, so the demo
 * works for one who is not root; nothing outside ROOT is written but the
 * bus's socket, in a temporary directory of the demo's own.
 */
class demo_services {
public:
	demo_services() = default;
	~demo_services();
	demo_services(const demo_services &) = delete;
	demo_services &operator=(const demo_services &) = delete;

	/* Starts both and waits until the daemon serves (before the main
	 * loop); false with a message. */
	bool start(const std::string &root, uint32_t width, uint32_t height, std::string &error);
	const std::string &bus_address() const { return address_; }
	/* Stops the daemon (SIGTERM, which saves nothing more and ends it with
	 * 0), then the bus. */
	void stop();

private:
	std::string dir_;
	std::string address_;
	GSubprocess *bus_ = nullptr;
	GSubprocess *daemon_ = nullptr;
};

} /* namespace lcw */
