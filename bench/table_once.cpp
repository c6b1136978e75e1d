/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * Builds one transformation table of the benchmark camera and exits, so
 * that an instruction count of the table function covers exactly one call:
 *   lc-table-once WIDTH HEIGHT MODE [MATH_FRAC_BITS]
 */
#include <stdio.h>
#include <stdlib.h>

#include <vector>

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
	const size_t points = bench_grid_points(width, height);
	std::vector<uint8_t> table(points * 8);
	int32_t edges[4] = {};
	const int result = lens_correction_calculate_transformation_table(
		table.data(), &edges[0], &edges[1], &edges[2], &edges[3]);
	printf("%zu grid points, result %d\n", points, result);
	bench_camera_clear();
	return result == 0 ? 0 : 1;
}
