/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* The public header as a C++ program includes it. */
#include "lens_correction.h"

#include <type_traits>

static_assert(std::is_standard_layout_v<lens_correction_coefficient_control_data>);
static_assert(std::is_same_v<decltype(&lens_correction_init), int (*)()>);

int main()
{
	lens_correction_coefficient_control_data d{};
	return d.read_only;
}
