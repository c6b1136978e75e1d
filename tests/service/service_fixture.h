/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

/*
 * lens-correctiond as the tests run it: a real process on a private bus
 * that carries the shipped bus policy (the tests run as root), on a
 * temporary camera root holding the sample configuration, with a stand-in
 * of the camera's image-control service so that alignment is supported.
 * The test talks to it through the library's client functions and through
 * a raw connection of its own.
 */

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "client/service_names.h"
#include "daemon_process.h"
#include "main_context.h"
#include "sample_config.h"
#include "temp_root.h"
#include "test_bus.h"
#include "test_service.h"

namespace lc_service_test {

/* The camera's system-bus policy (that of a stock system bus: no method
 * calls and no names unless a policy file allows them), the service's
 * shipped policy file, and the stand-ins of the camera's other services. */
std::string system_bus_policy();

using lc_test::iterate_default_for;
using lc_test::iterate_default_until;

/* A "(uuadii)" set, or members 2 to 5 of one. */
struct parameter_set {
	uint32_t mode = 0;
	std::vector<double> values;
	int32_t a = 0;
	int32_t b = 0;
	bool operator==(const parameter_set &) const = default;
};
std::ostream &operator<<(std::ostream &out, const parameter_set &set);
parameter_set parameter_set_of(GVariant *tuple);

/* The sample configuration's manual coefficients (c1 read-only), which are
 * also their defaults. */
inline const std::vector<double> sample_coefficients{1.0, 0.0, -0.25, 0.125};

/* Every LensCorrectionUpdated from the service on a connection, in order. */
class signal_recorder {
public:
	explicit signal_recorder(GDBusConnection *connection);
	~signal_recorder();
	signal_recorder(const signal_recorder &) = delete;
	signal_recorder &operator=(const signal_recorder &) = delete;

	std::vector<parameter_set> sets();
	size_t size();
	void clear();

private:
	static void on_signal(GDBusConnection *, const char *, const char *, const char *,
			      const char *, GVariant *params, gpointer self);

	GDBusConnection *connection_;
	guint id_;
	std::mutex mutex_;
	std::vector<parameter_set> sets_;
};

/* What the library's update callbacks received, in order. */
struct update_log {
	std::mutex mutex;
	std::vector<parameter_set> sets;

	size_t size();
	std::vector<parameter_set> all();
	void clear();
};
/* An update callback that appends to the update_log given as user data. */
void record_update(void *log, uint32_t mode, uint32_t count, const double *values, int32_t a,
		   int32_t b);

/* What a test starts the service with. */
struct service_setup {
	std::string config = lc_test::sample_config;
	bool image_control = true; /* a camera block that supports alignment */
};

/* A bus whose policy lets everyone own any name and call anything: what
 * the service's own check of its callers must hold against. */
inline constexpr bool permissive_bus = true;

/* How long a raw call waits for its answer unless a test says otherwise. */
inline constexpr int call_timeout_ms = 10000;

class service_test : public testing::Test {
protected:
	/* On a bus with the camera's policy, or a permissive one. */
	explicit service_test(bool permissive = false);
	~service_test() override;
	void SetUp() override;
	void TearDown() override;

	/* Writes the configuration and starts the daemon, waiting until it
	 * answers. SetUp does this with the default setup. */
	void start_service(const service_setup &setup = {});
	/* Starts the daemon again on what is on disk, the same options. */
	void restart_daemon();
	/* Starts the daemon and waits until it answers or ends. */
	bool start_daemon(const std::vector<std::string> &args);
	std::vector<std::string> daemon_args() const;
	/* Stops it with sig; the test fails unless it ends with 0. */
	void stop_daemon(int sig = SIGTERM);

	/* A method call on the raw connection; null with *error on failure. */
	GVariant *raw_call(const char *method, GVariant *args, GError **error,
			   const char *interface = lc_service_interface,
			   const char *path = lc_service_path, int timeout_ms = call_timeout_ms);
	parameter_set raw_get(const char *method = "GetParameters",
			      int timeout_ms = call_timeout_ms);
	double raw_get_alignment();
	/* A new raw connection, after the bus has been stopped and started. */
	void reconnect_raw();
	/* The unique name that owns the service's name, "" for none. */
	std::string service_owner();

	std::string config_file() const { return root.read(lc_test::temp_root::config_file); }

	lc_test::test_bus bus;
	lc_test::temp_root root;
	std::unique_ptr<lc_test::test_service> image_control;
	GDBusConnection *shared = nullptr; /* the process's system-bus connection */
	GDBusConnection *raw = nullptr;
	std::unique_ptr<signal_recorder> signals;
	daemon_process daemon;
	bool start_in_setup = true;
};

} /* namespace lc_service_test */
