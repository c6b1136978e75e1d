/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

/* The service's D-Bus names and its interface, from the introspection XML
 * that is installed beside the daemon (compiled in, so the two cannot
 * differ). */

#include <gio/gio.h>

namespace lcd {

inline constexpr char service_name[] = "com.tovo.LensCorrection";
inline constexpr char service_path[] = "/com/tovo/LensCorrection";
inline constexpr char service_interface[] = "com.tovo.LensCorrection";
inline constexpr char updated_signal[] = "LensCorrectionUpdated";

extern const char interface_xml[];

/* The node of interface_xml; null (with *error set) when it does not parse. */
GDBusNodeInfo *interface_node_info(GError **error);

} /* namespace lcd */
