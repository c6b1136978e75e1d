/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* Every parameter function before lens_correction_init and after lens_correction_free. */
#include <gtest/gtest.h>
#include <syslog.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>

#include "api_fixture.h"
#include "lens_correction.h"
#include "syslog_capture.h"

#include "core/state.h"

using namespace lc_test;

namespace {

// Checks that the library's parameter functions refuse to work while it is not initialized. A
// table holds one call per entry, and run_every_call makes them all, comparing the log after each
// call and the configuration file and parts of library_state at the end. Three tests bring the
// library into that condition by different routes: never initialized, freed after a good start,
// and initialized without success. A valid or at least readable file is on disk each time, so an
// unwanted save would alter it.
std::string refused(const char *function)
{
	return std::string(function) + ": lens correction is not initialized";
}

/* One call each; the call checks its own result and that it wrote nothing.
 * `logged` names the function whose refusal is logged, or null for the
 * getters of plain values, which answer 0. */
struct call_case {
	const char *logged;
	std::function<void()> call;
};

// The entries with a count of 0 and null pointers expect the same refusal as those with proper
// arguments, so the initialization check must come before any shortcut for an empty request.
const call_case calls[] = {
	{nullptr, [] { EXPECT_EQ(lens_correction_get_number_coefficients(), 0u); }},
	{"lens_correction_get_coefficients",
	 [] {
		 // The outputs in this table start at 7, a value no refused call may replace, not even
		 // with 0.
		 double v[2] = {7, 7};
		 EXPECT_EQ(lens_correction_get_coefficients(2, nullptr, v), -1);
		 EXPECT_EQ(v[0], 7);
		 EXPECT_EQ(v[1], 7);
	 }},
	{"lens_correction_get_auto_coefficients",
	 [] {
		 const uint32_t index = 0;
		 double v = 7;
		 EXPECT_EQ(lens_correction_get_auto_coefficients(1, &index, &v), -1);
		 EXPECT_EQ(v, 7);
	 }},
	{"lens_correction_set_coefficients",
	 [] {
		 const uint32_t index = 1;
		 const double v = 0.25;
		 EXPECT_EQ(lens_correction_set_coefficients(1, &index, &v), -1);
	 }},
	{"lens_correction_set_coefficients",
	 [] { EXPECT_EQ(lens_correction_set_coefficients(0, nullptr, nullptr), -1); }},
	{"lens_correction_set_auto_coefficients",
	 [] {
		 const uint32_t index = 1;
		 const double v = 0.25;
		 EXPECT_EQ(lens_correction_set_auto_coefficients(1, &index, &v), -1);
	 }},
	{"lens_correction_set_auto_coefficients",
	 [] { EXPECT_EQ(lens_correction_set_auto_coefficients(0, nullptr, nullptr), -1); }},
	{"lens_correction_set_default_coefficients",
	 [] { EXPECT_EQ(lens_correction_set_default_coefficients(), -1); }},
	{"lens_correction_get_coefficient_control_data",
	 [] {
		 lens_correction_coefficient_control_data r;
		 // Fills the whole struct with a pattern, so that clearing it on refusal would be seen as
		 // well.
		 std::memset(&r, 0xab, sizeof(r));
		 EXPECT_EQ(lens_correction_get_coefficient_control_data(&r, 0), -1);
		 // The cast gives the pattern the field's signed type; 0xabababab itself is unsigned and
		 // too large for it.
		 EXPECT_EQ(r.read_only, static_cast<int32_t>(0xabababab));
	 }},
	{"lens_correction_set_optical_axis",
	 [] { EXPECT_EQ(lens_correction_set_optical_axis(100, 100, 10), -1); }},
	{"lens_correction_get_optical_axis",
	 [] {
		 // This getter returns nothing, so the untouched outputs and the log are the only signs of
		 // the refusal.
		 int32_t x = 7, y = 7;
		 lens_correction_get_optical_axis(&x, &y);
		 EXPECT_EQ(x, 7);
		 EXPECT_EQ(y, 7);
	 }},
	{nullptr, [] { EXPECT_EQ(lens_correction_get_opt_axis_wo_sensor_analysis_status(), 0); }},
	{"lens_correction_get_alignment_support",
	 [] {
		 uint32_t s = 7;
		 EXPECT_EQ(lens_correction_get_alignment_support(&s), -1);
		 EXPECT_EQ(s, 7u);
	 }},
	{"lens_correction_set_alignment",
	 [] { EXPECT_EQ(lens_correction_set_alignment(0.5), -1); }},
	{"lens_correction_get_alignment",
	 [] {
		 double a = 7;
		 EXPECT_EQ(lens_correction_get_alignment(&a), -1);
		 EXPECT_EQ(a, 7);
	 }},
	{nullptr, [] { EXPECT_EQ(lens_correction_get_mode(), 0); }},
	{"lens_correction_set_mode", [] { EXPECT_EQ(lens_correction_set_mode(0), -1); }},
	{nullptr, [] { EXPECT_EQ(lens_correction_get_nbr_devices(), 0u); }},
	{"lens_correction_get_devices",
	 [] {
		 int32_t d = 7;
		 EXPECT_EQ(lens_correction_get_devices(1, &d), -1);
		 EXPECT_EQ(d, 7);
	 }},
	{nullptr, [] { EXPECT_EQ(lens_correction_should_disable_stabilization(), 0); }},
};

/* Runs every call; none may save the file or change the state it finds. */
void run_every_call(const temp_root &root)
{
	// Taken on entry rather than fixed in advance, because the three callers arrive with different
	// files and different leftover state.
	const std::string before = root.read(temp_root::config_file);
	const double scale_cache = library_state.scale_cache;
	const int32_t mode = library_state.mode;
	const int32_t alignment = library_state.alignment;
	const int32_t axis_x = library_state.optical_axis_x;

	for (size_t i = 0; i < std::size(calls); i++) {
		SCOPED_TRACE("call " + std::to_string(i));
		// Cleared for each call, so that the counts below belong to this entry and not to an
		// earlier one.
		logs_clear();
		calls[i].call();
		if (calls[i].logged) {
			EXPECT_EQ(logs_count(LOG_ERR, refused(calls[i].logged)), 1) << logs_dump();
			// One message in total: a refusal must not be followed by a second complaint about the
			// arguments.
			EXPECT_EQ(logs().size(), 1u) << logs_dump();
		} else {
			EXPECT_TRUE(logs().empty()) << logs_dump();
		}
	}
	EXPECT_EQ(root.read(temp_root::config_file), before) << "the file was saved";
	EXPECT_EQ(library_state.scale_cache, scale_cache);
	EXPECT_EQ(library_state.mode, mode);
	EXPECT_EQ(library_state.alignment, alignment);
	EXPECT_EQ(library_state.optical_axis_x, axis_x);
}

// Uses no fixture, so lens_correction_init has not been called by this test when the calls are
// made.
TEST(Uninitialized, BeforeInitNothingIsWritten)
{
	temp_root root;
	root.write(temp_root::config_file, config_text({}));
	// Setting up the table for an image size does not count as initialization: the calls after it
	// must still be refused.
	lens_correction_init_table(1920, 1080);
	run_every_call(root);
}

TEST_F(api_test, AfterFreeNothingIsWritten)
{
	// A full start with image size and alignment support, so that the refusals afterwards can only
	// come from the free.
	ASSERT_NO_FATAL_FAILURE(start({}, 1920, 1080, std::string("tovo-test-block")));
	lens_correction_free();
	run_every_call(root);
}

TEST_F(api_test, AfterFailedInitNothingIsWritten)
{
	// A good start comes first, so the failed initialization below must not bring back what that
	// run had set up.
	ASSERT_NO_FATAL_FAILURE(start());
	lens_correction_free();
	/* A configuration that reads partly: the coefficients are there, the
	 * Control group is not. */
	root.write(temp_root::config_file,
		   "[Fixmath]\nMathFracBits=16\nHWFracBits=10\n"
		   "[Coefficients]\nNbrCoeffs=4\nc1=1.0\nc2=0.0\nc3=0.0\nc4=0.0\n");
	// Must fail for the test to mean anything: values read before the failure may be in memory,
	// yet the calls have to be refused.
	ASSERT_EQ(lens_correction_init(), -1);
	run_every_call(root);
}

} /* namespace */
