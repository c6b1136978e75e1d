/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* Saving the library state into the configuration file. */
#include <errno.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <syslog.h>

#include <random>
#include <string>
#include <vector>

#include "config_text.h"
#include "file_hooks.h"
#include "log_match.h"
#include "sample_config.h"
#include "saved_config.h"
#include "state_snapshot.h"
#include "syslog_capture.h"
#include "temp_root.h"

#include "config/config.h"
#include "core/convert.h"
#include "core/state.h"
#include "geometry/fixed.h"

using namespace lc_test;

namespace {

// Checks that changes made in library_state reach the configuration file and that a save replaces
// the file in one step. A test loads a text through read(), alters library_state, calls
// write_configuration_file() and looks at the result, parsed by saved() or as raw text. The
// library state, the file hooks and the captured log are shared by the whole process, so SetUp()
// and TearDown() reset the state and the hooks. read() has to come before the changes, because it
// loads over the state and then clears the hooks and the log, which leaves just the traces of the
// save to be checked.
class ConfigWriter : public ::testing::Test {
protected:
	void SetUp() override
	{
		reset_library_state();
		file_hooks_clear();
		logs_clear();
	}
	void TearDown() override
	{
		file_hooks_clear();
		reset_library_state();
	}

	// A failing ASSERT_EQ returns from this helper only; the calling test carries on.
	void read(const std::string &text)
	{
		root.write(temp_root::config_file, text);
		ASSERT_EQ(read_configuration(), 0) << logs_dump();
		file_hooks_clear();
		logs_clear();
	}

	/* The saved file, as a key file of its own. */
	GKeyFile *saved() const { return load_saved_config(root); }

	// Constructed before SetUp() and destroyed after TearDown(), so the resets run while the
	// directory still exists.
	temp_root root;
};

// umask() sets the new mask and returns the previous one, which the destructor puts back even when
// a failed assertion leaves the scope early.
struct umask_guard {
	mode_t old;
	explicit umask_guard(mode_t m) : old(umask(m)) {}
	~umask_guard() { umask(old); }
};

} /* namespace */

TEST_F(ConfigWriter, WritesTheChangeableValuesAndKeepsTheRest)
{
	read(sample_config);
	lc_library_state &s = library_state;
	// Index 1 is key c2: the array counts from zero, the keys from one. The sample has 16 fraction
	// bits, so the file must hold -3277 / 65536.
	s.coefficients[1].value = -3277;	/* about -0.05 */
	// The half pixel is dropped on saving: 961.5 is written as 961.
	s.optical_axis_x = (961 << 16) + 32768; /* 961.5 */
	// Separates rounding down from cutting off the fraction: -0.5 has to become -1, where
	// truncation would give 0.
	s.optical_axis_y = -32768;		/* -0.5 */
	s.optical_axis_r = 700 << 16;
	// Set to differ from the file, as are force_bdc_off and opt_axis_wo_sensor_analysis below, so
	// that finding the old values afterwards proves that the save does not write them.
	s.optical_axis_read_only = 1;
	s.optical_axis_offset_x = -4;
	s.optical_axis_offset_y = 5;
	s.optical_axis_offset_r = 6;
	s.cfe_values_are_offsets = 1;
	s.mode = 2;
	s.disable_image_stabilization = 1;
	s.force_bdc_off = 1;
	s.alignment = 16384;
	s.sensor_analysis_read = 0;
	s.opt_axis_wo_sensor_analysis = 9;

	ASSERT_EQ(write_configuration_file(), 0) << logs_dump();
	EXPECT_TRUE(logs_are({}));

	g_autoptr(GKeyFile) kf = saved();
	EXPECT_EQ(g_key_file_get_double(kf, "Coefficients", "c1", nullptr), 1.0);
	// Exact comparison works because dividing by a power of two loses nothing in a double; the
	// saved text must carry enough digits to give the same number back.
	EXPECT_EQ(g_key_file_get_double(kf, "Coefficients", "c2", nullptr), -3277 / 65536.0);
	EXPECT_EQ(g_key_file_get_double(kf, "Coefficients", "c3", nullptr), -0.25);
	EXPECT_EQ(g_key_file_get_integer(kf, "OpticalAxis", "x", nullptr), 961);
	EXPECT_EQ(g_key_file_get_integer(kf, "OpticalAxis", "y", nullptr), -1);
	EXPECT_EQ(g_key_file_get_integer(kf, "OpticalAxis", "r", nullptr), 700);
	EXPECT_EQ(g_key_file_get_integer(kf, "OpticalAxis", "x_offset", nullptr), -4);
	EXPECT_EQ(g_key_file_get_integer(kf, "OpticalAxis", "y_offset", nullptr), 5);
	EXPECT_EQ(g_key_file_get_integer(kf, "OpticalAxis", "r_offset", nullptr), 6);
	EXPECT_EQ(g_key_file_get_integer(kf, "OpticalAxis", "CfeValuesAreOffsets", nullptr), 1);
	EXPECT_EQ(g_key_file_get_integer(kf, "Control", "Mode", nullptr), 2);
	EXPECT_EQ(g_key_file_get_integer(kf, "Control", "DisableImageStabilization", nullptr), 1);
	EXPECT_EQ(g_key_file_get_double(kf, "Alignment", "CropFactor", nullptr), 0.25);
	EXPECT_EQ(g_key_file_get_integer(kf, "SensorAnalysisReadStatus", "SensorAnalysisRead",
					 nullptr),
		  0);

	/* Never written: kept as the file had them. */
	EXPECT_EQ(g_key_file_get_boolean(kf, "OpticalAxis", "ReadOnly", nullptr), FALSE);
	EXPECT_EQ(g_key_file_get_integer(kf, "OpticalAxis", "WriteOnlyFromSensorAnalysis", nullptr),
		  0);
	EXPECT_EQ(g_key_file_get_integer(kf, "Control", "ForceBdcOff", nullptr), 0);
	// The raw text shows what a parsed key file hides: comments, the order of the keys and the
	// spelling of values such as 1.0.
	const std::string text = root.read(temp_root::config_file);
	EXPECT_NE(text.find("# Lens of the test camera\n"), std::string::npos) << text;
	EXPECT_NE(text.find("[Fixmath]\nMathFracBits=16\nHWFracBits=4\n"), std::string::npos)
		<< text;
	EXPECT_NE(text.find("NbrCoeffs=4\n"), std::string::npos) << text;
	EXPECT_NE(text.find("[CoefficientControlData.c1]\nReadOnly=true\nDefaultValue=1.0\n"),
		  std::string::npos)
		<< text;
	EXPECT_NE(text.find("[Camera]\nNbrDevices=2\ndev1=0\ndev2=1\n"), std::string::npos) << text;
	// CropFactor is replaced in its place, from 16384 / 65536, and the key after it stays where it
	// was.
	EXPECT_NE(text.find("[Alignment]\nCropFactor=0.25\nAlignmentSupport=true\n"),
		  std::string::npos)
		<< text;
}

// Reading shifts the pixel up into fixed point and saving shifts it back, so an untouched axis
// must not drift.
TEST_F(ConfigWriter, AxisIsWrittenAsTheIntegerPixelItWasRead)
{
	read(config_set(sample_config, "OpticalAxis", "x", "961"));
	ASSERT_EQ(write_configuration_file(), 0) << logs_dump();
	g_autoptr(GKeyFile) kf = saved();
	EXPECT_EQ(g_key_file_get_integer(kf, "OpticalAxis", "x", nullptr), 961);
}

// A nonzero value other than 1 is accepted on reading, but the save puts 1 in its place.
TEST_F(ConfigWriter, CfeValuesAreOffsetsIsWrittenAsOne)
{
	read(config_set(sample_config, "OpticalAxis", "CfeValuesAreOffsets", "5"));
	ASSERT_EQ(write_configuration_file(), 0) << logs_dump();
	g_autoptr(GKeyFile) kf = saved();
	EXPECT_EQ(g_key_file_get_integer(kf, "OpticalAxis", "CfeValuesAreOffsets", nullptr), 1);
}

TEST_F(ConfigWriter, SavedValuesReadBackUnchanged)
{
	// The fixed seed makes a failing value come up again on the next run.
	std::mt19937 rng(5);
	std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
	// Runs from no fraction bits at all to 30. A double holds 53 significant bits, so each 32-bit
	// value divided by a power of two fits exactly, and a difference can only come from the
	// conversion or the printed digits.
	for (const char *bits : {"0", "8", "16", "19", "30"}) {
		SCOPED_TRACE(bits);
		reset_library_state();
		read(config_set(sample_config, "Fixmath", "MathFracBits", bits));
		for (uint32_t i = 0; i < library_state.nbr_coefficients; i++)
			library_state.coefficients[i].value = any(rng);
		library_state.alignment = fixed_one_f(library_state.math_frac_bits) / 3;
		// Taken after the changes and before the save, so it holds exactly what the file should
		// bring back.
		const state_snapshot before = snapshot_library_state();

		ASSERT_EQ(write_configuration_file(), 0) << logs_dump();
		ASSERT_EQ(read_configuration(), 0) << logs_dump();
		state_snapshot after = snapshot_library_state();
		// The key file object and its text are left out of the comparison by copying them over;
		// what remains are the values read from the file.
		after.scalars.key_file = before.scalars.key_file;
		after.key_file_text = before.key_file_text;
		EXPECT_EQ(after, before);
	}
}

TEST_F(ConfigWriter, NewOpticalAxisGroupReadsBack)
{
	// Raw 32-bit integers in native byte order, the first two being x and y. They supply the axis
	// when the configuration has no OpticalAxis group.
	const int32_t cfe[] = {950, 530, 780};
	root.write(temp_root::calibration_file,
		   std::string(reinterpret_cast<const char *>(cfe), sizeof(cfe)));
	for (int32_t read_only : {0, 1}) {
		SCOPED_TRACE(read_only);
		reset_library_state();
		// Set after the reset and before the read: with no group in the file, the read leaves this
		// flag alone and the save writes it as ReadOnly.
		library_state.optical_axis_read_only = read_only;
		read(config_remove_group(sample_config, "OpticalAxis"));

		ASSERT_EQ(write_configuration_file(), 0) << logs_dump();
		g_autoptr(GKeyFile) kf = saved();
		EXPECT_EQ(g_key_file_get_boolean(kf, "OpticalAxis", "ReadOnly", nullptr),
			  read_only);
		EXPECT_EQ(g_key_file_get_integer(kf, "OpticalAxis", "x", nullptr), 950);

		/* The file now has an OpticalAxis group: it must read on its own. */
		root.remove(temp_root::calibration_file);
		// The opposite value is set first, so a match after the read can only come from the saved
		// file.
		library_state.optical_axis_read_only = 1 - read_only;
		ASSERT_EQ(read_configuration(), 0) << logs_dump();
		EXPECT_EQ(library_state.optical_axis_read_only, read_only);
		EXPECT_EQ(library_state.optical_axis_y, 530 << 16);
		// Put back for the second pass, which again starts without the group.
		root.write(temp_root::calibration_file,
			   std::string(reinterpret_cast<const char *>(cfe), sizeof(cfe)));
	}
}

// The state has a value to save, but an absent group stays absent; the first test shows that an
// existing one is updated.
TEST_F(ConfigWriter, SensorAnalysisReadStatusIsNotCreated)
{
	read(config_remove_group(sample_config, "SensorAnalysisReadStatus"));
	library_state.sensor_analysis_read = 0;
	ASSERT_EQ(write_configuration_file(), 0) << logs_dump();
	g_autoptr(GKeyFile) kf = saved();
	EXPECT_FALSE(g_key_file_has_group(kf, "SensorAnalysisReadStatus"));
}

TEST_F(ConfigWriter, FileIsFlushedAndHasMode0644BeforeItIsPutInPlace)
{
	// A mask of 0777 would strip every permission bit from a newly created file, so the mode has
	// to be set explicitly and not left to file creation.
	for (mode_t mask : {00, 022, 077, 0777}) {
		SCOPED_TRACE(mask);
		reset_library_state();
		read(sample_config);
		// Starts from another mode, so that 0644 cannot have been taken over from the old file.
		g_chmod(root.path_of(temp_root::config_file).c_str(), 0600);

		// Created after read(), so the configuration is prepared under the normal mask, and undone
		// at the end of each pass.
		umask_guard guard(mask);
		ASSERT_EQ(write_configuration_file(), 0) << logs_dump();

		struct stat st;
		ASSERT_EQ(stat(root.path_of(temp_root::config_file).c_str(), &st), 0);
		EXPECT_EQ(st.st_mode & 07777, 0644u);

		// The hooks were cleared in read(), so the one record belongs to the save. Its source lies
		// in the same directory, which keeps the rename within one file system, and its mode and
		// flushed state must be right already at the rename.
		const std::vector<rename_record> renames = file_hooks_renames();
		ASSERT_EQ(renames.size(), 1u);
		EXPECT_EQ(renames[0].to, root.path_of(temp_root::config_file));
		g_autofree char *from_dir = g_path_get_dirname(renames[0].from.c_str());
		EXPECT_EQ(std::string(from_dir), root.path_of(temp_root::config_dir));
		EXPECT_EQ(renames[0].mode, 0644u);
		EXPECT_TRUE(renames[0].flushed);
		// No temporary file may be left beside the configuration.
		EXPECT_EQ(root.list(temp_root::config_dir),
			  std::vector<std::string>{"lens_correction.conf"});
	}
}

TEST_F(ConfigWriter, FailedSaveKeepsThePreviousFile)
{
	read(sample_config);
	const std::string before = root.read(temp_root::config_file);
	library_state.mode = 2;
	// 3 << 15 is 98304, which is 1.5 with 16 fraction bits.
	library_state.coefficients[0].value = 3 << 15;

	for (int error : {EIO, ENOSPC, EXDEV}) {
		SCOPED_TRACE(error);
		logs_clear();
		// The hook makes the last step fail, when the new content is already written elsewhere;
		// the old file must survive and the temporary one must be gone.
		file_hooks_fail_renames(error);
		EXPECT_EQ(write_configuration_file(), -1);
		EXPECT_TRUE(logs_are({{LOG_ERR, "write_configuration_file: *"}}));
		EXPECT_EQ(root.read(temp_root::config_file), before);
		EXPECT_EQ(root.list(temp_root::config_dir),
			  std::vector<std::string>{"lens_correction.conf"});
	}

	/* The key file holds the new values all the same; the next save
	 * writes them. */
	EXPECT_EQ(g_key_file_get_integer(library_state.key_file, "Control", "Mode", nullptr), 2);
	// Zero switches the failure off again.
	file_hooks_fail_renames(0);
	ASSERT_EQ(write_configuration_file(), 0) << logs_dump();
	g_autoptr(GKeyFile) kf = saved();
	EXPECT_EQ(g_key_file_get_integer(kf, "Control", "Mode", nullptr), 2);
	EXPECT_EQ(g_key_file_get_double(kf, "Coefficients", "c1", nullptr), 1.5);
}

TEST_F(ConfigWriter, MissingDirectoryFailsTheSave)
{
	read(sample_config);
	// Removed only after the read, so there is a loaded configuration but no place to write it.
	remove_tree(root.path_of(temp_root::config_dir));
	EXPECT_EQ(write_configuration_file(), -1);
	EXPECT_TRUE(logs_are({{LOG_ERR, "write_configuration_file: *"}}));
	EXPECT_FALSE(root.exists(temp_root::config_file));
}

// Without read() the state is as the reset left it, and the save must refuse before it creates a
// file.
TEST_F(ConfigWriter, NothingToSaveBeforeARead)
{
	EXPECT_EQ(write_configuration_file(), -1);
	EXPECT_TRUE(logs_are({{LOG_ERR, "write_configuration_file: no configuration loaded"}}));
	EXPECT_FALSE(root.exists(temp_root::config_file));
}
