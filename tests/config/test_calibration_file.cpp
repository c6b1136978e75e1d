/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* The calibration file of the sensor analysis. */
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <syslog.h>

#include <string>
#include <vector>

#include "log_match.h"
#include "special_file.h"
#include "state_snapshot.h"
#include "syslog_capture.h"
#include "temp_root.h"

#include "config/config.h"
#include "core/state.h"

using namespace lc_test;

namespace {

// Checks how read_optical_axis_cfe() turns the int32_t values of a calibration file into library
// state. A test arranges what lies at path(), calls the read, and compares its return value, the
// captured log and library_state. The first three values are x, y and r; cfe_values_are_offsets
// decides whether they become the axis, shifted left by math_frac_bits, or the offsets, stored as
// they are. calibration_bytes() copies the values in the host's memory order, so {960, 540, 800}
// gives 12 bytes.
std::string calibration_bytes(std::vector<int32_t> values)
{
	return std::string(reinterpret_cast<const char *>(values.data()),
			   values.size() * sizeof(int32_t));
}

class CalibrationFile : public ::testing::Test {
protected:
	void SetUp() override
	{
		reset_library_state();
		library_state.math_frac_bits = 16;
		// The axis and offset fields start with distinct non-zero values, so a field the read left
		// alone can be told from one it cleared or swapped.
		library_state.optical_axis_x = 1 << 16;
		library_state.optical_axis_y = 2 << 16;
		library_state.optical_axis_r = 3 << 16;
		library_state.optical_axis_offset_x = 4;
		library_state.optical_axis_offset_y = 5;
		library_state.optical_axis_offset_r = 6;
		logs_clear();
	}
	void TearDown() override { reset_library_state(); }

	std::string path() const { return root.path_of(temp_root::calibration_file); }

	temp_root root;
};

} /* namespace */

TEST_F(CalibrationFile, HoldsTheAxis)
{
	root.write(temp_root::calibration_file, calibration_bytes({960, 540, 800}));
	ASSERT_EQ(read_optical_axis_cfe(), 0) << logs_dump();
	EXPECT_TRUE(logs_are({}));
	EXPECT_EQ(library_state.optical_axis_x, 960 * 65536);
	EXPECT_EQ(library_state.optical_axis_y, 540 * 65536);
	EXPECT_EQ(library_state.optical_axis_r, 800 * 65536);
	// Still the 4 from SetUp(): in axis mode the offsets are not touched.
	EXPECT_EQ(library_state.optical_axis_offset_x, 4);
}

TEST_F(CalibrationFile, HoldsOffsets)
{
	library_state.cfe_values_are_offsets = 1;
	// 99 and 98 lie beyond the first three values and must be ignored.
	root.write(temp_root::calibration_file, calibration_bytes({-12, 7, 0, 99, 98}));
	ASSERT_EQ(read_optical_axis_cfe(), 0) << logs_dump();
	EXPECT_EQ(library_state.optical_axis_offset_x, -12);
	EXPECT_EQ(library_state.optical_axis_offset_y, 7);
	EXPECT_EQ(library_state.optical_axis_offset_r, 0);
	EXPECT_EQ(library_state.optical_axis_x, 1 << 16);
}

TEST_F(CalibrationFile, MissingFileClearsTheOffsets)
{
	library_state.cfe_values_are_offsets = 1;
	EXPECT_EQ(read_optical_axis_cfe(), -1);
	EXPECT_TRUE(logs_are({{LOG_INFO, "read_optical_axis_cfe: '" + path() + "' not found"}}));
	// A missing file also turns the flag off and zeroes the offsets, while the axis stays. The
	// failures tested below leave the whole state alone.
	EXPECT_EQ(library_state.cfe_values_are_offsets, 0);
	EXPECT_EQ(library_state.optical_axis_offset_x, 0);
	EXPECT_EQ(library_state.optical_axis_offset_y, 0);
	EXPECT_EQ(library_state.optical_axis_offset_r, 0);
	EXPECT_EQ(library_state.optical_axis_x, 1 << 16);
}

TEST_F(CalibrationFile, ShortFileFailsAndChangesNothing)
{
	// 11 is one byte short of three int32_t values; 4 and 8 end exactly after one and two of them,
	// so complete leading values must not be stored either.
	for (size_t length : {0, 1, 4, 8, 11}) {
		SCOPED_TRACE(length);
		for (int32_t offsets : {0, 1}) {
			library_state.cfe_values_are_offsets = offsets;
			logs_clear();
			root.write(temp_root::calibration_file,
				   calibration_bytes({960, 540, 800}).substr(0, length));
			// Taken after the flag is set, so a difference can only come from the read.
			const state_snapshot before = snapshot_library_state();
			EXPECT_EQ(read_optical_axis_cfe(), -1);
			EXPECT_TRUE(
				logs_are({{LOG_ERR, "read_optical_axis_cfe: '" + path() +
							    "' holds " + std::to_string(length) +
							    " bytes, 12 are needed"}}));
			EXPECT_EQ(snapshot_library_state(), before);
		}
	}
}

TEST_F(CalibrationFile, UnreadableFileFailsAndChangesNothing)
{
	ASSERT_EQ(g_mkdir(path().c_str(), 0755), 0); /* a directory by that name */
	const state_snapshot before = snapshot_library_state();
	EXPECT_EQ(read_optical_axis_cfe(), -1);
	EXPECT_TRUE(logs_are({{LOG_ERR, "read_optical_axis_cfe: *"}}));
	EXPECT_EQ(snapshot_library_state(), before);
}

/* Only a regular file is read, and only its first 12 bytes: a FIFO does
 * not hang the read and a link to /dev/zero does not grow the process. */
TEST_F(CalibrationFile, SpecialFileFailsAtOnceAndChangesNothing)
{
	for (const special_file &f : special_files) {
		SCOPED_TRACE(f.name);
		logs_clear();
		ASSERT_TRUE(make_special_file(path(), f.kind));
		const state_snapshot before = snapshot_library_state();
		{
			// The block ends the guard's life right after the read.
			const hang_guard guard;
			EXPECT_EQ(read_optical_axis_cfe(), -1);
		}
		EXPECT_TRUE(logs_are({{LOG_ERR, "read_optical_axis_cfe: *"}}));
		EXPECT_EQ(snapshot_library_state(), before);
		// Frees the name for the next kind of file.
		g_remove(path().c_str());
	}
}

/* A symbolic link to a regular file is followed, as it always was. */
TEST_F(CalibrationFile, LinkToARegularFileIsRead)
{
	const std::string target = root.path() + "/calibration";
	// Four int32_t values make the 16 bytes; the fourth, 40, is not used.
	ASSERT_TRUE(g_file_set_contents(target.c_str(), calibration_bytes({10, 20, 30, 40}).data(),
					16, nullptr));
	ASSERT_EQ(symlink(target.c_str(), path().c_str()), 0);
	ASSERT_EQ(read_optical_axis_cfe(), 0) << logs_dump();
	EXPECT_EQ(library_state.optical_axis_x, 10 * 65536);
	EXPECT_EQ(library_state.optical_axis_r, 30 * 65536);
}
