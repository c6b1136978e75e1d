/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

/*
 * Every method the service answers, one row each, in the manner of an
 * sd-bus vtable: the methods of "com.tovo.LensCorrection" with their
 * handlers, and those of the standard interfaces that GDBus answers itself
 * for the object. The dispatch, the caller check and the relay's bounds on
 * what a call may carry all come from these rows; a test holds them
 * against the interface XML and the bus policy.
 */

#include <glib.h>
#include <stddef.h>

#include <span>

#include "outcome.h"

namespace lcd {

struct method_row {
	const char *interface;
	const char *member;
	const char *in_signature; /* of the arguments, without the tuple's parentheses */
	/* Changes the correction (and saves it): for root and the group
	 * lens-correction only. */
	bool changes;
	/* The largest body its arguments can be, in bytes on the wire. */
	size_t largest_body;
	/* Runs the method on its argument tuple (the empty tuple for a method
	 * without arguments); null for a method that GDBus answers. */
	outcome (*handler)(GVariant *params);
};

std::span<const method_row> method_table();

/* The row of `member` of `interface`; null for a method the service does
 * not have. */
const method_row *find_method(const char *interface, const char *member);

/* The largest body, in bytes on the wire, of a message to the service
 * that is not a call: the bus daemon's replies and signals. */
inline constexpr size_t other_message_body = 64 * 1024;

/* Runs the method of row `m` with its argument tuple. Refuses arguments of
 * another type. A change says in the outcome what it changed. */
outcome call_method(const method_row &m, GVariant *params);

} /* namespace lcd */
