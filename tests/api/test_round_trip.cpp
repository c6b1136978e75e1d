/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* Every setting survives lens_correction_free and a new lens_correction_init. */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "api_fixture.h"
#include "lens_correction.h"
#include "syslog_capture.h"

using namespace lc_test;

namespace {

// A snapshot of what the public getters report, copied into the struct itself, so it stays valid
// after lens_correction_free.
struct settings {
	std::array<double, 4> coefficients{};
	std::array<double, 4> auto_coefficients{};
	std::array<lens_correction_coefficient_control_data, 4> control{};
	int32_t axis_x = 0, axis_y = 0;
	double alignment = 0;
	uint32_t alignment_support = 0;
	int32_t mode = 0;
	std::vector<int32_t> devices;
	int32_t disable_stabilization = 0;
	int32_t write_only_from_sensor_analysis = 0;
};

// Needs an initialised library with four coefficients. Failures are recorded without stopping, so
// a getter that fails leaves its field at the zero from the struct.
settings read_settings()
{
	settings s;
	EXPECT_EQ(lens_correction_get_number_coefficients(), 4u);
	EXPECT_EQ(lens_correction_get_coefficients(4, nullptr, s.coefficients.data()), 0);
	EXPECT_EQ(lens_correction_get_auto_coefficients(4, nullptr, s.auto_coefficients.data()), 0);
	EXPECT_EQ(lens_correction_get_coefficient_control_data(s.control.data(), 4), 0);
	lens_correction_get_optical_axis(&s.axis_x, &s.axis_y);
	EXPECT_EQ(lens_correction_get_alignment(&s.alignment), 0);
	EXPECT_EQ(lens_correction_get_alignment_support(&s.alignment_support), 0);
	s.mode = lens_correction_get_mode();
	// The vector must have its size before the next call, which writes the device numbers through
	// the raw pointer.
	s.devices.resize(lens_correction_get_nbr_devices());
	EXPECT_EQ(lens_correction_get_devices(static_cast<uint32_t>(s.devices.size()),
					      s.devices.data()),
		  0);
	s.disable_stabilization = lens_correction_should_disable_stabilization();
	s.write_only_from_sensor_analysis =
		lens_correction_get_opt_axis_wo_sensor_analysis_status();
	return s;
}

// Leaves out auto_coefficients, which do not survive the round trip and are checked by the test
// itself. The control records are compared field by field because the library does not fill in
// reserved.
void expect_same(const settings &a, const settings &b)
{
	EXPECT_EQ(a.coefficients, b.coefficients);
	for (size_t i = 0; i < 4; i++) {
		EXPECT_EQ(a.control[i].read_only, b.control[i].read_only);
		EXPECT_EQ(a.control[i].default_value, b.control[i].default_value);
		EXPECT_EQ(a.control[i].max_value, b.control[i].max_value);
		EXPECT_EQ(a.control[i].min_value, b.control[i].min_value);
		EXPECT_EQ(a.control[i].resolution, b.control[i].resolution);
	}
	EXPECT_EQ(a.axis_x, b.axis_x);
	EXPECT_EQ(a.axis_y, b.axis_y);
	EXPECT_EQ(a.alignment, b.alignment);
	EXPECT_EQ(a.alignment_support, b.alignment_support);
	EXPECT_EQ(a.mode, b.mode);
	EXPECT_EQ(a.devices, b.devices);
	EXPECT_EQ(a.disable_stabilization, b.disable_stabilization);
	EXPECT_EQ(a.write_only_from_sensor_analysis, b.write_only_from_sensor_analysis);
}

TEST_F(api_test, EverySettingSurvivesFreeAndInit)
{
	// These settings differ from the fixture defaults, so a new init that fell back to plain
	// defaults would not pass unnoticed.
	fixture_config config;
	config.disable_image_stabilization = 1;
	config.write_only_from_sensor_analysis = 1;
	config.devices = {4, 2, 9};
	// The block type makes start() run the image-control service; without it alignment is
	// unsupported.
	ASSERT_NO_FATAL_FAILURE(start(config, 1920, 1080, std::string("tovo-test-block")));

	const uint32_t indices[] = {1, 2, 3};
	// All inside the limits of entries 1 to 3, so no pair is skipped. 0.1 is 6553.6 steps of
	// 1/65536 and is held as 6554, which the check on coefficients[2] expects.
	const double values[] = {-0.375, 0.1, 0.6};
	const double autos[] = {0.25, -0.125, 0.5};
	ASSERT_EQ(lens_correction_set_coefficients(3, indices, values), 0);
	ASSERT_EQ(lens_correction_set_auto_coefficients(3, indices, autos), 0);
	ASSERT_EQ(lens_correction_set_optical_axis(1000, 500, 700), 0);
	ASSERT_EQ(lens_correction_set_alignment(0.3), 0);
	ASSERT_EQ(lens_correction_set_mode(2), 0);
	// Taken through the getters, so it holds the rounded values rather than the numbers passed in.
	// The values after the new init can then be compared exactly.
	const settings before = read_settings();
	EXPECT_EQ(before.coefficients[2], 6554 / 65536.0);
	EXPECT_EQ(before.auto_coefficients[3], 0.5);

	lens_correction_free();
	ASSERT_EQ(lens_correction_init(), 0) << logs_dump();
	const settings after = read_settings();

	expect_same(before, after);
	/* Automatic values live in memory only: a new init starts them at 0. */
	EXPECT_EQ(after.auto_coefficients, (std::array<double, 4>{}));
}

} /* namespace */
