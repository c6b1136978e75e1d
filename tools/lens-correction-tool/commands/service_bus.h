/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

/*
 * The bus on which lens-correctiond is looked for: the system bus, or the
 * one of --address, which stands in for it (GLib takes the system bus from
 * DBUS_SYSTEM_BUS_ADDRESS, so --address sets that before the first
 * connection, for the service client and the library's own queries alike).
 */

#include <string>

#include "cli/args.h"
#include "common/service_call.h"
#include "lens_correction.h"

namespace lct {

inline constexpr option_spec service_option{"service", 0, false};
inline constexpr option_spec address_option{"address", 0, true};

/* --address ADDR, checked and made the system bus. Call before anything
 * connects to a bus. */
void apply_bus_address(const parsed_args &args);

/* "the system bus" or "the bus at ADDR", for messages. */
std::string bus_description();

enum class service_presence {
	no_bus,	 /* no bus is reachable */
	unknown, /* the bus does not answer the question */
	absent,	 /* nobody owns the service's name */
	running,
};
/* Whether the service's name is owned on the bus; *detail says why not
 * known. */
service_presence find_service(std::string *detail = nullptr);

/*
 * A local change is refused while the service runs: it keeps the settings
 * in memory and saves them whole with its next change, so a change made on
 * its file under it would be lost. Without a reachable bus nothing is
 * checked.
 */
void refuse_local_change_while_service_runs();

/* A client handle of the library's client family, freed at the end of the
 * scope. Throws a failure when the bus cannot be reached. */
class service_client {
public:
	service_client();
	~service_client();
	service_client(const service_client &) = delete;
	service_client &operator=(const service_client &) = delete;
	lc_client *get() const { return client_; }

private:
	lc_client *client_;
};

/* The failure of a read through the client family: says when nothing
 * owns the service's name, otherwise that it refused (the client family
 * gives no reason; the service's log has it). */
[[noreturn]] void service_call_failed(const std::string &what);

/*
 * A change through the service (common/service_call.h), made so that its
 * refusal can be told. Returns when the service took it; throws a failure
 * otherwise, with the service's own reason, or the bus's, or why no answer
 * came. what names the call in the message ("SetMode 2"); a refusal's
 * reason follows reason_prefix ("nothing changed: ").
 */
void change_through_service(const service_request &request, const std::string &what,
			    const std::string &reason_prefix = "");
/* The failure of such a call, from its answer (not a reply). */
[[noreturn]] void service_change_failed(const service_answer &answer, const std::string &what,
					const std::string &reason_prefix = "");

} /* namespace lct */
