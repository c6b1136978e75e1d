/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * Maps every grid point of the table of the benchmark camera through the
 * exported single-point function once and exits, so that an instruction
 * count of that function covers exactly those calls:
 *   lc-points-once WIDTH HEIGHT MODE [MATH_FRAC_BITS]
 * 3840 x 2160 has 121 x 69 = 8349 grid points.
 */
#include <stdio.h>
#include <stdlib.h>

#include "bench_camera.h"
#include "lens_correction.h"

int main(int argc, char **argv)
{
	if (argc != 4 && argc != 5) {
		fprintf(stderr, "usage: %s WIDTH HEIGHT MODE [MATH_FRAC_BITS]\n", argv[0]);
		return 2;
	}
	const auto width = static_cast<uint32_t>(strtoul(argv[1], nullptr, 10));
	const auto height = static_cast<uint32_t>(strtoul(argv[2], nullptr, 10));
	const auto mode = static_cast<int32_t>(strtol(argv[3], nullptr, 10));
	const auto frac_bits = static_cast<int32_t>(argc == 5 ? strtol(argv[4], nullptr, 10) : 16);

	bench_camera_set(width, height, mode, frac_bits);
	const uint32_t cols = (width + 31) / 32 + 1;
	const uint32_t rows = (height + 31) / 32 + 1;
	long sum = 0;
	for (uint32_t row = 0; row < rows; row++) {
		for (uint32_t col = 0; col < cols; col++) {
			int x;
			int y;
			lens_correction_calculate_lens_corrected_point_i(
				static_cast<int>(col * 32), static_cast<int>(row * 32), &x, &y);
			sum += x + y;
		}
	}
	printf("%zu points, checksum %ld\n", bench_grid_points(width, height), sum);
	bench_camera_clear();
	return 0;
}
