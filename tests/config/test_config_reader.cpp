/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include <gtest/gtest.h>
#include <syslog.h>

#include "sample_config.h"
#include "syslog_capture.h"
#include "temp_root.h"

#include "config/config.h"
#include "core/state.h"
#include "core/state_arrays.h"

using namespace lc_test;

namespace {

class ConfigReader : public ::testing::Test {
protected:
	void SetUp() override { logs_clear(); }
	void TearDown() override
	{
		lc_state_release_arrays(library_state);
		if (library_state.key_file)
			g_key_file_free(library_state.key_file);
		library_state = lc_library_state{};
	}
	temp_root root;
};

} /* namespace */

TEST_F(ConfigReader, ReadsSampleConfiguration)
{
	root.write(temp_root::config_file, sample_config);
	ASSERT_EQ(read_configuration(), 0) << logs_dump();
	EXPECT_EQ(library_state.math_frac_bits, 16);
	EXPECT_EQ(library_state.hw_frac_bits, 4);
	ASSERT_EQ(library_state.nbr_coefficients, 4u);
	EXPECT_EQ(library_state.coefficients[0].value, 65536);
	EXPECT_EQ(library_state.coefficients[2].value, -16384);
	EXPECT_EQ(library_state.optical_axis_x, 960 * 65536);
	EXPECT_EQ(library_state.nbr_devices, 2u);
	EXPECT_EQ(write_configuration_file(), 0) << logs_dump();
	EXPECT_EQ(read_configuration(), 0) << logs_dump();
}
