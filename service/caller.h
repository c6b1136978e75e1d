/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

/*
 * Who may change the correction: root, the members of the group
 * "lens-correction", and the user the service runs as (root on the camera),
 * checked by the service itself for every changing call. The bus policy says the same and stays the
 * first line of defence; this holds also on a bus whose policy lets everyone through.
 */

#include <gio/gio.h>
#include <stdint.h>

#include <string>

namespace lcd {

inline constexpr char change_group[] = "lens-correction";

struct caller_check {
	bool allowed = false;
	uint32_t uid = 0;
	std::string why_not; /* for the refusal and the log */
};

/* Asks the bus for the sender's user and decides. Blocks for one round
 * trip to the bus daemon. */
caller_check check_caller(GDBusConnection *connection, const char *sender);

} /* namespace lcd */
