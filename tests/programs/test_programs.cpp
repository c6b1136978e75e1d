/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * The programs' calls beyond the public header: a fitted model's source
 * points as the table computes them, an axis for one run that is never
 * saved, and the held state as exact as the library holds it.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "api_fixture.h"
#include "lens_correction.h"
#include "lens_correction_programs.h"
#include "syslog_capture.h"
#include "temp_root.h"

using namespace lc_test;

namespace {

constexpr uint32_t width = 1920;
constexpr uint32_t height = 1080;
constexpr uint32_t step = 32;
constexpr uint32_t cols = (width + step - 1) / step + 1;
constexpr uint32_t rows = (height + step - 1) / step + 1;
constexpr int hw_frac_bits = 4; /* 18-bit fields: sources up to 8191 px */

struct points {
	std::vector<int32_t> x;
	std::vector<int32_t> y;
	bool operator==(const points &) const = default;
};

/* The 18-bit field of one half of an entry, sign-extended, in whole pixels. */
int32_t field_pixels(const uint8_t *half)
{
	const uint32_t bits =
		uint32_t{half[0]} | uint32_t{half[1]} << 8 | (uint32_t{half[2]} & 0x3u) << 16;
	const int32_t v = static_cast<int32_t>((bits ^ 0x20000u) - 0x20000u);
	return v / (1 << hw_frac_bits);
}

/* The library's table, decoded. */
points table_points()
{
	std::vector<uint8_t> table(size_t{cols} * rows * 8);
	int32_t edges[4] = {};
	EXPECT_EQ(lens_correction_calculate_transformation_table(table.data(), &edges[0], &edges[1],
								 &edges[2], &edges[3]),
		  0);
	points p;
	for (size_t i = 0; i < size_t{cols} * rows; i++) {
		p.x.push_back(field_pixels(&table[i * 8]));
		p.y.push_back(field_pixels(&table[i * 8 + 4]));
	}
	return p;
}

points model_points(const double c[4], double axis_x, double axis_y)
{
	points p;
	p.x.resize(size_t{cols} * rows);
	p.y.resize(p.x.size());
	lc_model_source_points(c, axis_x, axis_y, cols, rows, step, p.x.data(), p.y.data());
	return p;
}

/* The library on a configuration of the fixture's shape, with the
 * table's fraction bits that hold a whole image's positions. */
class ProgramsTest : public testing::Test {
protected:
	void start(fixture_config config = {})
	{
		const std::string address = "unix:path=" + root.path() + "/no-bus";
		setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
		std::string text = config_text(config);
		const std::string fixture_bits = "HWFracBits=10";
		text.replace(text.find(fixture_bits), fixture_bits.size(),
			     "HWFracBits=" + std::to_string(hw_frac_bits));
		root.write(temp_root::config_file, text);
		ASSERT_EQ(lens_correction_init(), 0) << logs_dump();
		ASSERT_EQ(lens_correction_init_table(width, height), 0);
		saved = root.read(temp_root::config_file);
	}
	void TearDown() override { lens_correction_free(); }

	std::vector<double> coefficients()
	{
		std::vector<double> c(4);
		EXPECT_EQ(lens_correction_get_coefficients(4, nullptr, c.data()), 0);
		return c;
	}
	bool file_unchanged() const { return root.read(temp_root::config_file) == saved; }

	temp_root root;
	std::string saved;
};

/* The points of a model are the table of a configuration that holds it,
 * and computing them leaves the configuration's own table as it was. */
TEST_F(ProgramsTest, ModelPointsAreTheTableOfThatModel)
{
	fixture_config config;
	config.coefficients[2] = -0.2;
	start(config);
	const points own = table_points();
	/* The configuration's own model: its table. */
	EXPECT_EQ(model_points(coefficients().data(), 960, 540), own);

	/* Another model: the table once the configuration holds it. */
	const double other[4] = {1.0, 0.0, 0.125, -0.0625};
	const points drawn = model_points(other, 700, 400);
	EXPECT_NE(drawn, own);
	EXPECT_EQ(table_points(), own) << "the configuration's axis or corner factor changed";
	int32_t x = 0;
	int32_t y = 0;
	lens_correction_get_optical_axis(&x, &y);
	EXPECT_EQ(x, 960);
	EXPECT_EQ(y, 540);
	EXPECT_TRUE(file_unchanged());

	const uint32_t indices[] = {1, 2, 3};
	ASSERT_EQ(lens_correction_set_coefficients(3, indices, &other[1]), 0);
	ASSERT_EQ(lens_correction_set_optical_axis(700, 400, 800), 0);
	EXPECT_EQ(table_points(), drawn);
}

/* An axis for the run moves the correction, also a read-only one, and is
 * not saved: the table is that of the model with this axis. */
TEST_F(ProgramsTest, AxisForRunIsNeverSaved)
{
	fixture_config config;
	config.axis_read_only = true;
	start(config);
	const points saved_axis = table_points();
	lc_set_axis_for_run(300, 200);
	int32_t x = 0;
	int32_t y = 0;
	lens_correction_get_optical_axis(&x, &y);
	EXPECT_EQ(x, 300);
	EXPECT_EQ(y, 200);
	const points moved = table_points();
	EXPECT_NE(moved, saved_axis);
	EXPECT_EQ(moved, model_points(coefficients().data(), 300, 200));
	EXPECT_TRUE(file_unchanged());
}

/*
 * What calibrate relies on to turn a fitted axis into the setter's
 * request: the held axis is the configuration's exactly, at any fraction
 * bits, and with CfeValuesAreOffsets the setter adds the offsets the held
 * state names.
 */
TEST_F(ProgramsTest, HeldStateIsTheConfigurationsExactly)
{
	fixture_config config;
	config.math_frac_bits = 20;
	config.axis[0] = 961;
	config.axis[1] = 539;
	config.axis[2] = 801;
	config.cfe_values_are_offsets = 1;
	config.offsets[0] = 2;
	config.offsets[1] = -3;
	config.offsets[2] = 5;
	start(config);
	lc_held_state h = lc_get_held_state();
	EXPECT_EQ(h.math_frac_bits, 20);
	EXPECT_EQ(h.hw_frac_bits, hw_frac_bits);
	EXPECT_EQ(h.image_width, width);
	EXPECT_EQ(h.image_height, height);
	EXPECT_EQ(h.norm_radius, 540.0);
	EXPECT_EQ(h.axis_x, 961.0);
	EXPECT_EQ(h.axis_y, 539.0);
	EXPECT_EQ(h.axis_r, 801.0);
	EXPECT_FALSE(h.axis_read_only);
	EXPECT_TRUE(h.offsets_added);
	EXPECT_EQ(h.offset_x, 2);
	EXPECT_EQ(h.offset_y, -3);
	EXPECT_EQ(h.offset_r, 5);
	EXPECT_FALSE(h.camera_block_supported) << "no image-control service on this bus";

	ASSERT_EQ(lens_correction_set_optical_axis(900, 500, 700), 0);
	h = lc_get_held_state();
	EXPECT_EQ(h.axis_x, 900.0 + h.offset_x);
	EXPECT_EQ(h.axis_y, 500.0 + h.offset_y);
	EXPECT_EQ(h.axis_r, 700.0 + h.offset_r);
}

} /* namespace */
