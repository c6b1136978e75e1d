/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

/* The service's interface, from the introspection XML that is installed
 * beside the daemon (compiled in, so the two cannot differ). Its names are
 * the client's (client/service_names.h). */

#include <gio/gio.h>

#include "lens_correction_programs.h"

namespace lcd {

extern const char interface_xml[];

/* The node of interface_xml; null (with *error set) when it does not parse. */
GDBusNodeInfo *interface_node_info(GError **error);

} /* namespace lcd */
