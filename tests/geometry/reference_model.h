/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <stdint.h>

#include <vector>

/*
 * A plain evaluation of the lens model, written step by step as the camera
 * documents it, one operation at a time and nothing hoisted or shortened,
 * on a copy of the state. The library's optimised table must agree with it
 * byte for byte. Only for fraction bits 0 to 30 and a non-zero radius.
 */
namespace lc_ref {

struct model_state {
	int32_t f;
	int32_t hw;
	uint32_t width;
	uint32_t height;
	int32_t norm_radius;
	int32_t axis_x;
	int32_t axis_y;
	int32_t alignment;
	int32_t mode;
	int32_t value[4];
	int32_t auto_value[4];
	double scale_cache;
};

/* A copy of the library state (entries missing from the array as 0). */
model_state from_library();

int32_t fixed_mul(int32_t a, int32_t b, int32_t f);
int32_t fixed_div(int32_t a, int32_t b, int32_t f);
int32_t scale_factor(const model_state &s, const int32_t c[4]);
void distorted_point(model_state &s, const int32_t c[4], int32_t scale, int32_t x, int32_t y,
		     int32_t *out_x, int32_t *out_y);
/* The whole table call: edges (mode 2), validity, grid. */
int transformation_table(model_state &s, std::vector<uint8_t> &table, int32_t edges[4]);

} /* namespace lc_ref */
