/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <stddef.h>
#include <stdint.h>

/*
 * The camera the benchmarks measure: 16 fraction bits unless told
 * otherwise, 4 for the table, the optical axis in the image centre and a
 * barrel lens (1.0, 0, -0.1, 0) as both the manual and the automatic model.
 */
void bench_camera_set(uint32_t width, uint32_t height, int32_t mode, int32_t math_frac_bits = 16);
void bench_camera_clear(void);
/* Grid points of the table of that image size. */
size_t bench_grid_points(uint32_t width, uint32_t height);
