/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * Not built: what boundary.check_fails_on_internal_include shows the check
 * refusing, a program that reaches into the library by the library's own
 * include name and by a relative path.
 */
#include "core/state.h"
#include "lens_correction.h"
#include "lens_correction_programs.h"
#include "../../../src/geometry/fixed.h"

int main()
{
	return library_state.initialized;
}
