/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* Null pointers handed to the parameter functions. */
#include <gtest/gtest.h>
#include <syslog.h>

#include <array>
#include <functional>
#include <ostream>
#include <string>

#include "api_fixture.h"
#include "lens_correction.h"
#include "syslog_capture.h"

#include "core/state.h"

using namespace lc_test;

namespace {

// One call with a null argument. The call checks its own return value and outputs, while the test
// body checks what is common to all: messages, coefficients, corner factor and file.
struct null_case {
	const char *name;
	std::function<void()> call; /* checks its own result */
	const char *logged;	    /* function named in the one message, or none */
};

/* Names the case in test output. */
void PrintTo(const null_case &c, std::ostream *os)
{
	*os << c.name;
}

const uint32_t two_indices[] = {1, 3};
const double two_values[] = {0.25, 0.25};

// The optical axis getter returns nothing, so its cases put 7 into the valid output and check that
// it is still there: one null pointer stops both writes. In GetAutoCoefficientsValues the index
// list is null too, which these getters allow; the null value array is what makes the call fail.
const null_case null_cases[] = {
	{"ControlDataArray",
	 [] { EXPECT_EQ(lens_correction_get_coefficient_control_data(nullptr, 4), -1); },
	 "lens_correction_get_coefficient_control_data"},
	{"OpticalAxisX",
	 [] {
		 int32_t y = 7;
		 lens_correction_get_optical_axis(nullptr, &y);
		 EXPECT_EQ(y, 7);
	 },
	 "lens_correction_get_optical_axis"},
	{"OpticalAxisY",
	 [] {
		 int32_t x = 7;
		 lens_correction_get_optical_axis(&x, nullptr);
		 EXPECT_EQ(x, 7);
	 },
	 "lens_correction_get_optical_axis"},
	{"SetCoefficientsIndices",
	 [] { EXPECT_EQ(lens_correction_set_coefficients(2, nullptr, two_values), -1); },
	 "lens_correction_set_coefficients"},
	{"SetCoefficientsValues",
	 [] { EXPECT_EQ(lens_correction_set_coefficients(2, two_indices, nullptr), -1); },
	 "lens_correction_set_coefficients"},
	{"SetAutoCoefficientsIndices",
	 [] { EXPECT_EQ(lens_correction_set_auto_coefficients(2, nullptr, two_values), -1); },
	 "lens_correction_set_auto_coefficients"},
	{"SetAutoCoefficientsValues",
	 [] { EXPECT_EQ(lens_correction_set_auto_coefficients(2, two_indices, nullptr), -1); },
	 "lens_correction_set_auto_coefficients"},
	/* Refused without a message, like every bad argument of these getters. */
	{"GetCoefficientsValues",
	 [] { EXPECT_EQ(lens_correction_get_coefficients(2, two_indices, nullptr), -1); }, nullptr},
	{"GetAutoCoefficientsValues",
	 [] { EXPECT_EQ(lens_correction_get_auto_coefficients(2, nullptr, nullptr), -1); },
	 nullptr},
	{"AlignmentSupport", [] { EXPECT_EQ(lens_correction_get_alignment_support(nullptr), -1); },
	 nullptr},
	{"Alignment", [] { EXPECT_EQ(lens_correction_get_alignment(nullptr), -1); }, nullptr},
};

class null_pointers : public api_test, public ::testing::WithParamInterface<null_case> {};

TEST_P(null_pointers, RefusedWithoutTouchingAnything)
{
	ASSERT_NO_FATAL_FAILURE(start());
	std::array<double, 4> manual{}, automatic{};
	ASSERT_EQ(lens_correction_get_coefficients(4, nullptr, manual.data()), 0);
	ASSERT_EQ(lens_correction_get_auto_coefficients(4, nullptr, automatic.data()), 0);
	// Any value other than 1.0 will do, since a setter that changes a coefficient resets the
	// corner factor to 1.0.
	library_state.scale_cache = 0.5;

	GetParam().call();

	if (GetParam().logged) {
		const std::string message =
			std::string(GetParam().logged) + ": Received Null-pointer as input values";
		EXPECT_EQ(logs_count(LOG_ERR, message), 1) << logs_dump();
		// Together with the count above, this shows that the expected message is the only one, at
		// any level.
		EXPECT_EQ(logs().size(), 1u) << logs_dump();
	} else {
		EXPECT_TRUE(logs().empty()) << logs_dump();
	}
	std::array<double, 4> v{};
	ASSERT_EQ(lens_correction_get_coefficients(4, nullptr, v.data()), 0);
	EXPECT_EQ(v, manual);
	ASSERT_EQ(lens_correction_get_auto_coefficients(4, nullptr, v.data()), 0);
	EXPECT_EQ(v, automatic);
	EXPECT_EQ(library_state.scale_cache, 0.5);
	EXPECT_FALSE(file_written());
}

INSTANTIATE_TEST_SUITE_P(Api, null_pointers, ::testing::ValuesIn(null_cases),
			 [](const ::testing::TestParamInfo<null_case> &p) {
				 return std::string(p.param.name);
			 });

// With the count in the state at 0, an array length of 0 matches it. The call must then succeed
// instead of reporting the null pointer.
TEST_F(api_test, EmptyControlDataArrayMayBeNull)
{
	fixture_config config;
	ASSERT_NO_FATAL_FAILURE(start(config));
	/* Zero coefficients: nothing to copy, so a null array is fine. */
	library_state.nbr_coefficients = 0;
	EXPECT_EQ(lens_correction_get_coefficient_control_data(nullptr, 0), 0);
	EXPECT_TRUE(logs().empty()) << logs_dump();
	// Put back before TearDown runs lens_correction_free, so that the count again matches the
	// entries that were read.
	library_state.nbr_coefficients = 4;
}

} /* namespace */
