/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* A value as the library holds it. */
#include "programs/lens_correction_programs.h"

#include "core/convert.h"

double lc_held_value(double x)
{
	return fixed_to_double(double_to_fixed(x));
}
