/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* Manual and automatic coefficients, defaults and control data. */
#include <gtest/gtest.h>
#include <syslog.h>

#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "api_fixture.h"
#include "lens_correction.h"
#include "log_match.h"
#include "syslog_capture.h"

#include "core/paths.h"
#include "core/state.h"

using namespace lc_test;

namespace {

/* Coefficients of the fixture configuration as the state holds them (f = 16). */
constexpr double c3_stored = -6554 / 65536.0; /* -0.1 rounded to the nearest step */
// 1.0, 0.03125 and 0.0078125 are whole multiples of 1/65536 (65536, 2048 and 512 steps), so only
// the third value differs from the fixture's text. The tests can therefore compare doubles
// exactly.
constexpr std::array<double, 4> manual_start = {1.0, 0.03125, c3_stored, 0.0078125};
/* Automatic values that the tests put in place, all different from the manual ones. */
constexpr std::array<int32_t, 4> auto_start_fixed = {32768, -16384, 8192, 4096};
// The same four values as doubles, each fixed-point number divided by 65536: 32768 gives 0.5,
// -16384 gives -0.25. The two arrays must be changed together.
constexpr std::array<double, 4> auto_start = {0.5, -0.25, 0.125, 0.0625};

// Reads all four values of one set through the public getter; the null index list asks for them in
// order from 0. The check is EXPECT, since gtest's ASSERT macros cannot be used in a function that
// returns a value; after a failed call the test goes on with what the array holds.
std::array<double, 4> read_all(bool automatic)
{
	std::array<double, 4> v{};
	const int rc = automatic ? lens_correction_get_auto_coefficients(4, nullptr, v.data())
				 : lens_correction_get_coefficients(4, nullptr, v.data());
	EXPECT_EQ(rc, 0);
	return v;
}

// Starts the library on the fixture configuration and then edits the process-wide state directly,
// to reach situations that the setters or the configuration text would not produce.
class coefficients_test : public api_test {
protected:
	/* Automatic values of auto_start, or equal to the manual ones. */
	void start_with_autos(bool autos_as_manual = false)
	{
		ASSERT_NO_FATAL_FAILURE(start());
		// The loop below indexes the state's array, so the count is settled first.
		ASSERT_EQ(lens_correction_get_number_coefficients(), 4u);
		for (size_t i = 0; i < 4; i++) {
			lc_coefficient &entry = library_state.coefficients[i];
			// Written past the setter, which would skip entry 0 because it is read-only. Taking
			// over entry.value makes both sets start out equal.
			entry.auto_value = autos_as_manual ? entry.value : auto_start_fixed[i];
		}
	}

	/* As if the control record of entry i could not be made at the read. */
	static void drop_control_data(uint32_t i)
	{
		g_free(library_state.coefficients[i].control);
		// Cleared as well as freed, so that the state keeps no dangling pointer; the null is also
		// what marks the entry as having no control data.
		library_state.coefficients[i].control = nullptr;
	}
};

/* --- setters -------------------------------------------------------------- */

struct set_case {
	// Becomes part of the gtest name, so it must be unique in the table and hold only letters,
	// digits and underscores.
	const char *name;
	// Runs parallel to values: the call's count is taken from this vector alone, so both need the
	// same length.
	std::vector<uint32_t> indices;
	std::vector<double> values;
	int rc;
	/* Per coefficient: the value after the call, or none for unchanged. */
	std::array<std::optional<double>, 4> after;
	bool changed; /* the scale cache is reset */
};

/* Names the case in test output. */
void PrintTo(const set_case &c, std::ostream *os)
{
	*os << c.name;
}

// Every ordered comparison with NaN is false, so a limit test that only asks whether a value lies
// outside would let it through. The NaN case pins that it is skipped.
const double nan_value = std::nan("");

// A pair that the limits or the read-only flag refuse is skipped and the call still returns 0,
// while an index at or past the count fails the whole call, even when a good pair came first
// (IndexAtCountLast). In SameFixedValueAfterRounding, -0.1 + 1e-7 is about -6553.593 steps and
// rounds to the stored -6554, so nothing changes and the scale cache stays.
const set_case set_cases[] = {
	{"AtMaximum", {1}, {0.5}, 0, {{{}, 0.5, {}, {}}}, true},
	{"AtMinimum", {1}, {-0.5}, 0, {{{}, -0.5, {}, {}}}, true},
	{"JustAboveMaximum", {1}, {std::nextafter(0.5, 1.0)}, 0, {}, false},
	{"JustBelowMinimum", {2}, {std::nextafter(-0.25, -1.0)}, 0, {}, false},
	{"ReadOnlyInsideLimits", {0}, {1.5}, 0, {}, false},
	{"NaN", {1}, {nan_value}, 0, {}, false},
	{"SameFixedValue", {2}, {-0.1}, 0, {}, false},
	{"SameFixedValueAfterRounding", {2}, {-0.1 + 1e-7}, 0, {}, false},
	{"QuarterIsExact", {3}, {0.25}, 0, {{{}, {}, {}, 0.25}}, true},
	{"NegativeQuarterIsExact", {3}, {-0.25}, 0, {{{}, {}, {}, -0.25}}, true},
	{"SeveralPairsSomeSkipped",
	 {1, 2, 3, 0},
	 {0.25, 0.375, -0.0625, 1.5},
	 0,
	 {{{}, 0.25, {}, -0.0625}},
	 true},
	{"LaterPairOfSameIndexWins", {1, 1}, {0.25, -0.125}, 0, {{{}, -0.125, {}, {}}}, true},
	{"IndexAtCountLast", {1, 4}, {0.25, 0.25}, -1, {}, false},
	{"IndexAtCountFirst", {4, 1}, {0.25, 0.25}, -1, {}, false},
	{"LargestIndex", {0xffffffffu}, {0.25}, -1, {}, false},
	{"Empty", {}, {}, 0, {}, false},
};

// The bool of the parameter picks the automatic functions when true and the manual ones when
// false, so one table of cases holds for both.
class coefficient_setters : public coefficients_test,
			    public ::testing::WithParamInterface<std::tuple<set_case, bool>> {};

TEST_P(coefficient_setters, ChangesOnlyWhatTheLimitsAllow)
{
	const auto &[c, automatic] = GetParam();
	// Both sets begin at manual_start, so the expected values of a case fit whichever set it
	// changes.
	ASSERT_NO_FATAL_FAILURE(start_with_autos(true));
	// A marker distinct from 1.0, the value a reset leaves, so that a reset can be told from an
	// untouched cache.
	library_state.scale_cache = 0.5;

	const uint32_t count = static_cast<uint32_t>(c.indices.size());
	// In the Empty case data() may be null; with a count of 0 the call must succeed all the same.
	const int rc = automatic ? lens_correction_set_auto_coefficients(count, c.indices.data(),
									 c.values.data())
				 : lens_correction_set_coefficients(count, c.indices.data(),
								    c.values.data());
	EXPECT_EQ(rc, c.rc);

	const auto values = read_all(automatic);
	for (size_t i = 0; i < 4; i++) {
		SCOPED_TRACE("coefficient " + std::to_string(i));
		// Exact comparison works because the expected values are multiples of 1/65536. An empty
		// optional falls back to the starting value.
		EXPECT_EQ(values[i], c.after[i].value_or(manual_start[i]));
	}
	EXPECT_EQ(read_all(!automatic), manual_start) << "the other set of values changed";
	EXPECT_EQ(library_state.scale_cache, c.changed ? 1.0 : 0.5);
	EXPECT_TRUE(logs().empty()) << logs_dump();

	/* The manual values are saved on every successful call, the automatic never. */
	const bool expect_written = !automatic && c.rc == 0;
	// Success alone decides the save: Empty and the cases where every pair is skipped write the
	// file too. The check is fatal because the saved values are worth reading only after a save.
	ASSERT_EQ(file_written(), expect_written);
	if (expect_written) {
		auto file = saved();
		for (size_t i = 0; i < 4; i++) {
			const std::string key = "c" + std::to_string(i + 1);
			EXPECT_EQ(saved_double(file.get(), "Coefficients", key.c_str()), values[i])
				<< key;
		}
	}
}

// Each case runs twice, under names such as AtMaximum_Manual and AtMaximum_Auto.
INSTANTIATE_TEST_SUITE_P(Api, coefficient_setters,
			 ::testing::Combine(::testing::ValuesIn(set_cases), ::testing::Bool()),
			 [](const ::testing::TestParamInfo<std::tuple<set_case, bool>> &p) {
				 return std::string(std::get<0>(p.param).name) +
					(std::get<1>(p.param) ? "_Auto" : "_Manual");
			 });

// Looks at the raw numbers behind the getters: 0.25 * 65536 = 16384, with the sign kept.
TEST_F(coefficients_test, FixedValuesOfSetCoefficients)
{
	ASSERT_NO_FATAL_FAILURE(start_with_autos());
	const uint32_t indices[] = {1, 3};
	const double values[] = {0.25, -0.25};
	ASSERT_EQ(lens_correction_set_coefficients(2, indices, values), 0);
	EXPECT_EQ(library_state.coefficients[1].value, 16384);
	EXPECT_EQ(library_state.coefficients[3].value, -16384);
	ASSERT_EQ(lens_correction_set_auto_coefficients(2, indices, values), 0);
	EXPECT_EQ(library_state.coefficients[1].auto_value, 16384);
	EXPECT_EQ(library_state.coefficients[3].auto_value, -16384);
}

// Without limits to check against, the pair for entry 1 is skipped like a read-only one: the call
// returns 0 and the pair for entry 3 still takes effect.
TEST_F(coefficients_test, EntryWithoutControlDataIsReadOnly)
{
	ASSERT_NO_FATAL_FAILURE(start_with_autos());
	drop_control_data(1);
	const uint32_t indices[] = {1, 3};
	const double values[] = {0.25, 0.25};

	EXPECT_EQ(lens_correction_set_coefficients(2, indices, values), 0);
	EXPECT_EQ(lens_correction_set_auto_coefficients(2, indices, values), 0);
	EXPECT_EQ(read_all(false), (std::array<double, 4>{1.0, 0.03125, c3_stored, 0.25}));
	EXPECT_EQ(read_all(true), (std::array<double, 4>{0.5, -0.25, 0.125, 0.25}));
}

// The setter changes memory before it saves and does not roll back, so -1 here does not mean that
// the old value is still in force.
TEST_F(coefficients_test, FailedSaveKeepsTheNewValues)
{
	ASSERT_NO_FATAL_FAILURE(start_with_autos());
	break_config_dir();
	const uint32_t index = 1;
	const double value = 0.25;
	EXPECT_EQ(lens_correction_set_coefficients(1, &index, &value), -1);
	EXPECT_EQ(read_all(false)[1], 0.25);
	EXPECT_GE(logs().size(), 1u) << "the writer reports its failure";
}

/* --- defaults ------------------------------------------------------------- */

/* The fixture defaults 1.0, 0.0, -0.05, 0.125 in fixed point (f = 16). */
constexpr std::array<double, 4> defaults_stored = {1.0, 0.0, -3277 / 65536.0, 0.125};

// Defaults ignore the read-only flag: the automatic value of the read-only c1 goes from 0.5 to its
// default 1.0. For c3, -0.05 * 65536 = -3276.8 is held as -3277.
TEST_F(coefficients_test, DefaultsSetManualAndAutomaticValues)
{
	ASSERT_NO_FATAL_FAILURE(start_with_autos());
	library_state.scale_cache = 0.5;

	EXPECT_EQ(lens_correction_set_default_coefficients(), 0);
	EXPECT_EQ(read_all(false), defaults_stored);
	EXPECT_EQ(read_all(true), defaults_stored);
	EXPECT_EQ(library_state.scale_cache, 0.5) << "defaults leave the corner factor alone";

	ASSERT_TRUE(file_written());
	auto file = saved();
	for (size_t i = 0; i < 4; i++) {
		const std::string key = "c" + std::to_string(i + 1);
		EXPECT_EQ(saved_double(file.get(), "Coefficients", key.c_str()), defaults_stored[i])
			<< key;
	}
}

TEST_F(coefficients_test, DefaultsKeepEntryWithoutControlData)
{
	ASSERT_NO_FATAL_FAILURE(start_with_autos());
	drop_control_data(2);
	EXPECT_EQ(lens_correction_set_default_coefficients(), 0);
	EXPECT_EQ(read_all(false), (std::array<double, 4>{1.0, 0.0, c3_stored, 0.125}));
	// The two 0.125 have different origins: the third is the kept automatic start value of the
	// entry without control data, the fourth is the default of c4.
	EXPECT_EQ(read_all(true), (std::array<double, 4>{1.0, 0.0, 0.125, 0.125}));
}

TEST_F(coefficients_test, DefaultsReportAFailedSave)
{
	ASSERT_NO_FATAL_FAILURE(start_with_autos());
	break_config_dir();
	EXPECT_EQ(lens_correction_set_default_coefficients(), -1);
	EXPECT_EQ(read_all(false), defaults_stored) << "the values are set in memory all the same";
	EXPECT_EQ(read_all(true), defaults_stored);
	EXPECT_FALSE(root.exists(temp_root::config_file));
}

/* --- getters -------------------------------------------------------------- */

struct get_case {
	const char *name;
	uint32_t count;
	std::optional<std::vector<uint32_t>> indices; /* none: a null list */
	int rc;
	// Empty for a refused call, which then has to leave the whole output buffer alone.
	std::vector<uint32_t> expected; /* coefficients returned, in order */
};

/* Names the case in test output. */
void PrintTo(const get_case &c, std::ostream *os)
{
	*os << c.name;
}

// IndexAtNumber puts a valid index before the bad one: the expected empty result means that the
// indices are checked before anything is written.
const get_case get_cases[] = {
	{"NullIndicesFirstThree", 3, std::nullopt, 0, {0, 1, 2}},
	{"NullIndicesAll", 4, std::nullopt, 0, {0, 1, 2, 3}},
	{"IndicesInAnyOrder", 2, std::vector<uint32_t>{3, 0}, 0, {3, 0}},
	{"RepeatedIndex", 3, std::vector<uint32_t>{2, 2, 2}, 0, {2, 2, 2}},
	{"CountAboveNumber", 5, std::nullopt, -1, {}},
	{"CountZero", 0, std::nullopt, -1, {}},
	{"IndexAtNumber", 2, std::vector<uint32_t>{0, 4}, -1, {}},
	{"LargestIndex", 1, std::vector<uint32_t>{0xffffffffu}, -1, {}},
};

class coefficient_getters : public coefficients_test,
			    public ::testing::WithParamInterface<std::tuple<get_case, bool>> {};

TEST_P(coefficient_getters, ReturnTheRequestedEntries)
{
	const auto &[c, automatic] = GetParam();
	ASSERT_NO_FATAL_FAILURE(start_with_autos());

	// Fills a buffer of 8, longer than the largest count of 5, so that a write past the requested
	// entries shows up as a changed element.
	constexpr double untouched = 12345.0;
	std::vector<double> values(8, untouched);
	// A null pointer and an empty list are different requests, hence the optional in the case.
	const uint32_t *indices = c.indices ? c.indices->data() : nullptr;
	const int rc =
		automatic ? lens_correction_get_auto_coefficients(c.count, indices, values.data())
			  : lens_correction_get_coefficients(c.count, indices, values.data());
	EXPECT_EQ(rc, c.rc);

	const auto &source = automatic ? auto_start : manual_start;
	for (size_t i = 0; i < values.size(); i++) {
		SCOPED_TRACE("element " + std::to_string(i));
		EXPECT_EQ(values[i], i < c.expected.size() ? source[c.expected[i]] : untouched);
	}
	EXPECT_FALSE(file_written());
	EXPECT_TRUE(logs().empty()) << logs_dump();
}

INSTANTIATE_TEST_SUITE_P(Api, coefficient_getters,
			 ::testing::Combine(::testing::ValuesIn(get_cases), ::testing::Bool()),
			 [](const ::testing::TestParamInfo<std::tuple<get_case, bool>> &p) {
				 return std::string(std::get<0>(p.param).name) +
					(std::get<1>(p.param) ? "_Auto" : "_Manual");
			 });

TEST_F(coefficients_test, NumberOfCoefficients)
{
	ASSERT_NO_FATAL_FAILURE(start_with_autos());
	EXPECT_EQ(lens_correction_get_number_coefficients(), 4u);
}

/* --- control data --------------------------------------------------------- */

lens_correction_coefficient_control_data filled_record()
{
	lens_correction_coefficient_control_data r;
	// Fills the record byte by byte, so that a member the library writes stands out from one it
	// leaves alone.
	std::memset(&r, 0xab, sizeof(r));
	return r;
}

// Compares raw bytes instead of members, so that a change to the reserved field counts too.
bool same_bytes(const lens_correction_coefficient_control_data &a,
		const lens_correction_coefficient_control_data &b)
{
	return std::memcmp(&a, &b, sizeof(a)) == 0;
}

TEST_F(coefficients_test, ControlDataCopiesEveryFieldButReserved)
{
	ASSERT_NO_FATAL_FAILURE(start_with_autos());
	// start_with_autos runs start() with a default fixture_config, so a second default one holds
	// the limits that were written to the file.
	const fixture_config config;
	std::array<lens_correction_coefficient_control_data, 4> array;
	array.fill(filled_record());

	ASSERT_EQ(lens_correction_get_coefficient_control_data(array.data(), 4), 0);
	for (size_t i = 0; i < 4; i++) {
		SCOPED_TRACE("coefficient " + std::to_string(i));
		const coefficient_limits &l = config.limits[i];
		EXPECT_EQ(array[i].read_only != 0, l.read_only);
		EXPECT_EQ(array[i].reserved, 0xababababu);
		// The limits come back as the doubles of the configuration, not rounded to fixed point:
		// the default of c3 is -0.05 here, though as a coefficient it is held as -3277 / 65536.
		EXPECT_EQ(array[i].default_value, l.default_value);
		EXPECT_EQ(array[i].max_value, l.max_value);
		EXPECT_EQ(array[i].min_value, l.min_value);
		EXPECT_EQ(array[i].resolution, l.resolution);
	}
	EXPECT_TRUE(logs().empty()) << logs_dump();
}

TEST_F(coefficients_test, ControlDataLeavesRecordOfEntryWithoutControlData)
{
	ASSERT_NO_FATAL_FAILURE(start_with_autos());
	drop_control_data(3);
	std::array<lens_correction_coefficient_control_data, 4> array;
	array.fill(filled_record());

	// A missing control record is no error: the call succeeds, fills the other records and passes
	// over this one.
	ASSERT_EQ(lens_correction_get_coefficient_control_data(array.data(), 4), 0);
	EXPECT_TRUE(same_bytes(array[3], filled_record()));
	EXPECT_EQ(array[2].max_value, 0.25);
}

TEST_F(coefficients_test, ControlDataNeedsOneRecordPerCoefficient)
{
	ASSERT_NO_FATAL_FAILURE(start_with_autos());
	for (const uint32_t count : {0u, 3u, 5u}) {
		SCOPED_TRACE("count " + std::to_string(count));
		logs_clear();
		// Five records, so that the count of 5 also describes a real array and only the mismatch
		// with the 4 coefficients can fail the call.
		std::array<lens_correction_coefficient_control_data, 5> array;
		array.fill(filled_record());

		EXPECT_EQ(lens_correction_get_coefficient_control_data(array.data(), count), -1);
		EXPECT_TRUE(logs_are(
			{{LOG_ERR, "Coefficient control data-array must contain one element per "
				   "coefficient"},
			 {LOG_ERR,
			  "lens_correction_get_coefficient_control_data: " + std::to_string(count) +
				  " elements given; the configuration '" + lc_path_config_file() +
				  "' has 4 coefficients"}}));
		for (const auto &r : array)
			EXPECT_TRUE(same_bytes(r, filled_record()));
	}
}

} /* namespace */

namespace {

/* A re-read with fewer coefficients: the entries beyond the new count are gone for
 * every function, though the array still has room for them. */
TEST_F(coefficients_test, ReReadWithFewerCoefficients)
{
	ASSERT_NO_FATAL_FAILURE(start_with_autos());
	std::string text = config_text({});
	const std::string four = "NbrCoeffs=4";
	// Only the count changes; the c4 key stays in the text, which the last check of this test
	// relies on.
	text.replace(text.find(four), four.size(), "NbrCoeffs=3");
	root.write(temp_root::config_file, text);
	ASSERT_EQ(lens_correction_update(), 0) << logs_dump();
	logs_clear();

	EXPECT_EQ(lens_correction_get_number_coefficients(), 3u);
	std::array<double, 4> v{};
	EXPECT_EQ(lens_correction_get_coefficients(4, nullptr, v.data()), -1);
	EXPECT_EQ(lens_correction_get_coefficients(3, nullptr, v.data()), 0);
	// Index 3 was the last valid one before the re-read and now equals the count, so getters and
	// setters must refuse it.
	const uint32_t last = 3;
	EXPECT_EQ(lens_correction_get_auto_coefficients(1, &last, v.data()), -1);

	const double value = 0.25;
	EXPECT_EQ(lens_correction_set_coefficients(1, &last, &value), -1);
	EXPECT_EQ(lens_correction_set_auto_coefficients(1, &last, &value), -1);

	std::array<lens_correction_coefficient_control_data, 4> array{};
	EXPECT_EQ(lens_correction_get_coefficient_control_data(array.data(), 4), -1);
	EXPECT_EQ(lens_correction_get_coefficient_control_data(array.data(), 3), 0);

	EXPECT_EQ(lens_correction_set_default_coefficients(), 0);
	// 512 is 0.0078125 * 65536, the value from the first read; applying the default 0.125 would
	// have left 8192.
	EXPECT_EQ(library_state.coefficients[3].value, 512) << "beyond the count: untouched";
	auto file = saved();
	EXPECT_EQ(saved_double(file.get(), "Coefficients", "c3"), -3277 / 65536.0);
	// The save keeps the key with its old text value instead of removing it or writing the default
	// 0.125.
	EXPECT_EQ(saved_double(file.get(), "Coefficients", "c4"), 0.0078125)
		<< "c4 is no longer written";
}

} /* namespace */
