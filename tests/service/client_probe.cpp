/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * lc-client-probe: a client process of the lens-correction service for the
 * tests, on the public library only. Runs its commands in order and prints
 * one line each:
 *   get                        "get RC MODE [V...] A B"
 *   mode N                     "mode RC"
 *   coefficient NUMBER VALUE   "coefficient RC"
 *   series NUMBER N            N calls setting the coefficient to 0.25 and
 *                              -0.25 in turn: "series FAILURES"
 *   raw METHOD                 a call without arguments: "raw METHOD ok" or
 *                              "raw METHOD ERROR-NAME"
 *   why METHOD                 the same, with the error's message:
 *                              "why METHOD ERROR-NAME: MESSAGE"
 *   own                        asks for the service's name: "own ok" or
 *                              "own ERROR-NAME"
 */
#include <gio/gio.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lens_correction.h"

namespace {

void get(lc_client *client)
{
	uint32_t mode = 0;
	uint32_t count = 0;
	double *values = nullptr;
	int32_t a = 0;
	int32_t b = 0;
	const int rc =
		lens_correction_client_get_parameters(client, &mode, &count, &values, &a, &b);
	printf("get %d %u", rc, mode);
	for (uint32_t i = 0; rc == 0 && i < count; i++)
		printf(" %.17g", values[i]);
	printf(" %d %d\n", a, b);
	g_free(values);
}

/* One call on the system bus: "ok" or the D-Bus error name, and with
 * `message` its message. */
void call_and_print(const char *what, const char *destination, const char *path,
		    const char *interface, const char *method, GVariant *args, bool message = false)
{
	g_autoptr(GError) error = nullptr;
	g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
	g_autoptr(GVariant) reply =
		bus ? g_dbus_connection_call_sync(bus, destination, path, interface, method, args,
						  nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
						  &error)
		    : nullptr;
	g_autofree char *name = error ? g_dbus_error_get_remote_error(error) : nullptr;
	if (message && error) {
		g_dbus_error_strip_remote_error(error);
		printf("%s %s: %s\n", what, name ? name : "failed", error->message);
		return;
	}
	printf("%s %s\n", what, reply ? "ok" : name ? name : "failed");
}

} /* namespace */

int main(int argc, char **argv)
{
	lc_client *client = lens_correction_client_set_init(1);
	if (!client) {
		printf("init failed\n");
		return 1;
	}
	for (int i = 1; i < argc; i++) {
		const char *cmd = argv[i];
		if (strcmp(cmd, "get") == 0) {
			get(client);
		} else if (strcmp(cmd, "mode") == 0 && i + 1 < argc) {
			printf("mode %d\n",
			       lens_correction_client_set_mode(client, atoi(argv[++i])));
		} else if (strcmp(cmd, "coefficient") == 0 && i + 2 < argc) {
			const uint32_t number =
				static_cast<uint32_t>(strtoul(argv[++i], nullptr, 10));
			const double value = g_ascii_strtod(argv[++i], nullptr);
			printf("coefficient %d\n",
			       lens_correction_client_set_coefficients(client, 1, &number, &value));
		} else if (strcmp(cmd, "series") == 0 && i + 2 < argc) {
			const uint32_t number =
				static_cast<uint32_t>(strtoul(argv[++i], nullptr, 10));
			const int n = atoi(argv[++i]);
			int failures = 0;
			for (int k = 0; k < n; k++) {
				const double value = k % 2 ? -0.25 : 0.25;
				if (lens_correction_client_set_coefficients(client, 1, &number,
									    &value))
					failures++;
			}
			printf("series %d\n", failures);
		} else if (strcmp(cmd, "raw") == 0 && i + 1 < argc) {
			const char *method = argv[++i];
			g_autofree char *what = g_strdup_printf("raw %s", method);
			call_and_print(what, "com.tovo.LensCorrection", "/com/tovo/LensCorrection",
				       "com.tovo.LensCorrection", method, nullptr);
		} else if (strcmp(cmd, "why") == 0 && i + 1 < argc) {
			const char *method = argv[++i];
			g_autofree char *what = g_strdup_printf("why %s", method);
			call_and_print(what, "com.tovo.LensCorrection", "/com/tovo/LensCorrection",
				       "com.tovo.LensCorrection", method, nullptr, true);
		} else if (strcmp(cmd, "own") == 0) {
			call_and_print("own", "org.freedesktop.DBus", "/org/freedesktop/DBus",
				       "org.freedesktop.DBus", "RequestName",
				       g_variant_new("(su)", "com.tovo.LensCorrection", 4u));
		} else {
			printf("unknown command %s\n", cmd);
			lens_correction_client_set_free(client);
			return 2;
		}
		fflush(stdout);
	}
	lens_correction_client_set_free(client);
	return 0;
}
