/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* Optical axis, alignment, mode, devices and the control flags. */
#include <gtest/gtest.h>
#include <syslog.h>

#include <array>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "api_fixture.h"
#include "lens_correction.h"
#include "syslog_capture.h"

#include "core/state.h"

using namespace lc_test;

namespace {

// Runs tables of cases through the library's setters and getters and compares each outcome with
// the row's expected values. The parameterized tests start the library on a fixture configuration,
// make the call under test, then check the return code, the value now held, the log and whether
// the configuration file was saved. Setters that refuse a value must leave the previous one in
// place and save nothing. The last group breaks the configuration directory between the start and
// the call, so there the value changes in memory although the call returns -1.
const std::string axis_refused =
	"lens_correction_set_optical_axis: incorrect optical axis values\n";

// Takes the stored axis, not the requested one: with offsets 2, -3, 0 a request for 960, 540, 800
// must be logged as 962x537:800.
std::string axis_set(int x, int y, int r)
{
	return "lens_correction_set_optical_axis: optical axis set to " + std::to_string(x) + "x" +
	       std::to_string(y) + ":" + std::to_string(r) + "\n";
}

/* --- optical axis --------------------------------------------------------- */

struct axis_case {
	const char *name;
	// Nonzero adds the offsets to the requested position before the range check. With 0 they take
	// no part in the result.
	int cfe_values_are_offsets;
	// In the order x, y, r. An accepted call must save them unchanged, whether or not they were
	// added.
	std::array<int, 3> offsets;
	// A read-only axis makes the call return 0 while it stores, logs and saves nothing, so rc
	// alone does not tell whether the axis changed.
	bool read_only;
	uint32_t width, height; /* 0: before the image size is known */
	uint32_t x, y;
	int32_t r;
	int rc;
	std::array<int, 3> stored; /* the axis afterwards (the fixture's is 960, 540, 800) */
};

/* Names the case in test output. */
void PrintTo(const axis_case &c, std::ostream *os)
{
	*os << c.name;
}

constexpr std::array<int, 3> none = {0, 0, 0};
constexpr std::array<int, 3> fixture_axis = {960, 540, 800};
// The signs differ so that one set probes two edges. In x, 1917 + 2 = 1919 is the last column of
// 1920 and passes, while 1918 + 2 is refused. In y, 4 - 3 = 1 passes and 3 - 3 = 0 is refused.
constexpr std::array<int, 3> calibration = {2, -3, 0};

/* clang-format off */
const axis_case axis_cases[] = {
	{"LastPixel",                       0, none,        false, 1920, 1080, 1919,        1079, 800, 0,  {1919, 1079, 800}},
	{"FirstPixel",                      0, none,        false, 1920, 1080, 1,           1,    5,   0,  {1, 1, 5}},
	{"RadiusNotChecked",                0, none,        false, 1920, 1080, 961,         541,  -7,  0,  {961, 541, -7}},
	{"XAtWidth",                        0, none,        false, 1920, 1080, 1920,        540,  800, -1, fixture_axis},
	{"YAtHeight",                       0, none,        false, 1920, 1080, 960,         1080, 800, -1, fixture_axis},
	{"XZero",                           0, none,        false, 1920, 1080, 0,           540,  800, -1, fixture_axis},
	{"YZero",                           0, none,        false, 1920, 1080, 960,         0,    800, -1, fixture_axis},
	{"LargestX",                        0, none,        false, 1920, 1080, 0xffffffffu, 540,  800, -1, fixture_axis},
	{"OffsetsAdded",                    1, calibration, false, 1920, 1080, 960,         540,  800, 0,  {962, 537, 800}},
	{"OffsetsOnlyWhenTheyAreOffsets",   0, calibration, false, 1920, 1080, 960,         540,  800, 0,  {960, 540, 800}},
	{"RadiusOffsetAdded",               1, {0, 0, -10}, false, 1920, 1080, 960,         540,  800, 0,  {960, 540, 790}},
	{"OffsetToLastColumn",              1, calibration, false, 1920, 1080, 1917,        540,  800, 0,  {1919, 537, 800}},
	{"OffsetPastLastColumn",            1, calibration, false, 1920, 1080, 1918,        540,  800, -1, fixture_axis},
	{"OffsetToFirstRow",                1, calibration, false, 1920, 1080, 960,         4,    800, 0,  {962, 1, 800}},
	{"OffsetOntoRowZero",               1, calibration, false, 1920, 1080, 960,         3,    800, -1, fixture_axis},
	{"OffsetToNegativeRow",             1, calibration, false, 1920, 1080, 960,         1,    800, -1, fixture_axis},
	{"NegativeOffsetToNegativeColumn",  1, {-5, 0, 0},  false, 1920, 1080, 3,           540,  800, -1, fixture_axis},
	{"OffsetPastLastRow",               1, {0, 4, 0},   false, 1920, 1080, 960,         1076, 800, -1, fixture_axis},
	{"NoImageSizeOnlyZeroRefused",      0, none,        false, 0,    0,    5000,        3000, 1,   0,  {5000, 3000, 1}},
	{"NoImageSizeZeroRefused",          0, none,        false, 0,    0,    0,           3000, 1,   -1, fixture_axis},
	{"NoImageSizeLargestFixedPosition", 0, none,        false, 0,    0,    32767,       5,    1,   0,  {32767, 5, 1}},
	{"NoImageSizeBeyondFixedPoint",     0, none,        false, 0,    0,    32768,       5,    1,   -1, fixture_axis},
	{"NoImageSizeBeyondPixelRange",     0, none,        false, 0,    0,    0x80000000u, 5,    1,   -1, fixture_axis},
	{"ReadOnlyAcceptsAnything",         0, none,        true,  1920, 1080, 0,           5000, 1,   0,  fixture_axis},
	{"ReadOnlyKeepsAxis",               0, none,        true,  1920, 1080, 100,         100,  1,   0,  fixture_axis},
};
/* clang-format on */

class optical_axis : public api_test, public ::testing::WithParamInterface<axis_case> {};

TEST_P(optical_axis, StaysInsideTheImage)
{
	const axis_case &c = GetParam();
	fixture_config config;
	config.cfe_values_are_offsets = c.cfe_values_are_offsets;
	for (size_t i = 0; i < 3; i++)
		config.offsets[i] = c.offsets[i];
	config.axis_read_only = c.read_only;
	// A fatal assertion inside a helper leaves only that helper. The wrapper ends the test as
	// well, so the checks below never run on a library that failed to start.
	ASSERT_NO_FATAL_FAILURE(start(config, c.width, c.height));

	EXPECT_EQ(lens_correction_set_optical_axis(c.x, c.y, c.r), c.rc);

	// No case stores -1, so an output the getter leaves untouched fails the comparison.
	int32_t x = -1, y = -1;
	lens_correction_get_optical_axis(&x, &y);
	EXPECT_EQ(x, c.stored[0]);
	EXPECT_EQ(y, c.stored[1]);
	// The getter hands out x and y only, so the radius is read from the state, in 16.16 fixed
	// point: 800 is held as 52428800.
	EXPECT_EQ(library_state.optical_axis_r, c.stored[2] * 65536);

	// Tested before rc, because the read-only cases also return 0 and would otherwise be expected
	// to log and save.
	if (c.read_only) {
		EXPECT_TRUE(logs().empty()) << logs_dump();
		EXPECT_FALSE(file_written());
	} else if (c.rc != 0) {
		EXPECT_EQ(logs_count(LOG_ERR, axis_refused), 1) << logs_dump();
		// With the count above, this shows that the refusal is the only message, not just one
		// among others.
		EXPECT_EQ(logs().size(), 1u) << logs_dump();
		EXPECT_FALSE(file_written());
	} else {
		EXPECT_EQ(logs_count(LOG_INFO, axis_set(c.stored[0], c.stored[1], c.stored[2])), 1)
			<< logs_dump();
		EXPECT_EQ(logs().size(), 1u) << logs_dump();
		// Fatal, because the reads below need a file to parse.
		ASSERT_TRUE(file_written());
		auto file = saved();
		// The file holds whole pixels, not the fixed-point form: 960, not 62914560.
		EXPECT_EQ(saved_integer(file.get(), "OpticalAxis", "x"), c.stored[0]);
		EXPECT_EQ(saved_integer(file.get(), "OpticalAxis", "y"), c.stored[1]);
		EXPECT_EQ(saved_integer(file.get(), "OpticalAxis", "r"), c.stored[2]);
		EXPECT_EQ(saved_integer(file.get(), "OpticalAxis", "x_offset"), c.offsets[0]);
		EXPECT_EQ(saved_integer(file.get(), "OpticalAxis", "y_offset"), c.offsets[1]);
		EXPECT_EQ(saved_integer(file.get(), "OpticalAxis", "r_offset"), c.offsets[2]);
	}
}

INSTANTIATE_TEST_SUITE_P(Api, optical_axis, ::testing::ValuesIn(axis_cases),
			 [](const ::testing::TestParamInfo<axis_case> &p) {
				 // The name becomes the test's suffix, so it must be unique in its table and
				 // contain no spaces or punctuation.
				 return std::string(p.param.name);
			 });

/* --- alignment ------------------------------------------------------------ */

struct alignment_case {
	const char *name;
	bool supported;
	double alignment;
	int rc;
	// What the getter returns: stored_fixed / 65536. That division is exact in a double, so the
	// test can compare with ==.
	double stored;
	// The value rounded to the nearest 1/65536: 0.3 * 65536 = 19660.8 becomes 19661, which reads
	// back as about 0.300003.
	int32_t stored_fixed;
};

/* Names the case in test output. */
void PrintTo(const alignment_case &c, std::ostream *os)
{
	*os << c.name;
}

const alignment_case alignment_cases[] = {
	{"NegativeBecomesZero", true, -0.2, 0, 0.0, 0},
	{"AboveOneBecomesOne", true, 1.7, 0, 1.0, 65536},
	{"Half", true, 0.5, 0, 0.5, 32768},
	{"Zero", true, 0.0, 0, 0.0, 0},
	{"One", true, 1.0, 0, 1.0, 65536},
	{"Rounded", true, 0.3, 0, 19661 / 65536.0, 19661},
	{"NaNBecomesZero", true, std::nan(""), 0, 0.0, 0},
	{"Unsupported", false, 0.5, -2, 0.25, 16384},
	{"UnsupportedEvenWhenClamped", false, -1.0, -2, 0.25, 16384},
};

class alignment : public api_test, public ::testing::WithParamInterface<alignment_case> {};

TEST_P(alignment, ClampedToZeroToOne)
{
	const alignment_case &c = GetParam();
	fixture_config config;
	// The starting value, 16384 in fixed point. It differs from the result of every supported
	// case, so a refused call that stored something would show.
	config.crop_factor = 0.25;
	if (c.supported) {
		// The third argument is what makes alignment supported here; the other branch starts
		// without it.
		ASSERT_NO_FATAL_FAILURE(start(config, 1920, 1080, std::string("tovo-test-block")));
	} else {
		ASSERT_NO_FATAL_FAILURE(start(config));
	}

	// Neither 0 nor 1, so an answer that was not written cannot pass.
	uint32_t support = 7;
	ASSERT_EQ(lens_correction_get_alignment_support(&support), 0);
	EXPECT_EQ(support, c.supported ? 1u : 0u);

	// Lack of support gives -2, not the -1 of a refused value, and it wins over clamping: -1.0 is
	// not turned into a stored 0.
	EXPECT_EQ(lens_correction_set_alignment(c.alignment), c.rc);
	double a = -1;
	ASSERT_EQ(lens_correction_get_alignment(&a), 0);
	EXPECT_EQ(a, c.stored);
	EXPECT_EQ(library_state.alignment, c.stored_fixed);
	// Holds for refused calls too: unlike the optical axis, alignment reports a refusal by its
	// return code alone.
	EXPECT_TRUE(logs().empty()) << logs_dump();

	ASSERT_EQ(file_written(), c.rc == 0);
	if (c.rc == 0) {
		// An exact comparison, so the number written to the file must carry enough digits to give
		// 19661 / 65536 back.
		EXPECT_EQ(saved_double(saved().get(), "Alignment", "CropFactor"), c.stored);
	}
}

INSTANTIATE_TEST_SUITE_P(Api, alignment, ::testing::ValuesIn(alignment_cases),
			 [](const ::testing::TestParamInfo<alignment_case> &p) {
				 return std::string(p.param.name);
			 });

/* --- mode ----------------------------------------------------------------- */

struct mode_case {
	uint32_t mode;
	int rc;
	int32_t after; /* the fixture's mode is 1 */
};

// gtest finds this by argument-dependent lookup and prints the mode instead of the raw bytes of
// the struct.
void PrintTo(const mode_case &c, std::ostream *os)
{
	*os << "mode " << c.mode;
}

// The two largest values have the top bit set. Taken as signed they would be negative and slip
// under a check for "at most 2".
const mode_case mode_cases[] = {
	{0, 0, 0}, {1, 0, 1}, {2, 0, 2}, {3, -1, 1}, {0x80000000u, -1, 1}, {0xffffffffu, -1, 1},
};

class mode : public api_test, public ::testing::WithParamInterface<mode_case> {};

TEST_P(mode, OnlyZeroToTwo)
{
	const mode_case &c = GetParam();
	ASSERT_NO_FATAL_FAILURE(start());
	// A marker value: a mode change that reset or recomputed the factor would overwrite it.
	library_state.scale_cache = 0.5;

	EXPECT_EQ(lens_correction_set_mode(c.mode), c.rc);
	EXPECT_EQ(lens_correction_get_mode(), c.after);
	EXPECT_EQ(library_state.scale_cache, 0.5) << "the mode leaves the corner factor alone";
	EXPECT_TRUE(logs().empty()) << logs_dump();
	ASSERT_EQ(file_written(), c.rc == 0);
	if (c.rc == 0) {
		EXPECT_EQ(saved_integer(saved().get(), "Control", "Mode"), c.after);
	}
}

INSTANTIATE_TEST_SUITE_P(Api, mode, ::testing::ValuesIn(mode_cases),
			 [](const ::testing::TestParamInfo<mode_case> &p) {
				 return "Mode" + std::to_string(p.param.mode);
			 });

/* --- devices -------------------------------------------------------------- */

struct devices_case {
	const char *name;
	// Empty stands for a configuration without a camera group, where a count of 1 is already too
	// many.
	std::vector<int> configured;
	uint32_t count;
	bool null_array;
	int rc;
};

/* Names the case in test output. */
void PrintTo(const devices_case &c, std::ostream *os)
{
	*os << c.name;
}

const devices_case devices_cases[] = {
	{"AllOfThem", {3, 7, 11}, 3, false, 0},	  {"FirstOnes", {3, 7, 11}, 2, false, 0},
	{"OneTooMany", {3, 7, 11}, 4, false, -1}, {"CountZero", {3, 7, 11}, 0, false, -1},
	{"NullArray", {3, 7, 11}, 3, true, -1},	  {"NoCameraGroup", {}, 1, false, -1},
};

class devices : public api_test, public ::testing::WithParamInterface<devices_case> {};

TEST_P(devices, CopiesTheFirstCount)
{
	const devices_case &c = GetParam();
	fixture_config config;
	config.devices = c.configured;
	ASSERT_NO_FATAL_FAILURE(start(config));
	EXPECT_EQ(lens_correction_get_nbr_devices(), c.configured.size());

	// Longer than any list or count in the table, so a write past the requested count replaces a
	// -99 and is noticed.
	std::vector<int32_t> out(5, -99);
	EXPECT_EQ(lens_correction_get_devices(c.count, c.null_array ? nullptr : out.data()), c.rc);
	for (size_t i = 0; i < out.size(); i++) {
		SCOPED_TRACE("element " + std::to_string(i));
		// Testing rc first also keeps the index into configured within bounds, since accepted
		// counts do not exceed its size. For FirstOnes, element 2 must still be -99.
		const bool copied = c.rc == 0 && i < c.count;
		EXPECT_EQ(out[i], copied ? c.configured[i] : -99);
	}
	if (c.rc == 0)
		EXPECT_TRUE(logs().empty()) << logs_dump();
	else
		EXPECT_EQ(
			logs_count(LOG_ERR,
				   "lens_correction_get_devices: incorrect count or devices value"),
			1)
			<< logs_dump();
	EXPECT_FALSE(file_written());
}

INSTANTIATE_TEST_SUITE_P(Api, devices, ::testing::ValuesIn(devices_cases),
			 [](const ::testing::TestParamInfo<devices_case> &p) {
				 return std::string(p.param.name);
			 });

/* --- flags ---------------------------------------------------------------- */

TEST_F(api_test, FlagsAreReportedAsConfigured)
{
	struct {
		int disable_image_stabilization;
		// The pair 5 and -3 shows that the values are passed through as they are, not reduced to 0
		// or 1.
		int write_only_from_sensor_analysis;
	} const cases[] = {{0, 0}, {1, 1}, {5, -3}};

	for (const auto &c : cases) {
		SCOPED_TRACE(std::to_string(c.disable_image_stabilization) + "/" +
			     std::to_string(c.write_only_from_sensor_analysis));
		fixture_config config;
		config.disable_image_stabilization = c.disable_image_stabilization;
		config.write_only_from_sensor_analysis = c.write_only_from_sensor_analysis;
		ASSERT_NO_FATAL_FAILURE(start(config));
		EXPECT_EQ(lens_correction_should_disable_stabilization(),
			  c.disable_image_stabilization);
		EXPECT_EQ(lens_correction_get_opt_axis_wo_sensor_analysis_status(),
			  c.write_only_from_sensor_analysis);
		// Ends this round, so that the next start reads its own configuration.
		lens_correction_free();
	}
}

/* --- a save that fails ---------------------------------------------------- */

struct failed_save_case {
	const char *name;
	// A callable, because the table is built before any library is started; the setter must run
	// inside the test.
	std::function<int()> set;
	std::function<bool()> changed; /* the new value is in memory */
};

/* Names the case in test output. */
void PrintTo(const failed_save_case &c, std::ostream *os)
{
	*os << c.name;
}

// The new values differ from the fixture's axis and mode, so changed() cannot be true by accident.
// 0.75 is 49152 / 65536 exactly, which lets the alignment be compared with ==.
const failed_save_case failed_save_cases[] = {
	{"OpticalAxis", [] { return lens_correction_set_optical_axis(100, 200, 300); },
	 [] {
		 int32_t x = 0, y = 0;
		 lens_correction_get_optical_axis(&x, &y);
		 return x == 100 && y == 200;
	 }},
	{"Alignment", [] { return lens_correction_set_alignment(0.75); },
	 [] {
		 double a = 0;
		 return lens_correction_get_alignment(&a) == 0 && a == 0.75;
	 }},
	{"Mode", [] { return lens_correction_set_mode(2); },
	 [] { return lens_correction_get_mode() == 2; }},
};

class failed_save : public api_test, public ::testing::WithParamInterface<failed_save_case> {};

TEST_P(failed_save, KeepsTheChangeAndReportsMinusOne)
{
	// Alignment must be supported here; otherwise its setter would return -2 before it came to a
	// save.
	ASSERT_NO_FATAL_FAILURE(start({}, 1920, 1080, std::string("tovo-test-block")));
	// Broken only after the start, so that initialization succeeds and the save is the step that
	// fails.
	break_config_dir();
	EXPECT_EQ(GetParam().set(), -1);
	// The change is not rolled back: after -1 the value in memory and the one on disk may differ.
	EXPECT_TRUE(GetParam().changed());
	EXPECT_FALSE(root.exists(temp_root::config_file));
}

INSTANTIATE_TEST_SUITE_P(Api, failed_save, ::testing::ValuesIn(failed_save_cases),
			 [](const ::testing::TestParamInfo<failed_save_case> &p) {
				 return std::string(p.param.name);
			 });

} /* namespace */
