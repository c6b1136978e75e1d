/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "demo.h"

#include <signal.h>

#include "common/private_root.h"
#include "lens_correction_programs.h"
#include "program_paths.h"

namespace lcw {

namespace {

/* How long the daemon may take to serve. */
constexpr gint64 start_timeout_us = 20 * G_USEC_PER_SEC;

// Takes the pointer by reference and leaves it null, so stopping twice, or stopping what never
// started, does nothing.
void stop_process(GSubprocess *&p)
{
	if (!p)
		return;
	// The identifier is null once GLib has reaped the child, so only a child not yet reaped is
	// signalled and waited for.
	if (g_subprocess_get_identifier(p)) {
		g_subprocess_send_signal(p, SIGTERM);
		if (!g_subprocess_wait(p, nullptr, nullptr))
			g_subprocess_force_exit(p);
	}
	g_clear_object(&p);
}

} /* namespace */

demo_services::~demo_services()
{
	stop();
}

// A failure returns at once and leaves what was already started in the members; stop() or the
// destructor ends it.
bool demo_services::start(const std::string &root, uint32_t width, uint32_t height,
			  std::string &error)
{
	g_autoptr(GError) e = nullptr;
	g_autofree char *dir = g_dir_make_tmp("lens-correction-web-demo-XXXXXX", &e);
	if (!dir) {
		error = std::string("cannot make the demo's directory: ") + e->message;
		return false;
	}
	dir_ = dir;
	const std::string listen = "unix:path=" + dir_ + "/bus";
	bus_ = g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE, &e, "dbus-daemon", "--session",
				"--nofork", "--nopidfile", ("--address=" + listen).c_str(),
				"--print-address=1", nullptr);
	if (!bus_) {
		error = std::string("cannot start dbus-daemon: ") + e->message;
		return false;
	}
	g_autoptr(GDataInputStream) out =
		g_data_input_stream_new(g_subprocess_get_stdout_pipe(bus_));
	// Blocks until the bus prints its address, so the daemon is not started before there is a bus
	// to connect to.
	g_autofree char *line = g_data_input_stream_read_line(out, nullptr, nullptr, &e);
	// At end of file the line is null with no GError set, so this message does not read e.
	if (!line || !*line) {
		error = "dbus-daemon did not start";
		return false;
	}
	address_ = line;

	const std::string daemon = daemon_program();
	const std::string w = std::to_string(width);
	const std::string h = std::to_string(height);
	daemon_ = g_subprocess_new(G_SUBPROCESS_FLAGS_NONE, &e, daemon.c_str(), "--address",
				   address_.c_str(), "--root", root.c_str(), "--width", w.c_str(),
				   "--height", h.c_str(), nullptr);
	if (!daemon_) {
		error = "cannot start " + daemon + ": " + e->message;
		return false;
	}
	// The message bus flag makes GLib send the Hello that a bus expects before any other call.
	g_autoptr(GDBusConnection) bus = g_dbus_connection_new_for_address_sync(
		address_.c_str(),
		static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
						  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
		nullptr, nullptr, &e);
	if (!bus) {
		error = std::string("cannot reach the demo's bus: ") + e->message;
		return false;
	}
	const gint64 deadline = g_get_monotonic_time() + start_timeout_us;
	for (;;) {
		// The call's error is dropped: a failed query counts as "not yet" and the loop goes on.
		// One call may take 5000 ms, so the wait can overrun the deadline by about that much.
		g_autoptr(GVariant) owned = g_dbus_connection_call_sync(
			bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
			"org.freedesktop.DBus", "NameHasOwner",
			g_variant_new("(s)", lc_service_name), G_VARIANT_TYPE("(b)"),
			G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
		gboolean yes = FALSE;
		if (owned)
			g_variant_get(owned, "(b)", &yes);
		if (yes)
			return true;
		/* GLib reaps the child on its own worker thread. */
		if (!g_subprocess_get_identifier(daemon_)) {
			error = daemon + " ended before it served (its messages say why)";
			return false;
		}
		if (g_get_monotonic_time() > deadline) {
			error = daemon + " did not serve within 20 s";
			return false;
		}
		// 20000 us is 20 ms, at most about 50 queries a second.
		g_usleep(20000);
	}
}

void demo_services::stop()
{
	// The daemon goes first, while its bus still runs; the directory goes last, as it holds the
	// bus's socket.
	stop_process(daemon_);
	stop_process(bus_);
	lct::remove_tree(dir_);
	dir_.clear();
}

} /* namespace lcw */
