/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "client/parameter_set.h"

#include <string.h>

#include "client/service_names.h"

// Checks the type first, because g_variant_get and the array read depend on it, then compares the
// announced count with the array's real length: count 3 with 2 doubles returns count_mismatch
// before allocating. The values are copied, so they outlive the tuple.
lc_set_unpacked lc_parameter_set_unpack(GVariant *tuple, lc_parameter_set *set)
{
	if (!tuple || !g_variant_is_of_type(tuple, G_VARIANT_TYPE(lc_parameter_set_type)))
		return lc_set_unpacked::not_a_set;

	guint32 count = 0;
	g_autoptr(GVariant) array = nullptr;
	g_variant_get(tuple, "(uu@adii)", &set->status, &count, &array, &set->param_a,
		      &set->param_b);
	set->count = count;
	set->values = nullptr;

	gsize n_values = 0;
	const auto *data = static_cast<const double *>(
		g_variant_get_fixed_array(array, &n_values, sizeof(double)));
	if (n_values != count)
		return lc_set_unpacked::count_mismatch;
	if (n_values) {
		set->values = g_new(double, n_values);
		memcpy(set->values, data, n_values * sizeof(double));
	}
	return lc_set_unpacked::whole;
}
