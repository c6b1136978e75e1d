/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * The calibration file with arbitrary contents, read as the optical axis
 * and as offsets to it. A read that succeeds stores the file's first three
 * native 32-bit integers; one that fails changes nothing; none reads past
 * the end of a short file.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "fuzz_root.h"
#include "fuzz_target.h"

#include "config/config.h"
#include "core/state.h"
#include "geometry/fixed.h"

namespace {

struct axis_fields {
	int32_t x, y, r, offset_x, offset_y, offset_r, offsets;
	bool operator==(const axis_fields &) const = default;
};

axis_fields axis_now(void)
{
	const lc_library_state &s = library_state;
	return {s.optical_axis_x,	 s.optical_axis_y,	  s.optical_axis_r,
		s.optical_axis_offset_x, s.optical_axis_offset_y, s.optical_axis_offset_r,
		s.cfe_values_are_offsets};
}

void fail(const char *what)
{
	fprintf(stderr, "fuzz_calibration: %s\n", what);
	abort();
}

} /* namespace */

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	const lc_test::temp_root &root = fuzz_root();
	root.write(lc_test::temp_root::calibration_file,
		   std::string(reinterpret_cast<const char *>(data), size));

	int32_t v[3] = {0, 0, 0};
	if (size >= sizeof v)
		memcpy(v, data, sizeof v);

	/* The fraction bits come from the input too, within the range the
	 * configuration allows. */
	library_state.math_frac_bits = size ? data[size - 1] % 31 : 16;
	for (int32_t offsets = 0; offsets <= 1; offsets++) {
		library_state.cfe_values_are_offsets = offsets;
		library_state.optical_axis_x = 11;
		library_state.optical_axis_y = 12;
		library_state.optical_axis_r = 13;
		library_state.optical_axis_offset_x = 21;
		library_state.optical_axis_offset_y = 22;
		library_state.optical_axis_offset_r = 23;
		const axis_fields before = axis_now();

		const int rc = read_optical_axis_cfe();
		axis_fields expected = before;
		if (rc == 0 && size >= sizeof v) {
			if (offsets) {
				expected.offset_x = v[0];
				expected.offset_y = v[1];
				expected.offset_r = v[2];
			} else {
				expected.x = int_to_fixed(v[0]);
				expected.y = int_to_fixed(v[1]);
				expected.r = int_to_fixed(v[2]);
			}
		} else if (rc == 0) {
			/* A short file may be taken (how is the reader's choice)
			 * but must not change the mode it is read in. */
			expected = axis_now();
			if (expected.offsets != offsets)
				fail("a short file changed what the values mean");
		} else if (rc != -1) {
			fail("result neither 0 nor -1");
		}
		if (!(axis_now() == expected))
			fail(rc == 0 ? "stored values differ from the file"
				     : "a failed read changed the state");
	}
	return 0;
}
