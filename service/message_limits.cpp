/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "message_limits.h"

#include <glib.h>
#include <string.h>

#include "lens_correction_programs.h"

namespace lcd {

namespace {

/* Every other message: introspection, properties, the bus daemon's and
 * the camera's services' replies carry a few names and numbers. */
constexpr size_t other_body = 64 * 1024;

constexpr size_t n = lc_max_coefficients;

struct method_body {
	const char *member;
	size_t bytes; /* in the D-Bus wire format */
};

/* Room for small wrong arguments, which GDBus refuses as InvalidArgs, as
 * it always has. */
constexpr size_t framing = 64;
/* u, the array's length, n doubles, i, i */
constexpr size_t set_parameters_body = 4 + 4 + 8 * n + 4 + 4 + framing;
/* the array's length, padding to 8, n entries of u, padding, d */
constexpr size_t set_coefficients_body = 4 + 4 + 16 * n + framing;

constexpr method_body method_bodies[] = {
	{"SetParameters", set_parameters_body},
	{"SetCoefficients", set_coefficients_body},
	{"SetEnabled", 4 + framing},
	{"SetAutomatic", 4 + framing},
	{"SetMode", 4 + framing},
	{"SetAlignment", 8 + framing},
	/* No arguments: a few bytes of wrong ones still get GDBus's own
	 * InvalidArgs, as they always have. */
	{"GetParameters", framing},
	{"GetLensCorrection", framing},
	{"GetAlignment", framing},
	{"GetAlignmentSupport", framing},
	{"ResetToDefaults", framing},
};

} /* namespace */

size_t largest_body(const char *interface, const char *member)
{
	if (g_strcmp0(interface, lc_service_interface) != 0 || !member)
		return other_body;
	for (const method_body &m : method_bodies) {
		if (strcmp(m.member, member) == 0)
			return m.bytes;
	}
	/* An unknown method is refused later, with a small body as any. */
	return other_body;
}

} /* namespace lcd */
