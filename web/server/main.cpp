/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * lens-correction-web: the tuning page of the camera's lens correction and
 * the small HTTP server behind it. Changes go to lens-correctiond; the
 * server writes none of the camera's files.
 *
 * Exit status: 0 after SIGTERM or SIGINT; 1 when it cannot start (the
 * configuration, the address, the demo's services); 2 for a command line
 * it does not understand.
 */
#include <glib-unix.h>
#include <signal.h>
#include <stdio.h>

#include "demo.h"
#include "options.h"
#include "web_app.h"
#include "web_log.h"

using namespace lcw;

namespace {

gboolean quit(gpointer loop)
{
	g_main_loop_quit(static_cast<GMainLoop *>(loop));
	return G_SOURCE_CONTINUE;
}

} /* namespace */

int main(int argc, char **argv)
{
	web_options options;
	if (!parse_options(argc, argv, options))
		return 2;
	signal(SIGPIPE, SIG_IGN);
	web_log_open();

	demo_services demo;
	std::string error;
	if (!options.demo_root.empty()) {
		if (!demo.start(options.demo_root, options.width, options.height, error)) {
			web_log(LOG_ERR, "--demo: %s", error.c_str());
			return 1;
		}
		options.address = demo.bus_address();
	}
	/* Before any bus connection: the library's and the client's. */
	if (!options.address.empty())
		g_setenv("DBUS_SYSTEM_BUS_ADDRESS", options.address.c_str(), TRUE);

	g_autoptr(GMainLoop) loop = g_main_loop_new(nullptr, FALSE);
	const guint sigint = g_unix_signal_add(SIGINT, quit, loop);
	const guint sigterm = g_unix_signal_add(SIGTERM, quit, loop);
	int status = 0;
	{
		web_app app(options);
		/* The URL is said once the page would show the service as it is. */
		const bool started = app.start(error, [&] {
			printf("%s\n", app.url().c_str());
			if (!options.demo_root.empty())
				printf("%s\n", demo.bus_address().c_str());
			fflush(stdout);
			web_log(LOG_INFO, "serving %s", app.url().c_str());
		});
		if (started) {
			g_main_loop_run(loop);
		} else {
			web_log(LOG_ERR, "%s", error.c_str());
			status = 1;
		}
	}
	g_source_remove(sigint);
	g_source_remove(sigterm);
	demo.stop();
	return status;
}
