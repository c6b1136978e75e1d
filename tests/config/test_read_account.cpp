/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* The reader's structured account of what it found, beside its log lines. */
#include <gtest/gtest.h>
#include <syslog.h>

#include <string>
#include <vector>

#include "config_text.h"
#include "log_match.h"
#include "sample_config.h"
#include "state_snapshot.h"
#include "syslog_capture.h"
#include "temp_root.h"

#include "config/config.h"
#include "config/read_account.h"

using namespace lc_test;

namespace {

using problem = lc_read_problem;
using outcome = lc_read_outcome;

// Checks that reading a configuration reports each problem to an observer as a structured finding,
// while the same problems still reach the log. Each parameterised case writes an edited copy of
// the sample configuration under a temporary root and runs read_configuration with observe
// installed. The callback copies what it receives into an observed record, which is then compared
// with the expected findings and with the captured log. Observer and library state outlive a
// single test, so the fixture clears both; a last test reads with no observer at all.
struct finding {
	std::string group;
	std::string key;
	problem kind;
	outcome did;
	std::string value;
	// What the reader used instead, as text. The refused cases expect it empty, and so does the
	// calibration_file one, although that is defaulted.
	std::string fallback;
	// Memberwise comparison in declaration order: a field added here takes part at once, and each
	// row of the case table must then supply it.
	bool operator==(const finding &) const = default;
};

// GoogleTest finds this through the argument's namespace and uses it to print findings when a
// comparison of two lists fails.
std::ostream &operator<<(std::ostream &out, const finding &f)
{
	return out << "[" << f.group << "] " << f.key << " kind " << static_cast<int>(f.kind)
		   << (f.did == outcome::refused ? " refused" : " defaulted") << " value '"
		   << f.value << "' fallback '" << f.fallback << "'";
}

struct account_case {
	const char *name;
	std::string config;
	// In the order the reader reports them; an empty list means that the text must read without a
	// finding.
	std::vector<finding> findings;
};

void PrintTo(const account_case &c, std::ostream *out)
{
	*out << c.name;
}

// Starts from the untouched sample each time, so a case differs from it in one key only.
std::string set(const char *group, const char *key, const char *value)
{
	return config_set(sample_config, group, key, value);
}

// Built on the first call, not as a global, so the table does not depend on when sample_config is
// initialised.
const std::vector<account_case> &account_cases()
{
	// A missing group usually gives one finding with an empty key. CoefficientControlData.c3
	// differs: its five keys are each reported with their own default, "false" for ReadOnly and
	// "0" for the four numbers.
	static const std::vector<account_case> cases = {
		{"Sample", sample_config, {}},
		{"MathFracBitsOutOfRange",
		 set("Fixmath", "MathFracBits", "31"),
		 {{"Fixmath", "MathFracBits", problem::value_out_of_range, outcome::refused, "31",
		   ""}}},
		{"NoHWFracBits",
		 config_remove_key(sample_config, "Fixmath", "HWFracBits"),
		 {{"Fixmath", "HWFracBits", problem::key_missing, outcome::refused, "", ""}}},
		{"NoControlGroup",
		 config_remove_group(sample_config, "Control"),
		 {{"Control", "", problem::group_missing, outcome::refused, "", ""}}},
		{"CoefficientNotANumber",
		 set("Coefficients", "c2", "bent"),
		 {{"Coefficients", "c2", problem::value_unreadable, outcome::refused, "bent", ""}}},
		{"NbrCoeffsAboveTheLimit",
		 set("Coefficients", "NbrCoeffs", "1025"),
		 {{"Coefficients", "NbrCoeffs", problem::value_above_limit, outcome::refused,
		   "1025", ""}}},
		{"MissingCoefficient",
		 config_remove_key(sample_config, "Coefficients", "c4"),
		 {{"Coefficients", "c4", problem::key_missing, outcome::defaulted, "", "0"}}},
		{"UnreadableMax",
		 set("CoefficientControlData.c2", "Max", "high"),
		 {{"CoefficientControlData.c2", "Max", problem::value_unreadable,
		   outcome::defaulted, "high", "0"}}},
		{"NoControlDataGroup",
		 config_remove_group(sample_config, "CoefficientControlData.c3"),
		 {{"CoefficientControlData.c3", "ReadOnly", problem::group_missing,
		   outcome::defaulted, "", "false"},
		  {"CoefficientControlData.c3", "DefaultValue", problem::group_missing,
		   outcome::defaulted, "", "0"},
		  {"CoefficientControlData.c3", "Max", problem::group_missing, outcome::defaulted,
		   "", "0"},
		  {"CoefficientControlData.c3", "Min", problem::group_missing, outcome::defaulted,
		   "", "0"},
		  {"CoefficientControlData.c3", "Resolution", problem::group_missing,
		   outcome::defaulted, "", "0"}}},
		{"NoAlignmentGroup",
		 config_remove_group(sample_config, "Alignment"),
		 {{"Alignment", "", problem::group_missing, outcome::defaulted, "",
		   "crop factor 0, with alignment supported when the camera block supports "
		   "it"}}},
		{"UnreadableOffset",
		 set("OpticalAxis", "y_offset", "-"),
		 {{"OpticalAxis", "y_offset", problem::value_unreadable, outcome::refused, "-",
		   ""}}},
		{"NoAxisAnywhere",
		 config_remove_group(sample_config, "OpticalAxis"),
		 {{"", "", problem::calibration_file, outcome::defaulted, "", ""},
		  {"OpticalAxis", "", problem::no_optical_axis, outcome::refused, "", ""}}},
		{"DevicesMisnamed",
		 config_set(config_remove_key(sample_config, "Camera", "dev2"), "Camera", "dev3",
			    "1"),
		 {{"Camera", "dev2", problem::keys_misnamed, outcome::refused, "", ""}}},
		{"NbrDevicesAboveTheLimit",
		 set("Camera", "NbrDevices", "65"),
		 {{"Camera", "NbrDevices", problem::value_above_limit, outcome::refused, "65",
		   ""}}},
		{"NoCameraGroup",
		 config_remove_group(sample_config, "Camera"),
		 {{"Camera", "", problem::group_missing, outcome::defaulted, "", "no devices"}}},
		{"NotAKeyFile",
		 "[Fixmath\n",
		 {{"", "", problem::file_unreadable, outcome::refused, "", ""}}},
	};
	return cases;
}

struct observed {
	std::vector<finding> findings;
	std::vector<std::string> messages;
	std::vector<std::string> details;
};

void observe(const lc_read_finding &f, void *data)
{
	auto *o = static_cast<observed *>(data);
	// A finding may come without a value; std::string cannot be built from null, so null is
	// recorded as the empty string.
	o->findings.push_back(
		{f.group, f.key, f.problem, f.outcome, f.value ? f.value : "", f.fallback});
	o->messages.push_back(f.message);
	o->details.push_back(f.detail);
}

class ReadAccount : public ::testing::TestWithParam<account_case> {
protected:
	void SetUp() override
	{
		reset_library_state();
		logs_clear();
	}
	void TearDown() override
	{
		// The test hands the observer a pointer to its local record, so an observer left installed
		// would write through a dangling pointer in a later read.
		lc_read_set_observer(nullptr, nullptr);
		reset_library_state();
	}

	temp_root root;
};

} /* namespace */

/* Each problem is one finding, in the order of the log, carrying the very
 * line it was logged with and the value as the file holds it. */
TEST_P(ReadAccount, OneFindingPerProblemBesideTheLogLine)
{
	root.write(temp_root::config_file, GetParam().config);
	observed o;
	lc_read_set_observer(observe, &o);
	read_configuration();
	lc_read_set_observer(nullptr, nullptr);

	// Compares count, order and every field, so an extra finding fails as surely as a missing one.
	EXPECT_EQ(o.findings, GetParam().findings);
	/* Every finding's message is one of the lines logged, in order. */
	size_t at = 0;
	for (const std::string &m : o.messages) {
		// The position never moves back, which is what enforces the order: a message logged ahead
		// of its predecessor is not found, and the position runs to the end of the log.
		while (at < logs().size() && logs()[at].text != m)
			at++;
		EXPECT_LT(at, logs().size()) << "not logged: " << m << "\n" << logs_dump();
	}
	// The wording of the details is left open; they only have to say something.
	for (const std::string &d : o.details)
		EXPECT_FALSE(d.empty());
}

INSTANTIATE_TEST_SUITE_P(Config, ReadAccount, ::testing::ValuesIn(account_cases()),
			 [](const auto &param) { return std::string(param.param.name); });

namespace {

TEST(ReadAccountObserver, NoneByDefaultAndTheLogIsTheSame)
{
	temp_root root;
	reset_library_state();
	root.write(temp_root::config_file,
		   config_set(sample_config, "Fixmath", "MathFracBits", "31"));
	logs_clear();
	read_configuration();
	// One refused value leaves two log lines, from the key and from its group, while the same edit
	// gives a single finding in the table above.
	EXPECT_TRUE(logs_are({{LOG_ERR, "read_fixmath: MathFracBits 31 is outside 0..30"},
			      {LOG_ERR, "Failed to read Fixmath group"}}));
	// This test has no fixture, so it must clear the state itself.
	reset_library_state();
}

} /* namespace */
