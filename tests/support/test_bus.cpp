/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "test_bus.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "temp_root.h"

namespace lc_test {

// Runs a private dbus-daemon out of a temporary directory that holds its socket and its
// configuration. The constructor fixes the address, writes the configuration, exports the address
// and then calls start(), which returns only after the daemon has reported that it listens. pid_
// is the state that start() and stop() share: a positive value means a running child, so a
// repeated start() or stop() does nothing.
test_bus::test_bus(const std::string &extra_config, bool open_policy)
{
	g_autofree char *dir = g_dir_make_tmp("lc-bus-XXXXXX", nullptr);
	if (!dir)
		throw std::runtime_error("cannot create a directory for the test bus");
	dir_ = dir;
	address_ = "unix:path=" + dir_ + "/system_bus_socket";
	config_ = dir_ + "/bus.conf";

	std::string policy;
	if (open_policy)
		policy = "  <policy context=\"default\">\n"
			 "    <allow user=\"*\"/>\n"
			 "    <allow own=\"*\"/>\n"
			 "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
			 "    <allow eavesdrop=\"true\"/>\n"
			 "  </policy>\n";
	const std::string conf =
		"<!DOCTYPE busconfig PUBLIC "
		"\"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
		" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
		"<busconfig>\n"
		"  <type>system</type>\n"
		"  <listen>" +
		address_ +
		"</listen>\n"
		"  <auth>EXTERNAL</auth>\n" +
		policy + extra_config + "</busconfig>\n";
	if (!g_file_set_contents(config_.c_str(), conf.c_str(), -1, nullptr))
		throw std::runtime_error("cannot write the test bus configuration");

	// The last argument replaces a value inherited from the environment, which could lead to the
	// host's bus.
	setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
	start();
}

test_bus::~test_bus()
{
	// The daemon goes first, because its socket and configuration lie in the directory removed
	// next.
	stop();
	remove_tree(dir_);
}

void test_bus::start()
{
	if (pid_ > 0)
		return;
	g_unlink((dir_ + "/system_bus_socket").c_str());

	const std::string config_arg = "--config-file=" + config_;
	// --nofork keeps the daemon in the spawned process, so that pid_ is the one to signal and
	// reap.
	const char *argv[] = {
		"dbus-daemon", config_arg.c_str(),  "--nofork",
		"--nopidfile", "--print-address=1", nullptr,
	};
	GPid pid = 0;
	int out_fd = -1;
	g_autoptr(GError) error = nullptr;
	/* The daemon ends with the test process, also when that dies without
	 * running destructors (an abort, a sanitizer report): a daemon left
	 * behind would hold the test's output open and stall the test run. */
	GSpawnChildSetupFunc end_with_parent = [](gpointer) { prctl(PR_SET_PDEATHSIG, SIGTERM); };
	// Without DO_NOT_REAP_CHILD, GLib would detach the child and waitpid() in stop() could not
	// wait for it.
	if (!g_spawn_async_with_pipes(
		    nullptr, const_cast<char **>(argv), nullptr,
		    static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
		    end_with_parent, nullptr, &pid, nullptr, &out_fd, nullptr, &error))
		throw std::runtime_error(std::string("cannot start dbus-daemon: ") +
					 error->message);
	pid_ = pid;

	/* The daemon prints its address once it listens. */
	std::string line;
	char c;
	// Blocks until the line is complete; a daemon that exits early closes the pipe, which leaves
	// the line empty.
	while (read(out_fd, &c, 1) == 1 && c != '\n')
		line += c;
	close(out_fd);
	if (line.empty()) {
		// pid_ is already set, so this reaps the child; a constructor that throws gets no
		// destructor call.
		stop();
		throw std::runtime_error("dbus-daemon did not start");
	}
}

void test_bus::stop()
{
	if (pid_ <= 0)
		return;
	kill(pid_, SIGTERM);
	int status = 0;
	waitpid(pid_, &status, 0);
	pid_ = -1;
}

} /* namespace lc_test */
