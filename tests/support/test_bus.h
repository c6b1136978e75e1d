/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <sys/types.h>

#include <string>

namespace lc_test {

/*
 * A private dbus-daemon that stands in for the camera's system bus. The
 * constructor starts it and points DBUS_SYSTEM_BUS_ADDRESS at it, so that
 * G_BUS_TYPE_SYSTEM reaches it; the destructor stops it. stop() and start()
 * take the bus away and bring it back at the same address.
 *
 * extra_config is inserted into the daemon's <busconfig>, for instance an
 * <includedir> or a <policy> of a service under test. Without it every
 * connection may own any name and send and receive anything.
 */
class test_bus {
public:
	explicit test_bus(const std::string &extra_config = "", bool open_policy = true);
	~test_bus();
	test_bus(const test_bus &) = delete;
	test_bus &operator=(const test_bus &) = delete;

	void start();
	void stop();
	bool running() const { return pid_ > 0; }
	const std::string &address() const { return address_; }
	const std::string &directory() const { return dir_; }

private:
	std::string dir_;
	std::string config_;
	std::string address_;
	pid_t pid_ = -1;
};

} /* namespace lc_test */
