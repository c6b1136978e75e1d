/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

/* The one reading of a parameter set, for the getters' replies and the
 * update signal alike. */

#include <glib.h>
#include <stdint.h>

/* The members of "(uuadii)", passed through as they come: status is the
 * mode, param_a and param_b the flags enabled and automatic in
 * GetParameters and the update signal, and the optical axis in
 * GetLensCorrection. */
struct lc_parameter_set {
	uint32_t status;
	uint32_t count;
	double *values; /* count doubles (g_free), null when count is 0 */
	int32_t param_a;
	int32_t param_b;
};

enum class lc_set_unpacked {
	not_a_set,	/* another type: nothing is written */
	count_mismatch, /* status, count and the integers are written, values stays null */
	whole,		/* every member is written */
};

/* Reads a "(uuadii)" tuple into *set. GDBus checks no reply or signal
 * type for the client, so a tuple of another type is expected input. */
lc_set_unpacked lc_parameter_set_unpack(GVariant *tuple, lc_parameter_set *set);
