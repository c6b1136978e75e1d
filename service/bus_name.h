/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

/* The service's well-known name: owned before anything else is done, so
 * that a second instance gives up before it touches the camera's files. */

#include <gio/gio.h>

namespace lcd {

/* Asks the bus for the name, not queueing behind another owner. False,
 * logged with the reason (another instance holds it, or the bus policy
 * refuses it), when the name cannot be had. */
bool own_service_name(GDBusConnection *connection);

/* Calls lost() once the bus takes the name away; 0 when it cannot watch. */
guint watch_service_name_lost(GDBusConnection *connection, void (*lost)(gpointer), gpointer data);

} /* namespace lcd */
