/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "core/state.h"
#include "geometry/geometry.h"

// Returns scale_cache to 1.0, which outdates corner terms kept from other values.
void reset_scale_cache(void)
{
	library_state.scale_cache = 1.0;
}
