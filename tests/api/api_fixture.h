/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <glib.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "temp_root.h"
#include "test_bus.h"
#include "test_service.h"

namespace lc_test {

/* Limits of one coefficient in the fixture configuration. */
struct coefficient_limits {
	bool read_only;
	double default_value;
	double max_value;
	double min_value;
	double resolution;
};

/* What the fixture configuration holds; every field has a plain default. */
struct fixture_config {
	int math_frac_bits = 16;
	double coefficients[4] = {1.0, 0.03125, -0.1, 0.0078125};
	coefficient_limits limits[4] = {
		{true, 1.0, 2.0, 0.5, 0.0},
		{false, 0.0, 0.5, -0.5, 0.01},
		{false, -0.05, 0.25, -0.25, 0.001},
		{false, 0.125, 1.0, -1.0, 0.001},
	};
	int mode = 1;
	int disable_image_stabilization = 0;
	bool alignment_group = true;
	double crop_factor = 0.5;
	bool axis_read_only = false;
	int axis[3] = {960, 540, 800};
	int cfe_values_are_offsets = 0;
	int offsets[3] = {0, 0, 0};
	int write_only_from_sensor_analysis = 0;
	std::vector<int> devices = {3, 7};
};

std::string config_text(const fixture_config &config);

/*
 * A camera root with a configuration, the library initialised on it and
 * the image size set. The configuration file on disk is then replaced by a
 * marked copy, so that file_written() tells whether a setter saved it.
 */
class api_test : public ::testing::Test {
protected:
	void TearDown() override;

	/* camera_block_type: answer of the image-control service, or none for
	 * no service at all (alignment is then unsupported). */
	void start(const fixture_config &config = {}, uint32_t width = 1920, uint32_t height = 1080,
		   std::optional<std::string> camera_block_type = std::nullopt);
	/* Marks the file on disk again after a call that saved it. */
	void mark_file();
	bool file_written() const;
	/* The saved configuration as GLib reads it. */
	std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> saved() const;

	/* Makes every later save fail: the configuration directory becomes a
	 * regular file, which stops the save also for root. */
	void break_config_dir() const;

	temp_root root;
	std::unique_ptr<test_bus> bus;
	std::unique_ptr<test_service> image_control;
	std::string marked;
};

/* Double read from the saved file; fails the test when absent. */
double saved_double(GKeyFile *file, const char *group, const char *key);
int saved_integer(GKeyFile *file, const char *group, const char *key);

} /* namespace lc_test */
