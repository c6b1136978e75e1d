/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* Reading the configuration file into the library state. */
#include <gtest/gtest.h>
#include <math.h>
#include <syslog.h>

#include <string>
#include <vector>

#include "config_text.h"
#include "log_match.h"
#include "sample_config.h"
#include "special_file.h"
#include "state_snapshot.h"
#include "syslog_capture.h"
#include "temp_root.h"

#include "config/config.h"
#include "core/state.h"

using namespace lc_test;

namespace {

using edit_fn = std::string (*)(const std::string &);

// Shared fixture for the reader tests. `read_configuration()` works on the process-wide
// `library_state`, so each test starts and ends with a reset state. The usual path is: write an
// edited copy of `sample_config` under `root`, set the state fields the read depends on, call the
// reader, then compare return value, syslog lines and state.
class ConfigReader : public ::testing::Test {
protected:
	void SetUp() override
	{
		// Reset comes before the log is cleared, so anything the reset might log is not counted
		// against the test.
		reset_library_state();
		logs_clear();
	}
	void TearDown() override { reset_library_state(); }

	/* A successful read of the sample file, with values in the state that
	 * no read sets. */
	void read_sample()
	{
		// The file has to be read before the values below are set, because the read is what gives
		// the state its coefficient array. With four coefficients in the sample, index 3 is the
		// last valid entry.
		root.write(temp_root::config_file, sample_config);
		ASSERT_EQ(read_configuration(), 0) << logs_dump();
		library_state.coefficients[0].auto_value = 111;
		library_state.coefficients[3].auto_value = -444;
		library_state.scale_cache = 0.75;
		library_state.image_width = 1920;
		library_state.image_height = 1080;
		library_state.norm_radius = 540 << 16;
		// From here on the state counts as initialized, which also silences the "using defaults"
		// messages of later reads, as `UsingDefaultsMessagesOnlyBeforeInit` shows.
		library_state.initialized = 1;
		// Dropping the log here leaves just the messages of the read under test for `logs_are()`.
		logs_clear();
	}

	std::string cfe_path() const { return root.path_of(temp_root::calibration_file); }

	// GoogleTest builds a new fixture object for each test, so no file is carried over from one
	// test to another. As a member, the root outlives `TearDown()`.
	temp_root root;
};

/* ---- reads that fail ---- */

struct failing_read {
	// Becomes the last part of the test's name, so it must be unique in the table and made of
	// letters and digits.
	const char *name;
	// Turns the sample text into the broken one when the test runs. It is a plain function
	// pointer, so the lambdas in the table cannot capture anything.
	edit_fn edit;
	// The messages expected from the read, in the order they are logged. The text "{cfe}" stands
	// for the calibration file's path, which is not known until a test has its temporary root.
	std::vector<expected_log> messages;
	// Put into the state before the read. A case needs 1 when its error lies in a key that is read
	// just for a supported camera block.
	int camera_block_supported = 0;
	// False for an edit that fails on an empty state but succeeds once a coefficient array exists;
	// such a case is left out of the `FailingReRead` tests.
	bool fails_again_after_a_read = true;
};

// GoogleTest finds this overload through the type's namespace and prints the case name in failure
// output. Without it, the parameter would be shown as raw bytes.
void PrintTo(const failing_read &r, std::ostream *out)
{
	*out << r.name;
}

// The input is ignored. The first line is neither a group, a key with a value nor a comment, and
// it stands before any group, so GLib's key file parser rejects the text.
std::string garbled(const std::string &)
{
	return "this is not a key file\n[Fixmath\n";
}

/* The text with a comment at its end that makes it `bytes` long. */
std::string padded_to(const std::string &text, size_t bytes)
{
	// The text should end in a newline, or the "#" joins its last line, and `bytes` must be at
	// least the text's size plus 2, or the unsigned subtraction wraps. For a text of 10 bytes and
	// a target of 16, "#" makes 11, four "x" make 15 and the newline makes 16.
	std::string padded = text + "#";
	padded.append(bytes - padded.size() - 1, 'x');
	return padded + "\n";
}

/* The line after a failed load, which names the file. */
const expected_log cannot_load = {
	LOG_ERR, "read_configuration: cannot load '*/etc/lens_correction/lens_correction.conf'"};

// Each case breaks one thing in an otherwise readable file, roughly in the order the groups are
// read, so the messages show how far the read came. The table copies `cannot_load` during static
// initialization, which runs in order of definition within a source file; `cannot_load` must
// therefore stay above it.
const std::vector<failing_read> failing_reads = {
	{"NotAKeyFile", garbled, {{LOG_ERR, "Failed to load key file. Reason: *"}, cannot_load}},
	{"FileAboveTheSizeLimit",
	 [](const std::string &t) { return padded_to(t, 1048576 + 1); },
	 {{LOG_ERR, "Failed to load key file. Reason: '*' is larger than the limit of 1048576 "
		    "bytes"},
	  cannot_load}},
	{"EmptyFile",
	 [](const std::string &) { return std::string(); },
	 {{LOG_ERR, "No Fixmath group found in configuration file"}}},
	{"NoFixmathGroup",
	 [](const std::string &t) { return config_remove_group(t, "Fixmath"); },
	 {{LOG_ERR, "No Fixmath group found in configuration file"}}},
	{"NoMathFracBits",
	 [](const std::string &t) { return config_remove_key(t, "Fixmath", "MathFracBits"); },
	 {{LOG_ERR, "read_fixmath: get MathFracBits: *"},
	  {LOG_ERR, "Failed to read Fixmath group"}}},
	{"MathFracBitsNotANumber",
	 [](const std::string &t) { return config_set(t, "Fixmath", "MathFracBits", "sixteen"); },
	 {{LOG_ERR, "read_fixmath: get MathFracBits: *"},
	  {LOG_ERR, "Failed to read Fixmath group"}}},
	{"MathFracBits31",
	 [](const std::string &t) { return config_set(t, "Fixmath", "MathFracBits", "31"); },
	 {{LOG_ERR, "read_fixmath: MathFracBits 31 is outside 0..30"},
	  {LOG_ERR, "Failed to read Fixmath group"}}},
	{"MathFracBitsNegative",
	 [](const std::string &t) { return config_set(t, "Fixmath", "MathFracBits", "-1"); },
	 {{LOG_ERR, "read_fixmath: MathFracBits -1 is outside 0..30"},
	  {LOG_ERR, "Failed to read Fixmath group"}}},
	{"MathFracBits40",
	 [](const std::string &t) { return config_set(t, "Fixmath", "MathFracBits", "40"); },
	 {{LOG_ERR, "read_fixmath: MathFracBits 40 is outside 0..30"},
	  {LOG_ERR, "Failed to read Fixmath group"}}},
	{"NoHWFracBits",
	 [](const std::string &t) { return config_remove_key(t, "Fixmath", "HWFracBits"); },
	 {{LOG_ERR, "read_fixmath: get HWFracBits: *"}, {LOG_ERR, "Failed to read Fixmath group"}}},
	{"NoCoefficientsGroup",
	 [](const std::string &t) { return config_remove_group(t, "Coefficients"); },
	 {{LOG_ERR, "No Coefficients group found in configuration file"}}},
	{"MathFracBits20WithoutCoefficients",
	 [](const std::string &t) {
		 // The new MathFracBits is valid and is read before the failure. The state must still not
		 // show 20 afterwards, which catches a reader that stores values group by group instead of
		 // at the end.
		 return config_remove_group(config_set(t, "Fixmath", "MathFracBits", "20"),
					    "Coefficients");
	 },
	 {{LOG_ERR, "No Coefficients group found in configuration file"}}},
	{"NoNbrCoeffs",
	 [](const std::string &t) { return config_remove_key(t, "Coefficients", "NbrCoeffs"); },
	 {{LOG_ERR, "read_coefficients: get NbrCoeffs: *"},
	  {LOG_ERR, "Failed to read Coefficients group"}}},
	{"NegativeNbrCoeffs",
	 [](const std::string &t) { return config_set(t, "Coefficients", "NbrCoeffs", "-1"); },
	 {{LOG_ERR, "read_coefficients: NbrCoeffs < 0, -1"},
	  {LOG_ERR, "Failed to read Coefficients group"}}},
	{"NoCoefficientsAtFirstRead",
	 [](const std::string &t) { return config_set(t, "Coefficients", "NbrCoeffs", "0"); },
	 {{LOG_ERR, "read_coefficients: failed to allocate coefficient array"},
	  {LOG_ERR, "Failed to read Coefficients group"}},
	 0,
	 false},
	{"NbrCoeffsAboveTheLimit",
	 [](const std::string &t) { return config_set(t, "Coefficients", "NbrCoeffs", "1025"); },
	 {{LOG_ERR, "read_coefficients: NbrCoeffs 1025 is above the limit of 1024"},
	  {LOG_ERR, "Failed to read Coefficients group"}}},
	{"NbrCoeffsFarAboveTheLimit",
	 [](const std::string &t) {
		 // The message must be the one about the limit, not the one about a failed allocation: the
		 // count is checked before an array of that size is requested.
		 return config_set(t, "Coefficients", "NbrCoeffs", "100000000");
	 },
	 {{LOG_ERR, "read_coefficients: NbrCoeffs 100000000 is above the limit of 1024"},
	  {LOG_ERR, "Failed to read Coefficients group"}}},
	{"CoefficientNotANumber",
	 [](const std::string &t) { return config_set(t, "Coefficients", "c2", "bent"); },
	 {{LOG_ERR, "read_coefficients: get c2: *"},
	  {LOG_ERR, "Failed to read Coefficients group"}}},
	{"NoControlGroup",
	 [](const std::string &t) { return config_remove_group(t, "Control"); },
	 {{LOG_ERR, "No Control group found in configuration file"}}},
	{"NoMode",
	 [](const std::string &t) { return config_remove_key(t, "Control", "Mode"); },
	 {{LOG_ERR, "read_control: get Mode *"}, {LOG_ERR, "Failed to read Control group"}}},
	{"UnreadableDisableImageStabilization",
	 [](const std::string &t) {
		 // A key that is present but unreadable is an error, whereas an absent one takes its
		 // default, as `MinimalFileTakesDefaults` shows.
		 return config_set(t, "Control", "DisableImageStabilization", "yes");
	 },
	 {{LOG_ERR, "read_control: get DisableImageStabilization *"},
	  {LOG_ERR, "Failed to read Control group"}}},
	{"UnreadableForceBdcOff",
	 [](const std::string &t) { return config_set(t, "Control", "ForceBdcOff", "1.5"); },
	 {{LOG_ERR, "read_control: get ForceBdcOff *"}, {LOG_ERR, "Failed to read Control group"}}},
	{"UnreadableCropFactor",
	 [](const std::string &t) { return config_set(t, "Alignment", "CropFactor", "wide"); },
	 {{LOG_ERR, "read_alignment: get CropFactor: *"},
	  {LOG_ERR, "Failed to read Alignment group"}}},
	{"UnreadableAlignmentSupport",
	 [](const std::string &t) {
		 // This fails just because the case sets `camera_block_supported` to 1. With 0 the key is
		 // not parsed, and the same "maybe" reads without an error in
		 // `AlignmentClampsAndFollowsCameraBlock`.
		 return config_set(t, "Alignment", "AlignmentSupport", "maybe");
	 },
	 {{LOG_ERR, "read_alignment: get AlignmentSupport *"},
	  {LOG_ERR, "Failed to read Alignment group"}},
	 1},
	{"NoSensorAnalysisRead",
	 [](const std::string &t) {
		 // The group without its key is an error, but a file without the whole group reads and
		 // leaves the earlier value in place.
		 return config_remove_key(t, "SensorAnalysisReadStatus", "SensorAnalysisRead");
	 },
	 {{LOG_ERR, "read_sensor_analysis_read_status: *"},
	  {LOG_ERR, "Failed to read SensorAnalysisReadStatus group"}}},
	{"UnreadableCfeValuesAreOffsets",
	 [](const std::string &t) {
		 // Absence would mean 0 here, and any integer is accepted; a word that is no integer fails
		 // the read.
		 return config_set(t, "OpticalAxis", "CfeValuesAreOffsets", "on");
	 },
	 {{LOG_ERR, "Could not read CfeValuesAreOffsets: *\n"},
	  {LOG_ERR, "Failed to read OpticalAxis group"}}},
	{"NoAxisX",
	 [](const std::string &t) { return config_remove_key(t, "OpticalAxis", "x"); },
	 {{LOG_ERR, "read_optical_axis: get x: *"},
	  {LOG_ERR, "read_optical_axis: failed to read OpticalAxis group"}}},
	{"NoAxisY",
	 [](const std::string &t) { return config_remove_key(t, "OpticalAxis", "y"); },
	 {{LOG_ERR, "read_optical_axis: get y: *"},
	  {LOG_ERR, "read_optical_axis: failed to read OpticalAxis group"}}},
	{"UnreadableAxisR",
	 [](const std::string &t) { return config_set(t, "OpticalAxis", "r", "800.5"); },
	 {{LOG_ERR, "read_optical_axis: get r: *"},
	  {LOG_ERR, "read_optical_axis: failed to read OpticalAxis group"}}},
	{"NoAxisReadOnly",
	 [](const std::string &t) { return config_remove_key(t, "OpticalAxis", "ReadOnly"); },
	 {{LOG_ERR, "read_optical_axis: get ReadOnly: *"},
	  {LOG_ERR, "read_optical_axis: failed to read OpticalAxis group"}}},
	{"UnreadableOffset",
	 [](const std::string &t) { return config_set(t, "OpticalAxis", "y_offset", "-"); },
	 {{LOG_ERR, "read_optical_axis_offset_values: *"},
	  {LOG_ERR, "Failed to read OpticalAxis group"}}},
	{"UnreadableWriteOnlyFromSensorAnalysis",
	 [](const std::string &t) {
		 // The flag is read as an integer (`OffsetsAndWriteOnlyFlag` stores a 4), so even "true"
		 // is unreadable.
		 return config_set(t, "OpticalAxis", "WriteOnlyFromSensorAnalysis", "true");
	 },
	 {{LOG_ERR, "read_opt_axis_wo_sensor_analysis: *"},
	  {LOG_ERR, "read_opt_axis_wo_sensor_analysis: failed to read OpticalAxis group"}}},
	{"NoOpticalAxisAndNoCalibrationFile",
	 [](const std::string &t) { return config_remove_group(t, "OpticalAxis"); },
	 {{LOG_INFO, "read_optical_axis_cfe: '{cfe}' not found"},
	  {LOG_ERR, "Could not find any information about optical axis"}}},
	{"NoNbrDevices",
	 [](const std::string &t) { return config_remove_key(t, "Camera", "NbrDevices"); },
	 {{LOG_ERR, "read_camera: Failed to get devices: *"},
	  {LOG_ERR, "Failed to read Camera group"}}},
	{"ZeroDevices",
	 [](const std::string &t) { return config_set(t, "Camera", "NbrDevices", "0"); },
	 {{LOG_ERR, "read_camera: NbrDevices must be > 0, 0"},
	  {LOG_ERR, "Failed to read Camera group"}}},
	{"NbrDevicesAboveTheLimit",
	 [](const std::string &t) { return config_set(t, "Camera", "NbrDevices", "65"); },
	 {{LOG_ERR, "read_camera: NbrDevices 65 is above the limit of 64"},
	  {LOG_ERR, "Failed to read Camera group"}}},
	{"DevicesIncorrectlyNamed",
	 [](const std::string &t) {
		 // The file still has two device keys for NbrDevices=2, but they are dev1 and dev3. The
		 // count alone matches, so the failure comes from the names, which must run from dev1
		 // without a gap.
		 return config_set(config_remove_key(t, "Camera", "dev2"), "Camera", "dev3", "1");
	 },
	 {{LOG_ERR, "read_camera: Devices are incorrectly named. "},
	  {LOG_ERR, "Failed to read Camera group"}}},
	{"UnreadableDevice",
	 [](const std::string &t) { return config_set(t, "Camera", "dev2", "second"); },
	 {{LOG_ERR, "read_camera: get dev2: *"}, {LOG_ERR, "Failed to read Camera group"}}},
};

// `ConfigReader` is a plain fixture that also serves the `TEST_F` tests, so the parameter is added
// here through `WithParamInterface`.
class FailingRead : public ConfigReader, public ::testing::WithParamInterface<failing_read> {
protected:
	std::vector<expected_log> messages() const
	{
		// Works on a copy, since the parameter is const and shared by the tests that use the same
		// case.
		std::vector<expected_log> m = GetParam().messages;
		for (expected_log &e : m) {
			// Replaces one placeholder per message, its five characters giving way to the path
			// under this test's root.
			const size_t at = e.text.find("{cfe}");
			if (at != std::string::npos)
				e.text.replace(at, 5, cfe_path());
		}
		return m;
	}
};

} /* namespace */

// Runs each broken file against an empty state. A failed read must return -1, log the expected
// messages and leave the state equal to the snapshot, including values from groups that were read
// before the failing one.
TEST_P(FailingRead, FirstReadFailsWithItsMessagesAndSetsNothing)
{
	root.write(temp_root::config_file, GetParam().edit(sample_config));
	// Set before the snapshot is taken, so the test's own input is part of the state that must not
	// change.
	library_state.camera_block_supported = GetParam().camera_block_supported;
	const state_snapshot before = snapshot_library_state();

	EXPECT_EQ(read_configuration(), -1);
	EXPECT_TRUE(logs_are(messages()));
	EXPECT_EQ(snapshot_library_state(), before);
}

namespace {

// A type of its own, because GoogleTest ties both the test bodies and the parameter list to the
// fixture's name, and this suite runs on the shorter list from `failing_re_reads()`.
class FailingReRead : public FailingRead {};

// Drops the cases that succeed on a loaded state. NbrCoeffs=0 is one: the first read fails for
// want of an array, but with the array of an earlier read there is simply nothing to read.
std::vector<failing_read> failing_re_reads()
{
	std::vector<failing_read> cases;
	for (const failing_read &c : failing_reads)
		if (c.fails_again_after_a_read)
			cases.push_back(c);
	return cases;
}

} /* namespace */

TEST_P(FailingReRead, LeavesStateAndKeyFileAsTheyWere)
{
	// Starts from a loaded state with marked values, so a partial update or a replaced array shows
	// up in the snapshot comparison.
	read_sample();
	library_state.camera_block_supported = GetParam().camera_block_supported;
	const state_snapshot before = snapshot_library_state();

	root.write(temp_root::config_file, GetParam().edit(sample_config));
	EXPECT_EQ(read_configuration(), -1);
	EXPECT_TRUE(logs_are(messages()));
	EXPECT_EQ(snapshot_library_state(), before);

	/* The key file is still the whole configuration: saved, it reads. */
	ASSERT_EQ(write_configuration_file(), 0) << logs_dump();
	// Reads back what was just saved over the broken file. It succeeds if the state still held the
	// key file of the earlier good read rather than the rejected one.
	EXPECT_EQ(read_configuration(), 0) << logs_dump();
	// These are the sample's own values: 16 fraction bits, and -0.25 * 65536 = -16384. A value
	// taken over from a broken file, such as MathFracBits 20, would appear here.
	EXPECT_EQ(library_state.math_frac_bits, 16);
	EXPECT_EQ(library_state.coefficients[2].value, -16384);
}

// The generator makes readable names, such as
// Config/FailingRead.FirstReadFailsWithItsMessagesAndSetsNothing/EmptyFile, in place of an index
// that shifts when a case is added.
INSTANTIATE_TEST_SUITE_P(Config, FailingRead, ::testing::ValuesIn(failing_reads),
			 [](const auto &param) { return std::string(param.param.name); });
INSTANTIATE_TEST_SUITE_P(Config, FailingReRead, ::testing::ValuesIn(failing_re_reads()),
			 [](const auto &param) { return std::string(param.param.name); });

/* ---- reads that succeed ---- */

TEST_F(ConfigReader, SampleFileFillsEveryField)
{
	root.write(temp_root::config_file, sample_config);
	// Needed for `alignment_support` to become 1 below; on an unsupported camera block it reads as
	// 0 whatever the file says.
	library_state.camera_block_supported = 1;
	ASSERT_EQ(read_configuration(), 0) << logs_dump();
	EXPECT_TRUE(logs_are({}));

	const lc_library_state &s = library_state;
	EXPECT_NE(s.key_file, nullptr);
	EXPECT_EQ(s.math_frac_bits, 16);
	EXPECT_EQ(s.hw_frac_bits, 4);
	ASSERT_EQ(s.nbr_coefficients, 4u);
	// Fixed-point values with 16 fraction bits, each the file's number times 65536: 1.0 gives
	// 65536, -0.25 gives -16384 and 0.125 gives 8192.
	const int32_t values[] = {65536, 0, -16384, 8192};
	for (int i = 0; i < 4; i++) {
		SCOPED_TRACE(i);
		EXPECT_EQ(s.coefficients[i].value, values[i]);
		EXPECT_EQ(s.coefficients[i].auto_value, 0);
		// Fatal, because the checks after the loop dereference `control`.
		ASSERT_NE(s.coefficients[i].control, nullptr);
	}
	EXPECT_EQ(s.coefficients[0].control->read_only, 1);
	// The control data stay floating-point numbers as written in the file, unlike `value`, which
	// is converted to fixed point.
	EXPECT_EQ(s.coefficients[0].control->default_value, 1.0);
	EXPECT_EQ(s.coefficients[0].control->max_value, 2.0);
	EXPECT_EQ(s.coefficients[0].control->min_value, 0.5);
	EXPECT_EQ(s.coefficients[0].control->resolution, 0.001);
	EXPECT_EQ(s.coefficients[0].control->reserved, 0u);
	EXPECT_EQ(s.coefficients[1].control->read_only, 0);
	EXPECT_EQ(s.coefficients[3].control->default_value, 0.125);
	EXPECT_EQ(s.mode, 1);
	EXPECT_EQ(s.disable_image_stabilization, 0);
	EXPECT_EQ(s.force_bdc_off, 0);
	// A crop factor of 0.5 in the same fixed-point form: 0.5 * 65536 = 32768.
	EXPECT_EQ(s.alignment, 32768);
	EXPECT_EQ(s.alignment_support, 1);
	EXPECT_EQ(s.sensor_analysis_read, 1);
	EXPECT_EQ(s.cfe_values_are_offsets, 0);
	EXPECT_EQ(s.optical_axis_x, 960 << 16);
	EXPECT_EQ(s.optical_axis_y, 540 << 16);
	EXPECT_EQ(s.optical_axis_r, 800 << 16);
	EXPECT_EQ(s.optical_axis_read_only, 0);
	EXPECT_EQ(s.opt_axis_wo_sensor_analysis, 0);
	ASSERT_EQ(s.nbr_devices, 2u);
	EXPECT_EQ(s.devices[0], 0);
	EXPECT_EQ(s.devices[1], 1);
	EXPECT_EQ(s.scale_cache, 1.0);
}

TEST_F(ConfigReader, MinimalFileTakesDefaults)
{
	root.write(temp_root::config_file,
		   "[Fixmath]\nMathFracBits=16\nHWFracBits=4\n"
		   "[Coefficients]\nNbrCoeffs=4\nc1=1.0\nc2=0\nc3=0.5\nc4=0\n"
		   "[Control]\nMode=2\n"
		   "[OpticalAxis]\nx=961\ny=541\nr=700\nReadOnly=true\n");
	// A value other than 0 shows that the missing SensorAnalysisReadStatus group leaves the field
	// alone rather than setting it to a default.
	library_state.sensor_analysis_read = 1;
	ASSERT_EQ(read_configuration(), 0) << logs_dump();

	std::vector<expected_log> expected;
	// Missing control data are logged as errors but do not fail the read. Four coefficients with
	// five fields each give 20 messages, followed by the two about missing groups.
	for (int i = 0; i < 4; i++) {
		for (const char *field :
		     {"read_only", "default_value", "max_value", "min_value", "resolution"})
			expected.push_back(
				{LOG_ERR,
				 std::string("read_coefficient_control_data: ") + field + ": *"});
	}
	expected.push_back(
		{LOG_INFO, "No Alignment group found in configuration file, using defaults"});
	expected.push_back(
		{LOG_INFO, "No Camera group found in configuration file, using defaults"});
	EXPECT_TRUE(logs_are(expected));

	const lc_library_state &s = library_state;
	EXPECT_EQ(s.mode, 2);
	// An absent DisableImageStabilization means 1, while an absent ForceBdcOff means 0.
	EXPECT_EQ(s.disable_image_stabilization, 1);
	EXPECT_EQ(s.force_bdc_off, 0);
	for (int i = 0; i < 4; i++) {
		SCOPED_TRACE(i);
		ASSERT_NE(s.coefficients[i].control, nullptr);
		EXPECT_EQ(s.coefficients[i].control->read_only, 0);
		EXPECT_EQ(s.coefficients[i].control->default_value, 0.0);
		EXPECT_EQ(s.coefficients[i].control->max_value, 0.0);
		EXPECT_EQ(s.coefficients[i].control->min_value, 0.0);
		EXPECT_EQ(s.coefficients[i].control->resolution, 0.0);
	}
	EXPECT_EQ(s.alignment, 0);
	EXPECT_EQ(s.alignment_support, 0);
	EXPECT_EQ(s.sensor_analysis_read, 1);
	EXPECT_EQ(s.cfe_values_are_offsets, 0);
	EXPECT_EQ(s.optical_axis_x, 961 << 16);
	EXPECT_EQ(s.optical_axis_read_only, 1);
	EXPECT_EQ(s.optical_axis_offset_x, 0);
	EXPECT_EQ(s.nbr_devices, 0u);
	EXPECT_EQ(s.devices, nullptr);
}

TEST_F(ConfigReader, UsingDefaultsMessagesOnlyBeforeInit)
{
	std::string text =
		config_remove_group(config_remove_group(sample_config, "Alignment"), "Camera");
	root.write(temp_root::config_file, text);
	// The same two missing groups are announced in `MinimalFileTakesDefaults`, where `initialized`
	// is not set; here the read must stay silent.
	library_state.initialized = 1;
	ASSERT_EQ(read_configuration(), 0) << logs_dump();
	EXPECT_TRUE(logs_are({}));
}

TEST_F(ConfigReader, MissingCoefficientWarnsAndIsZero)
{
	// NbrCoeffs still says 4, so c4 is looked for and not found. That costs a warning and gives
	// zero, in contrast to a c2 that is present but no number, which fails the read.
	root.write(temp_root::config_file, config_remove_key(sample_config, "Coefficients", "c4"));
	ASSERT_EQ(read_configuration(), 0) << logs_dump();
	EXPECT_TRUE(logs_are({{LOG_WARNING, "Coefficient c4 does not exist, default to zero"}}));
	EXPECT_EQ(library_state.coefficients[2].value, -16384);
	EXPECT_EQ(library_state.coefficients[3].value, 0);
}

TEST_F(ConfigReader, ConversionsUseTheFractionBitsJustRead)
{
	std::string text = config_set(sample_config, "Fixmath", "MathFracBits", "8");
	text = config_set(text, "Coefficients", "c3", "0.3");
	root.write(temp_root::config_file, text);
	// The old value differs from the file's 8 on purpose. A conversion that still used it would
	// turn 1.0 into 65536 instead of 256.
	library_state.math_frac_bits = 16;
	ASSERT_EQ(read_configuration(), 0) << logs_dump();
	EXPECT_EQ(library_state.math_frac_bits, 8);
	EXPECT_EQ(library_state.coefficients[0].value, 256);
	// 0.3 * 256 = 76.8 is rounded to 77; truncation would give 76.
	EXPECT_EQ(library_state.coefficients[2].value, 77); /* 76.8 */
	EXPECT_EQ(library_state.alignment, 128);
	EXPECT_EQ(library_state.optical_axis_x, 960 << 8);
}

// One row of the alignment table. A null `text` means the file has no CropFactor key.
struct crop_case {
	const char *text;
	int camera_block_supported;
	const char *support; /* null: no AlignmentSupport key */
	int32_t alignment;
	int32_t alignment_support;
};

TEST_F(ConfigReader, AlignmentClampsAndFollowsCameraBlock)
{
	// The crop factor is limited to 0..1 before conversion: 1.7 becomes 1.0, hence 65536, while
	// -0.3 and nan become 0. Support is 0 on an unsupported camera block without looking at the
	// key, so "maybe" does no harm there; on a supported block it is 1 unless the key says false.
	const crop_case cases[] = {
		{"1.7", 1, nullptr, 65536, 1}, {"-0.3", 1, "true", 0, 1},
		{"0.5", 1, "false", 32768, 0}, {"nan", 1, nullptr, 0, 1},
		{"0.25", 0, "true", 16384, 0}, {"0.25", 0, "maybe", 16384, 0},
		{nullptr, 1, nullptr, 0, 1},   {nullptr, 0, nullptr, 0, 0},
	};
	for (const crop_case &c : cases) {
		SCOPED_TRACE(std::string(c.text ? c.text : "no CropFactor") + ", block " +
			     std::to_string(c.camera_block_supported) + ", support " +
			     (c.support ? c.support : "none"));
		// The reset keeps one row's result from passing for the next one's.
		// `camera_block_supported` is set after it, further down.
		reset_library_state();
		// Takes the sample's own key out first, so that a null in the row really means an absent
		// key.
		std::string text =
			config_remove_key(sample_config, "Alignment", "AlignmentSupport");
		text = c.text ? config_set(text, "Alignment", "CropFactor", c.text)
			      : config_remove_key(text, "Alignment", "CropFactor");
		if (c.support)
			text = config_set(text, "Alignment", "AlignmentSupport", c.support);
		root.write(temp_root::config_file, text);
		library_state.camera_block_supported = c.camera_block_supported;
		ASSERT_EQ(read_configuration(), 0) << logs_dump();
		EXPECT_EQ(library_state.alignment, c.alignment);
		EXPECT_EQ(library_state.alignment_support, c.alignment_support);
	}
}

TEST_F(ConfigReader, NoAlignmentGroupSupportsAlignmentOnKnownCameraBlocks)
{
	root.write(temp_root::config_file, config_remove_group(sample_config, "Alignment"));
	for (int block : {0, 1}) {
		SCOPED_TRACE(block);
		library_state.camera_block_supported = block;
		// A leftover that the read has to overwrite: without the group, alignment becomes 0
		// instead of keeping its value.
		library_state.alignment = 1234;
		ASSERT_EQ(read_configuration(), 0) << logs_dump();
		EXPECT_EQ(library_state.alignment, 0);
		EXPECT_EQ(library_state.alignment_support, block);
	}
}

TEST_F(ConfigReader, CfeValuesAreOffsetsIsZeroOrOne)
{
	const struct {
		const char *text;
		int32_t value;
	} cases[] = {{"5", 1}, {"-1", 1}, {"1", 1}, {"0", 0}, {nullptr, 0}};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.text ? c.text : "absent");
		// Starts from the opposite of the expected result, so the check cannot pass unless the
		// read stores the value. For "5" the field starts at 0 and must become 1; for an absent
		// key it starts at 1 and must become 0.
		library_state.cfe_values_are_offsets = 1 - c.value;
		root.write(temp_root::config_file,
			   c.text ? config_set(sample_config, "OpticalAxis", "CfeValuesAreOffsets",
					       c.text)
				  : config_remove_key(sample_config, "OpticalAxis",
						      "CfeValuesAreOffsets"));
		ASSERT_EQ(read_configuration(), 0) << logs_dump();
		EXPECT_EQ(library_state.cfe_values_are_offsets, c.value);
	}
}

TEST_F(ConfigReader, OffsetsAndWriteOnlyFlag)
{
	std::string text = config_set(sample_config, "OpticalAxis", "x_offset", "-3");
	text = config_remove_key(text, "OpticalAxis", "y_offset");
	text = config_set(text, "OpticalAxis", "r_offset", "7");
	text = config_set(text, "OpticalAxis", "WriteOnlyFromSensorAnalysis", "4");
	root.write(temp_root::config_file, text);
	// With the group present, an absent offset is set to 0, so the 99 must not survive.
	library_state.optical_axis_offset_y = 99;
	ASSERT_EQ(read_configuration(), 0) << logs_dump();
	// Offsets are stored as the plain integers of the file, not shifted by the fraction bits: -3
	// stays -3.
	EXPECT_EQ(library_state.optical_axis_offset_x, -3);
	EXPECT_EQ(library_state.optical_axis_offset_y, 0);
	EXPECT_EQ(library_state.optical_axis_offset_r, 7);
	// Kept as the number in the file, unlike `cfe_values_are_offsets`, which is reduced to 0 or 1.
	EXPECT_EQ(library_state.opt_axis_wo_sensor_analysis, 4);
}

TEST_F(ConfigReader, WithoutOpticalAxisTheCalibrationFileGivesAxisOrOffsets)
{
	// The calibration file holds three 32-bit integers, x, y and r, in the machine's own byte
	// order. They contain zero bytes, so the string below is built with an explicit size instead
	// of stopping at the first zero.
	const int32_t cfe[] = {960, 540, 800};
	root.write(temp_root::calibration_file,
		   std::string(reinterpret_cast<const char *>(cfe), sizeof(cfe)));
	root.write(temp_root::config_file, config_remove_group(sample_config, "OpticalAxis"));

	// The flag normally comes from the OpticalAxis group. With that group gone, the value already
	// in the state decides how the three numbers are used.
	library_state.cfe_values_are_offsets = 0;
	library_state.optical_axis_read_only = 1;
	library_state.opt_axis_wo_sensor_analysis = 3;
	ASSERT_EQ(read_configuration(), 0) << logs_dump();
	// Used as an axis, the numbers are converted to fixed point, here times 65536.
	EXPECT_EQ(library_state.optical_axis_x, 960 * 65536);
	EXPECT_EQ(library_state.optical_axis_y, 540 * 65536);
	EXPECT_EQ(library_state.optical_axis_r, 800 * 65536);
	EXPECT_EQ(library_state.optical_axis_read_only, 1);
	EXPECT_EQ(library_state.opt_axis_wo_sensor_analysis, 3);

	library_state.cfe_values_are_offsets = 1;
	// A marker: when the numbers are taken as offsets, they go unscaled into the offset fields and
	// the axis itself must keep its 5 << 16.
	library_state.optical_axis_x = 5 << 16;
	ASSERT_EQ(read_configuration(), 0) << logs_dump();
	EXPECT_EQ(library_state.optical_axis_offset_x, 960);
	EXPECT_EQ(library_state.optical_axis_offset_y, 540);
	EXPECT_EQ(library_state.optical_axis_offset_r, 800);
	EXPECT_EQ(library_state.optical_axis_x, 5 << 16);
}

TEST_F(ConfigReader, SensorAnalysisReadKeepsItsValueWithoutTheGroup)
{
	root.write(temp_root::config_file,
		   config_remove_group(sample_config, "SensorAnalysisReadStatus"));
	for (int32_t v : {0, 1}) {
		library_state.sensor_analysis_read = v;
		ASSERT_EQ(read_configuration(), 0) << logs_dump();
		EXPECT_EQ(library_state.sensor_analysis_read, v);
	}
	// The loop ends with the field at 1, so the 0 expected next can only come from the file.
	root.write(temp_root::config_file, config_set(sample_config, "SensorAnalysisReadStatus",
						      "SensorAnalysisRead", "0"));
	ASSERT_EQ(read_configuration(), 0) << logs_dump();
	EXPECT_EQ(library_state.sensor_analysis_read, 0);
}

TEST_F(ConfigReader, ReReadKeepsWhatNoReadSets)
{
	read_sample();
	root.write(temp_root::config_file, config_set(sample_config, "Coefficients", "c4", "-0.5"));
	ASSERT_EQ(read_configuration(), 0) << logs_dump();
	const lc_library_state &s = library_state;
	// -0.5 * 65536 = -32768 proves that the second read took effect; the checks that follow show
	// what it left alone.
	EXPECT_EQ(s.coefficients[3].value, -32768);
	EXPECT_EQ(s.coefficients[0].auto_value, 111);
	EXPECT_EQ(s.coefficients[3].auto_value, -444);
	EXPECT_EQ(s.scale_cache, 0.75);
	EXPECT_EQ(s.image_width, 1920u);
	EXPECT_EQ(s.image_height, 1080u);
	EXPECT_EQ(s.norm_radius, 540 << 16);
	EXPECT_EQ(s.initialized, 1);
}

TEST_F(ConfigReader, LargerCountsGrowTheArrays)
{
	read_sample();
	// The capacity equals the first count exactly, so asking for six coefficients forces the array
	// to grow.
	ASSERT_EQ(library_state.coefficients_capacity, 4u);

	std::string text = config_set(sample_config, "Coefficients", "NbrCoeffs", "6");
	text = config_set(text, "Coefficients", "c5", "0.5");
	text = config_set(text, "Coefficients", "c6", "-1");
	text = config_set(text, "Camera", "NbrDevices", "5");
	// Adds dev3=30, dev4=40 and dev5=50. Key devN lands at index N-1, so `devices[4]` is 50.
	for (int i = 3; i <= 5; i++)
		text = config_set(text, "Camera", "dev" + std::to_string(i),
				  std::to_string(10 * i));
	root.write(temp_root::config_file, text);
	ASSERT_EQ(read_configuration(), 0) << logs_dump();

	// A reference to the global state, so the checks after the later reads see the new values
	// through it.
	const lc_library_state &s = library_state;
	ASSERT_EQ(s.nbr_coefficients, 6u);
	ASSERT_EQ(s.coefficients_capacity, 6u);
	// Growing must carry over the old entries' `auto_value`; the new entries start at 0.
	EXPECT_EQ(s.coefficients[0].auto_value, 111);
	EXPECT_EQ(s.coefficients[3].auto_value, -444);
	EXPECT_EQ(s.coefficients[4].value, 32768);
	EXPECT_EQ(s.coefficients[4].auto_value, 0);
	EXPECT_EQ(s.coefficients[5].value, -65536);
	EXPECT_EQ(s.coefficients[5].auto_value, 0);
	ASSERT_NE(s.coefficients[5].control, nullptr);
	ASSERT_EQ(s.nbr_devices, 5u);
	ASSERT_EQ(s.devices_capacity, 5u);
	EXPECT_EQ(s.devices[1], 1);
	EXPECT_EQ(s.devices[4], 50);

	/* A smaller count reuses the array; its later entries stay. */
	library_state.coefficients[5].auto_value = 666;
	// Built from the sample again, so the device count also falls back from 5 to 2 while its
	// capacity stays at 5.
	root.write(temp_root::config_file,
		   config_set(sample_config, "Coefficients", "NbrCoeffs", "2"));
	ASSERT_EQ(read_configuration(), 0) << logs_dump();
	EXPECT_EQ(s.nbr_coefficients, 2u);
	EXPECT_EQ(s.coefficients_capacity, 6u);
	EXPECT_EQ(s.coefficients[5].auto_value, 666);
	EXPECT_EQ(s.nbr_devices, 2u);
	EXPECT_EQ(s.devices_capacity, 5u);

	/* No coefficients at all, with an array: nothing to read. */
	root.write(temp_root::config_file,
		   config_set(sample_config, "Coefficients", "NbrCoeffs", "0"));
	// The same NbrCoeffs=0 makes a first read fail; here it succeeds because the array already
	// exists.
	ASSERT_EQ(read_configuration(), 0) << logs_dump();
	EXPECT_EQ(s.nbr_coefficients, 0u);
	EXPECT_EQ(s.coefficients[0].auto_value, 111);
}

TEST_F(ConfigReader, MissingCameraGroupReleasesTheDevices)
{
	read_sample();
	root.write(temp_root::config_file, config_remove_group(sample_config, "Camera"));
	ASSERT_EQ(read_configuration(), 0) << logs_dump();
	EXPECT_EQ(library_state.nbr_devices, 0u);
	// A missing group gives the array up altogether, unlike a smaller NbrDevices, which keeps the
	// capacity. Pointer, count and capacity have to be cleared together.
	EXPECT_EQ(library_state.devices_capacity, 0u);
	EXPECT_EQ(library_state.devices, nullptr);
}

TEST_F(ConfigReader, CommentsAreKeptInTheKeyFile)
{
	root.write(temp_root::config_file, sample_config);
	ASSERT_EQ(read_configuration(), 0) << logs_dump();
	// The returned text belongs to the caller, and `g_autofree` releases it. GLib drops comments
	// on loading unless told to keep them, so a later save would lose them.
	g_autofree gchar *text = g_key_file_to_data(library_state.key_file, nullptr, nullptr);
	EXPECT_NE(std::string(text).find("# Lens of the test camera"), std::string::npos) << text;
}

/* The limits themselves are accepted: 1024 coefficients, 64 devices, a file
 * of exactly 1 MiB. */
TEST_F(ConfigReader, CountsAndSizeAtTheLimitsRead)
{
	std::string text = config_set(sample_config, "Coefficients", "NbrCoeffs", "1024");
	std::string keys;
	for (int i = 5; i <= 1024; i++)
		keys += "c" + std::to_string(i) + "=0.5\n";
	// Sets c4 to a value that contains further lines, which puts c5 to c1024 into the group with
	// one edit instead of 1020. The dev2 edit below does the same for dev3 to dev64.
	text = config_set(text, "Coefficients", "c4", "0.125\n" + keys);
	text = config_set(text, "Camera", "NbrDevices", "64");
	std::string devices;
	for (int i = 3; i <= 64; i++)
		devices += "dev" + std::to_string(i) + "=" + std::to_string(i) + "\n";
	text = config_set(text, "Camera", "dev2", "1\n" + devices);
	// Exactly the limit; `FileAboveTheSizeLimit` uses one byte more and fails.
	root.write(temp_root::config_file, padded_to(text, 1048576));

	ASSERT_EQ(read_configuration(), 0) << logs_dump();
	EXPECT_EQ(library_state.nbr_coefficients, 1024u);
	EXPECT_EQ(library_state.coefficients[1023].value, 32768);
	EXPECT_EQ(library_state.nbr_devices, 64u);
	EXPECT_EQ(library_state.devices[63], 64);
}

/* Nothing but a regular file is read at the configuration's path: a FIFO
 * does not hang the read, a link to /dev/zero does not grow the process;
 * the read fails as any unreadable file does. */
TEST_F(ConfigReader, SpecialFileAtTheConfigurationPathFails)
{
	// Loads a good configuration first, so the snapshots show that a refused file leaves a filled
	// state as it was.
	read_sample();
	const std::string path = root.path_of(temp_root::config_file);
	for (const special_file &f : special_files) {
		SCOPED_TRACE(f.name);
		logs_clear();
		ASSERT_TRUE(make_special_file(path, f.kind));
		const state_snapshot before = snapshot_library_state();
		{
			// The inner block ends the guard's life right after the read, so it does not cover the
			// checks that follow.
			const hang_guard guard;
			EXPECT_EQ(read_configuration(), -1);
		}
		EXPECT_TRUE(
			logs_are({{LOG_ERR, "Failed to load key file. Reason: *"},
				  {LOG_ERR, "read_configuration: cannot load '" + path + "'"}}));
		EXPECT_EQ(snapshot_library_state(), before);
		// Removes the FIFO or the link itself; the target of a link is not touched.
		g_remove(path.c_str());
	}
}

/* A symbolic link to a regular file is followed, as it always was. */
TEST_F(ConfigReader, LinkToARegularFileIsRead)
{
	const std::string target = root.path() + "/saved.conf";
	ASSERT_TRUE(g_file_set_contents(target.c_str(), sample_config.c_str(), -1, nullptr));
	// The link is made directly, without `root.write()`, so the test relies on the configuration
	// directory already existing in a new root.
	ASSERT_EQ(symlink(target.c_str(), root.path_of(temp_root::config_file).c_str()), 0);
	ASSERT_EQ(read_configuration(), 0) << logs_dump();
	EXPECT_EQ(library_state.coefficients[2].value, -16384);
}
