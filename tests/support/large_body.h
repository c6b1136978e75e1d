/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

/* The arguments of a SetCoefficients call that any local user could send
 * to the service to take its memory and time: for the fault tests and the
 * service benchmark. */

#include <glib.h>

#include <stddef.h>

namespace lc_test {

/* 1.9 million entries of (coefficient number, value): a body of 30 MB,
 * within the bus's own limit of 32 MiB. A new floating tuple. */
inline GVariant *huge_coefficients()
{
	constexpr size_t entries = 1900000;
	struct entry {
		guint32 number;
		guint32 padding;
		double value;
	};
	static_assert(sizeof(entry) == 16);
	auto *data = g_new0(entry, entries);
	for (size_t i = 0; i < entries; i++)
		data[i].number = static_cast<guint32>(i % 4 + 1);
	GVariant *array = g_variant_new_from_data(G_VARIANT_TYPE("a{ud}"), data,
						  entries * sizeof(entry), TRUE, g_free, data);
	return g_variant_new_tuple(&array, 1);
}

} /* namespace lc_test */
