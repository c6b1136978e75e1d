/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>

#include <string>
#include <vector>

/*
 * The state a camera gives the geometry, set directly in the library state:
 * the fixed-point format, the image size (through lens_correction_init_table,
 * which sets the normalisation radius), the optical axis, the alignment, the
 * mode and the coefficients.
 */
namespace lc_test {

struct camera {
	uint32_t width = 1920;
	uint32_t height = 1080;
	int32_t math_frac_bits = 16;
	int32_t hw_frac_bits = 4;
	double axis_x = 960.0; /* pixels */
	double axis_y = 540.0;
	double alignment = 0.0;
	int32_t mode = 0;
	std::vector<double> manual = {1.0, 0.0, -0.1, 0.0};
	std::vector<double> automatic = {1.0, 0.0, -0.1, 0.0};
};

/* Coefficients in fixed point, when a test needs exact values. */
std::vector<int32_t> fixed_coefficients(const std::vector<double> &values, int32_t f);

/* Puts the camera into the library state; every other geometry field is
 * zero and the corner factor 1.0. */
void apply(const camera &c);
/* The coefficient arrays as raw fixed-point values, n entries. */
void set_coefficients(const std::vector<int32_t> &manual, const std::vector<int32_t> &automatic);
/* Back to the state at load: zero, no arrays, corner factor 1.0. */
void reset_geometry_state();

/* Test names from the `name` of a table's rows. */
template <typename T> std::string case_name(const testing::TestParamInfo<T> &param)
{
	return param.param.name;
}

/* Resets the state and the captured log around each test. */
class GeometryTest : public ::testing::Test {
protected:
	void SetUp() override;
	void TearDown() override;
};

} /* namespace lc_test */
