/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "commands/service_bus.h"

#include <gio/gio.h>
#include <stdio.h>

#include "cli/tool_error.h"
#include "lens_correction_programs.h"

namespace lct {

namespace {

/* The bus daemon answers at once; a hung one is not waited on for long. */
constexpr int name_query_timeout_ms = 5000;

} /* namespace */

// Selects the bus, asks it whether the service's name is owned, and turns failed requests into
// errors that tell an absent service from one that refused or stayed silent. The choice of bus
// lives in the environment variable DBUS_SYSTEM_BUS_ADDRESS, which bus_description reads back for
// the messages. It has to be set before the first connection, because GLib shares one system bus
// connection in the process and a later change would not redirect it.
void apply_bus_address(const parsed_args &args)
{
	const std::string *address = args.value("address");
	if (!address)
		return;
	// This tests the form of the address only; whether a bus listens there shows when connecting.
	if (!g_dbus_is_address(address->c_str()))
		usage_error("--address: '" + *address + "' is not a D-Bus address");
	g_setenv("DBUS_SYSTEM_BUS_ADDRESS", address->c_str(), TRUE);
}

std::string bus_description()
{
	const char *address = g_getenv("DBUS_SYSTEM_BUS_ADDRESS");
	// An empty variable is described like an unset one.
	return address && *address ? std::string("the bus at ") + address : "the system bus";
}

// Asks the bus daemon and not the service, so the question does not start the service. detail may
// be null; it is filled only for no_bus and unknown, and left as it was otherwise.
service_presence find_service(std::string *detail)
{
	g_autoptr(GError) error = nullptr;
	g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
	if (!bus) {
		if (detail)
			*detail = error->message;
		return service_presence::no_bus;
	}
	g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
		bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
		"NameHasOwner", g_variant_new("(s)", lc_service_name), G_VARIANT_TYPE("(b)"),
		G_DBUS_CALL_FLAGS_NONE, name_query_timeout_ms, nullptr, &error);
	if (!reply) {
		if (detail)
			*detail = error->message;
		return service_presence::unknown;
	}
	gboolean owned = FALSE;
	// The format "b" stores a gboolean, which is an int; a C++ bool would be too small for it. The
	// reply type demanded in the call ensures that the tuple matches.
	g_variant_get(reply, "(b)", &owned);
	return owned ? service_presence::running : service_presence::absent;
}

void refuse_local_change_while_service_runs()
{
	std::string detail;
	switch (find_service(&detail)) {
	case service_presence::running:
		failure("lens-correctiond owns " + std::string(lc_service_name) + " on " +
			bus_description() +
			": it would write its own values back over a change of its files; use "
			"--service to make the change through it");
	case service_presence::unknown:
		/* The question had no answer: as without a bus, but said. */
		fprintf(stderr,
			"lens-correction-tool: cannot tell whether lens-correctiond runs on %s "
			"(%s); changing the files\n",
			bus_description().c_str(), detail.c_str());
		return;
	// Nobody is there to write old values back, so the files may be changed directly.
	case service_presence::no_bus:
	case service_presence::absent:
		return;
	}
}

service_client::service_client() : client_(lens_correction_client_set_init(1))
{
	// If this throws, the destructor does not run, so a null client is never passed to the free
	// function.
	if (!client_) {
		std::string detail;
		// Called only for its detail, the reason the bus gave; if that stays empty the parentheses
		// are left out.
		find_service(&detail);
		failure("cannot reach lens-correctiond: " + bus_description() +
			" cannot be reached" + (detail.empty() ? "" : " (" + detail + ")"));
	}
}

service_client::~service_client()
{
	lens_correction_client_set_free(client_);
}

namespace {

[[noreturn]] void service_absent(const std::string &what)
{
	failure(what + ": lens-correctiond does not run on " + bus_description() +
		" (nothing owns " + lc_service_name + ")");
}

} /* namespace */

// The failed call brings no reason along, so the bus is asked afterwards whether the service is
// there at all. Both paths throw.
void service_call_failed(const std::string &what)
{
	if (find_service() != service_presence::running)
		service_absent(what);
	failure("lens-correctiond refused " + what + " (the service's log says why)");
}

void change_through_service(const service_request &request, const std::string &what,
			    const std::string &reason_prefix)
{
	const service_answer a = service_call(nullptr, request);
	// Returns normally only when the service replied; every other outcome ends in an exception.
	if (a.outcome != service_outcome::replied)
		service_change_failed(a, what, reason_prefix);
}

void service_change_failed(const service_answer &a, const std::string &what,
			   const std::string &reason_prefix)
{
	switch (a.outcome) {
	case service_outcome::refused:
		// Tested before by_bus, so that a service that is not running is reported as absent and
		// not as a refusal by the bus.
		if (service_not_running(a))
			service_absent(what);
		if (a.by_bus)
			failure(bus_description() + " refused " + what + ": " + reason_prefix +
				service_reason(a));
		failure("lens-correctiond refused " + what + ": " + reason_prefix +
			service_reason(a));
	case service_outcome::replied:
	case service_outcome::no_answer:
	case service_outcome::cancelled:
		break;
	}
	/* No answer: the connection or the service is gone, or it hangs. */
	if (find_service() != service_presence::running)
		service_absent(what);
	failure("lens-correctiond did not answer " + what + ": " + service_reason(a));
}

} /* namespace lct */
