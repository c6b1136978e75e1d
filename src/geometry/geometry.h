/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <stdint.h>

/* Lens model of the geometry, on the library state. */

/* The mode-2 scale that maps the alignment's target distance onto itself. */
int32_t calculate_scale_factor(int32_t c1, int32_t c2, int32_t c3, int32_t c4);
/* Source position of the output pixel (x, y). */
void calculate_distorted_point(int32_t c1, int32_t c2, int32_t c3, int32_t c4, int32_t s, int32_t x,
			       int32_t y, int32_t *out_x, int32_t *out_y);
/* Corrected position of the pixel (x, y) in the current mode. */
void calculate_lens_corrected_point(int32_t x, int32_t y, int32_t *out_x, int32_t *out_y);
/* Back to no corner factor; called when coefficients change. */
void reset_scale_cache(void);
/* Drops the terms the mapping keeps between calls (point_terms.h); called
 * by every setter and the lifecycle, where its inputs may change. */
void lc_point_terms_forget(void);

int calculate_transformation_table_value(void *table, int32_t *top, int32_t *bottom, int32_t *left,
					 int32_t *right);
void calculate_lens_corrected_fov(double horizontal_fov, double vertical_fov,
				  double *corrected_horizontal_fov, double *corrected_vertical_fov);

/* x to fixed point through single precision, as the crop factor takes its
 * coefficients. */
int32_t float_to_fixed(double x);
