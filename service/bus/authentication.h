/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

/*
 * The relay authenticates the connection itself, by the process's
 * credentials, which the bus daemon takes from the socket (EXTERNAL, as
 * on every system bus). GDBus then starts on the authenticated stream,
 * and file descriptors are never passed: the service takes none.
 */

#include <glib.h>

#include "socket_io.h"

namespace lcd {

/* Runs the authentication on the bus socket up to BEGIN. False, with the
 * reason in `error`, when the bus refuses or goes away. */
bool authenticate(byte_source &bus, GError **error);

} /* namespace lcd */
