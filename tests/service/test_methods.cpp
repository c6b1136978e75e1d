/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * Every method of the service through the library's own client functions:
 * what each setter changes, what the getters and the update callbacks then
 * report, and what is saved. The sample camera: mode 1, coefficients
 * (1, 0, -0.25, 0.125) at their defaults with c1 read-only and the others
 * within -1 to 1, alignment 0.5 and supported, optical axis (960, 540).
 */
#include <math.h>

#include <functional>

#include "client/client.h"
#include "service_fixture.h"

using namespace lc_service_test;

namespace {

// Fixture that adds a client handle and one update callback to the running service, so that a test
// can compare three views of a change: the getters of the library, its callbacks (`updates`) and
// the raw bus signals (`signals`). The callback holds a pointer to `updates`, so the node has to
// be freed while the fixture still exists.
class ServiceMethods : public service_test {
protected:
	void SetUp() override
	{
		service_test::SetUp();
		// A fatal assertion in the base SetUp leaves only that function, so it has to be checked
		// here before a client is made for a service that may not be up.
		if (HasFatalFailure())
			return;
		client = lens_correction_client_set_init(1);
		ASSERT_NE(client, nullptr);
		node = lens_correction_client_register_updated_callback(record_update, &updates);
		// The tests count updates exactly, so none may start until the callbacks' proxy has
		// reached this state. The state changes on the default context, which therefore has to be
		// iterated.
		ASSERT_TRUE(iterate_default_until(
			[] { return lc_updates_inspect().proxy_state == 2; }));
	}

	void TearDown() override
	{
		// TearDown runs after a failed SetUp too, where either pointer may still be null. The node
		// and the handle go before the base class takes down what they talk to.
		if (node)
			lens_correction_client_free_updated_callback(node);
		if (client)
			lens_correction_client_set_free(client);
		service_test::TearDown();
	}

	// Reads the set through the library. Both getters share one signature, but the last two
	// numbers differ in meaning: enabled and automatic for GetParameters, as in (1, 0), and the
	// optical axis for GetLensCorrection, as in (960, 540).
	parameter_set client_get(bool lens_correction = false)
	{
		parameter_set set;
		uint32_t count = 0;
		double *values = nullptr;
		const int rc = (lens_correction ? lens_correction_client_get_lens_correction
						: lens_correction_client_get_parameters)(
			client, &set.mode, &count, &values, &set.a, &set.b);
		EXPECT_EQ(rc, 0);
		if (values)
			set.values.assign(values, values + count);
		// The array belongs to the caller and is copied into the set first. g_free accepts the
		// null that is left when nothing was returned.
		g_free(values);
		return set;
	}

	double client_get_alignment()
	{
		// Starts outside the accepted range of 0 to 1, so an output that was never written cannot
		// pass for an alignment.
		double alignment = -1.0;
		EXPECT_EQ(lens_correction_client_get_alignment(client, &alignment), 0);
		return alignment;
	}

	/* Whatever the service emitted before this has reached both the
	 * callbacks and the raw subscription: the replies come after it on
	 * each connection. */
	void settle()
	{
		client_get();
		raw_get();
		// The synchronous calls above do not run the default context, so signals that arrived
		// before the replies are still queued there. FALSE ends the loop when nothing is ready
		// instead of blocking.
		while (g_main_context_iteration(nullptr, FALSE)) {
		}
	}

	lc_client *client = nullptr;
	lc_callback_node *node = nullptr;
	update_log updates;
};

TEST_F(ServiceMethods, StartsWithTheSavedConfiguration)
{
	EXPECT_EQ(client_get(), (parameter_set{1, sample_coefficients, 1, 0}));
	EXPECT_EQ(client_get(true), (parameter_set{1, sample_coefficients, 960, 540}));
	EXPECT_EQ(client_get_alignment(), 0.5);
	// Neither 0 nor 1, so the check below fails if the call leaves it unwritten.
	uint32_t support = 7;
	EXPECT_EQ(lens_correction_client_get_alignment_support(client, &support), 0);
	EXPECT_EQ(support, 1u);
	settle();
	// Reading must not count as a change: after all the getters above, neither listener has heard
	// anything.
	EXPECT_EQ(updates.size(), 0u);
	EXPECT_EQ(signals->size(), 0u);
}

struct setter_case {
	const char *name;
	std::function<int(lc_client *)> call;
	parameter_set expected;		/* GetParameters and the signal afterwards */
	std::vector<std::string> saved; /* lines of the configuration file afterwards */
	// Alignment is not part of the parameter set, so it is checked separately. Cases that leave
	// this out assert that their setter did not move it from 0.5.
	double alignment = 0.5;
};

/* Test output names the case; its bytes (padding included) say nothing. */
[[maybe_unused]] void PrintTo(const setter_case &c, std::ostream *os)
{
	*os << c.name;
}

// Each case runs in a fixture of its own and so starts from the sample configuration. The names
// become test names and must be unique, with only letters, digits and underscores. Some cases set
// what is already there, such as EnabledOnStaysManual, where 5 counts as on; they still expect one
// update.
const setter_case setter_cases[] = {
	{"CoefficientsByNumber",
	 [](lc_client *c) {
		 // Coefficient numbers count from 1, so 2 and 3 are the second and third entries of the
		 // expected set. c4 is not named and keeps 0.125.
		 const uint32_t numbers[] = {2, 3};
		 const double values[] = {0.5, -0.125};
		 return lens_correction_client_set_coefficients(c, 2, numbers, values);
	 },
	 {1, {1.0, 0.5, -0.125, 0.125}, 1, 0},
	 {"c2=0.5", "c3=-0.125", "c4=0.125"}},
	{"CoefficientGivenTwiceTakesTheLaterValue",
	 [](lc_client *c) {
		 // Both entries belong to one call, so a single update with -0.5 is expected and 0.25 must
		 // not show up in one of its own.
		 const uint32_t numbers[] = {4, 4};
		 const double values[] = {0.25, -0.5};
		 return lens_correction_client_set_coefficients(c, 2, numbers, values);
	 },
	 {1, {1.0, 0.0, -0.25, -0.5}, 1, 0},
	 {"c4=-0.5"}},
	{"CoefficientRoundedToTheStoredStep",
	 [](lc_client *c) {
		 // 0.1 * 65536 is 6553.6, which rounds to 6554. 6554 / 65536 is exactly 0.100006103515625,
		 // so the comparison with == and the text in the file both hold.
		 const uint32_t number = 2;
		 const double value = 0.1;
		 return lens_correction_client_set_coefficients(c, 1, &number, &value);
	 },
	 /* 16 fraction bits: 0.1 is stored as 6554 / 65536. */
	 {1, {1.0, 6554 / 65536.0, -0.25, 0.125}, 1, 0},
	 {"c2=0.100006103515625"}},
	{"ReadOnlyCoefficientAcceptsItsOwnValue",
	 [](lc_client *c) {
		 // Only a different value for c1 is refused. Sending its present 1.0 along with a real
		 // change to c3 has to work, as a caller that writes back a whole set would do.
		 const uint32_t numbers[] = {1, 3};
		 const double values[] = {1.0, 0.75};
		 return lens_correction_client_set_coefficients(c, 2, numbers, values);
	 },
	 {1, {1.0, 0.0, 0.75, 0.125}, 1, 0},
	 {"c1=1", "c3=0.75"}},
	{"ParametersAllCoefficientsAndAutomatic",
	 [](lc_client *c) {
		 // Enabled and automatic together give mode 2. The values are stored as the manual
		 // coefficients and reported by GetParameters even though mode 2 does not use them.
		 const double values[] = {1.0, -0.5, 0.75, 0.0};
		 return lens_correction_client_set_parameters(c, 4, values, 1, 1);
	 },
	 {2, {1.0, -0.5, 0.75, 0.0}, 1, 1},
	 {"Mode=2", "c2=-0.5", "c3=0.75", "c4=0"}},
	{"ParametersFirstCoefficientsAndOff",
	 [](lc_client *c) {
		 // The array fills from c1 upwards, so two values cover c1 and c2, while c3 and c4 keep
		 // -0.25 and 0.125.
		 const double values[] = {1.0, 0.25};
		 return lens_correction_client_set_parameters(c, 2, values, 0, 0);
	 },
	 {0, {1.0, 0.25, -0.25, 0.125}, 0, 0},
	 {"Mode=0", "c2=0.25", "c3=-0.25"}},
	{"ParametersFlagsOnly",
	 [](lc_client *c) { return lens_correction_client_set_parameters(c, 0, nullptr, 1, 0); },
	 {1, sample_coefficients, 1, 0},
	 {"Mode=1"}},
	{"EnabledOff",
	 [](lc_client *c) { return lens_correction_client_set_enabled(c, 0); },
	 {0, sample_coefficients, 0, 0},
	 {"Mode=0"}},
	{"EnabledOnStaysManual",
	 [](lc_client *c) { return lens_correction_client_set_enabled(c, 5); },
	 {1, sample_coefficients, 1, 0},
	 {"Mode=1"}},
	{"AutomaticOn",
	 [](lc_client *c) { return lens_correction_client_set_automatic(c, 1); },
	 {2, sample_coefficients, 1, 1},
	 {"Mode=2"}},
	{"ModeOff",
	 [](lc_client *c) { return lens_correction_client_set_mode(c, 0); },
	 {0, sample_coefficients, 0, 0},
	 {"Mode=0"}},
	{"ModeAutomatic",
	 [](lc_client *c) { return lens_correction_client_set_mode(c, 2); },
	 {2, sample_coefficients, 1, 1},
	 {"Mode=2"}},
	{"Alignment",
	 [](lc_client *c) { return lens_correction_client_set_alignment(c, 0.25); },
	 {1, sample_coefficients, 1, 0},
	 {"CropFactor=0.25"},
	 0.25},
	{"AlignmentAtItsEnd",
	 [](lc_client *c) { return lens_correction_client_set_alignment(c, 1.0); },
	 {1, sample_coefficients, 1, 0},
	 {"CropFactor=1"},
	 1.0},
	{"DefaultsWhenAtTheDefaults",
	 [](lc_client *c) { return lens_correction_client_set_defaults(c); },
	 {1, sample_coefficients, 1, 0},
	 {"c3=-0.25", "c4=0.125"}},
};

class ServiceSetters : public ServiceMethods, public testing::WithParamInterface<setter_case> {};

/* Each setter: 0, one update with the set that GetParameters then returns,
 * on the library's callbacks and on the bus alike, and the file saved. */
TEST_P(ServiceSetters, ReportAndSaveTheirChange)
{
	const setter_case &c = GetParam();
	ASSERT_EQ(c.call(client), 0) << daemon.output();

	// Waits for both listeners, since they are on separate connections and either may be first.
	// The settle that follows lets a surplus second update arrive, which the exact comparisons
	// would then catch.
	ASSERT_TRUE(
		iterate_default_until([&] { return updates.size() >= 1 && signals->size() >= 1; }));
	settle();
	EXPECT_EQ(updates.all(), std::vector<parameter_set>{c.expected});
	EXPECT_EQ(signals->sets(), std::vector<parameter_set>{c.expected});
	EXPECT_EQ(client_get(), c.expected);
	EXPECT_EQ(client_get_alignment(), c.alignment);

	const std::string saved = config_file();
	// The newlines on both sides force a whole-line match; without them "c4=0" would also be found
	// in "c4=0.125".
	for (const std::string &line : c.saved)
		EXPECT_NE(saved.find("\n" + line + "\n"), std::string::npos) << line << "\n"
									     << saved;
}

INSTANTIATE_TEST_SUITE_P(Service, ServiceSetters, testing::ValuesIn(setter_cases),
			 [](const auto &param) { return std::string(param.param.name); });

/* "enabled" and "automatic" are views of the one mode: each call from each
 * mode, and what the parameter set then says. */
TEST_F(ServiceMethods, FlagsAndModeMoveTogether)
{
	enum call { enabled, automatic, mode, flags };
	struct transition {
		int32_t from;
		call what;
		int arg;  /* the flag or mode; for flags: enabled */
		int arg2; /* for flags: automatic */
		uint32_t to;
	};
	// Enabling moves only mode 0, to 1, and leaves 2 alone. Turning automatic off moves only mode
	// 2, to 1 and not to 0, while turning it on gives 2 even from 0. Rows whose mode does not
	// change, such as {0, enabled, 0, 0, 0}, expect an update as well.
	constexpr transition transitions[] = {
		{0, enabled, 0, 0, 0},	 {0, enabled, 1, 0, 1},	  {1, enabled, 0, 0, 0},
		{1, enabled, 1, 0, 1},	 {2, enabled, 0, 0, 0},	  {2, enabled, 1, 0, 2},
		{0, automatic, 0, 0, 0}, {0, automatic, 1, 0, 2}, {1, automatic, 0, 0, 1},
		{1, automatic, 1, 0, 2}, {2, automatic, 0, 0, 1}, {2, automatic, 1, 0, 2},
		{0, mode, 2, 0, 2},	 {2, mode, 1, 0, 1},	  {1, mode, 0, 0, 0},
		{0, flags, 1, 1, 2},	 {2, flags, 1, 0, 1},	  {1, flags, 0, 0, 0},
		{2, flags, 1, 1, 2},	 {0, flags, 0, 0, 0},
	};
	for (const transition &t : transitions) {
		SCOPED_TRACE(testing::Message() << "from mode " << t.from << ", call " << t.what
						<< "(" << t.arg << ", " << t.arg2 << ")");
		// All rows share one daemon, so each sets its own starting mode. That call sends an update
		// too, which has to arrive and be cleared before the call under test.
		ASSERT_EQ(lens_correction_client_set_mode(client, t.from), 0);
		settle();
		updates.clear();
		signals->clear();

		int rc = -1;
		switch (t.what) {
		case enabled:
			rc = lens_correction_client_set_enabled(client, t.arg);
			break;
		case automatic:
			rc = lens_correction_client_set_automatic(client, t.arg);
			break;
		case mode:
			rc = lens_correction_client_set_mode(client, t.arg);
			break;
		case flags:
			rc = lens_correction_client_set_parameters(client, 0, nullptr, t.arg,
								   t.arg2);
			break;
		}
		ASSERT_EQ(rc, 0);
		// Mode 0 gives the flags (0, 0), mode 1 gives (1, 0) and mode 2 gives (1, 1).
		const parameter_set expected{t.to, sample_coefficients, t.to != 0, t.to == 2};
		ASSERT_TRUE(iterate_default_until([&] { return updates.size() >= 1; }));
		settle();
		EXPECT_EQ(updates.all(), std::vector<parameter_set>{expected});
		EXPECT_EQ(client_get(), expected);
		EXPECT_NE(config_file().find("\nMode=" + std::to_string(t.to) + "\n"),
			  std::string::npos);
	}
}

/* GetLensCorrection: the coefficients in use, which in mode 2 are the
 * automatic ones, each coefficient's default, c1 included although it is
 * read-only; and the optical axis. */
TEST_F(ServiceMethods, LensCorrectionShowsTheCoefficientsInUse)
{
	const uint32_t numbers[] = {2, 3};
	const double values[] = {0.5, 0.25};
	const std::vector<double> manual{1.0, 0.5, 0.25, 0.125};
	ASSERT_EQ(lens_correction_client_set_coefficients(client, 2, numbers, values), 0);
	EXPECT_EQ(client_get(true), (parameter_set{1, manual, 960, 540}));

	ASSERT_EQ(lens_correction_client_set_automatic(client, 1), 0);
	EXPECT_EQ(client_get(true), (parameter_set{2, sample_coefficients, 960, 540}));
	EXPECT_EQ(client_get(), (parameter_set{2, manual, 1, 1}));

	// Leaving mode 2 brings the manual values back into use, which shows that the automatic ones
	// never overwrote them.
	ASSERT_EQ(lens_correction_client_set_enabled(client, 0), 0);
	EXPECT_EQ(client_get(true), (parameter_set{0, manual, 960, 540}));
}

/* The defaults replace the manual coefficients; mode and alignment stay. */
TEST_F(ServiceMethods, ResetToDefaultsResetsTheCoefficientsOnly)
{
	// c1 has to be its own 1.0, as it is read-only. The others all differ from their defaults, so
	// the reset has something to undo in each, and -1.0 is the lower limit itself.
	const double values[] = {1.0, 0.75, 0.5, -1.0};
	ASSERT_EQ(lens_correction_client_set_parameters(client, 4, values, 1, 1), 0);
	ASSERT_EQ(lens_correction_client_set_alignment(client, 0.75), 0);
	// The two setters send one update each. Both must be in before the log is cleared, or a late
	// one would be counted as the reset's.
	ASSERT_TRUE(iterate_default_until([&] { return updates.size() >= 2; }));
	settle();
	updates.clear();

	ASSERT_EQ(lens_correction_client_set_defaults(client), 0);
	const parameter_set expected{2, sample_coefficients, 1, 1};
	ASSERT_TRUE(iterate_default_until([&] { return updates.size() >= 1; }));
	settle();
	EXPECT_EQ(updates.all(), std::vector<parameter_set>{expected});
	EXPECT_EQ(client_get(), expected);
	EXPECT_EQ(client_get(true), (parameter_set{2, sample_coefficients, 960, 540}));
	EXPECT_EQ(client_get_alignment(), 0.75);
	const std::string saved = config_file();
	for (const char *line : {"c2=0", "c3=-0.25", "c4=0.125", "Mode=2", "CropFactor=0.75"})
		EXPECT_NE(saved.find(std::string("\n") + line + "\n"), std::string::npos) << line;
}

/* Refused through the client: -1, no update, nothing changed, nothing
 * saved. */
TEST_F(ServiceMethods, RefusedChangesLeaveEverythingAsItWas)
{
	struct refusal {
		const char *what;
		std::function<int(lc_client *)> call;
	};
	// The lambdas capture these by reference because the client takes a pointer to the numbers;
	// they are declared before the table and so outlive it.
	const uint32_t c1 = 1, c2 = 2, c5 = 5;
	const refusal refusals[] = {
		{"mode 3", [](lc_client *c) { return lens_correction_client_set_mode(c, 3); }},
		{"mode -1", [](lc_client *c) { return lens_correction_client_set_mode(c, -1); }},
		{"c5",
		 [&](lc_client *c) {
			 const double v = 0.0;
			 return lens_correction_client_set_coefficients(c, 1, &c5, &v);
		 }},
		{"c2 above its limit",
		 [&](lc_client *c) {
			 // With 16 fraction bits this would round to exactly 1.0, so it is refused only if the
			 // limit is checked before the rounding.
			 const double v = 1.0000001;
			 return lens_correction_client_set_coefficients(c, 1, &c2, &v);
		 }},
		{"c2 NaN",
		 [&](lc_client *c) {
			 // Every ordered comparison with NaN is false, so a plain "below minimum or above
			 // maximum" test would let it through.
			 const double v = NAN;
			 return lens_correction_client_set_coefficients(c, 1, &c2, &v);
		 }},
		{"c2 infinite",
		 [&](lc_client *c) {
			 const double v = -INFINITY;
			 return lens_correction_client_set_coefficients(c, 1, &c2, &v);
		 }},
		{"read-only c1",
		 [&](lc_client *c) {
			 const double v = 0.75;
			 return lens_correction_client_set_coefficients(c, 1, &c1, &v);
		 }},
		{"a good entry with a bad one",
		 [&](lc_client *c) {
			 // The valid entry comes first, so a service that applied entries as it read them
			 // would leave c2 at 0.5. The call has to take effect as a whole or not at all.
			 const uint32_t numbers[] = {2, 5};
			 const double values[] = {0.5, 0.0};
			 return lens_correction_client_set_coefficients(c, 2, numbers, values);
		 }},
		{"parameters with c3 beyond its limit",
		 [](lc_client *c) {
			 const double values[] = {1.0, 0.0, -1.5, 0.0};
			 return lens_correction_client_set_parameters(c, 4, values, 1, 1);
		 }},
		{"parameters changing read-only c1",
		 [](lc_client *c) {
			 const double values[] = {0.5};
			 return lens_correction_client_set_parameters(c, 1, values, 1, 0);
		 }},
		{"parameters with five coefficients",
		 [](lc_client *c) {
			 // The first four values are acceptable by themselves; the call is refused for the
			 // fifth, which has no coefficient to go to.
			 const double values[] = {1.0, 0.0, 0.0, 0.0, 0.0};
			 return lens_correction_client_set_parameters(c, 5, values, 1, 0);
		 }},
		{"automatic without enabled",
		 [](lc_client *c) {
			 // No mode stands for automatic but not enabled, so the pair is refused rather than
			 // turned into mode 0 or 2.
			 return lens_correction_client_set_parameters(c, 0, nullptr, 0, 1);
		 }},
		{"parameters with enabled 2",
		 [](lc_client *c) {
			 // The flags here must be 0 or 1, unlike in the setter for enabled alone, which takes
			 // 5 as on.
			 return lens_correction_client_set_parameters(c, 0, nullptr, 2, 0);
		 }},
		{"alignment 1.5",
		 [](lc_client *c) { return lens_correction_client_set_alignment(c, 1.5); }},
		{"alignment -0.25",
		 [](lc_client *c) { return lens_correction_client_set_alignment(c, -0.25); }},
		{"alignment NaN",
		 [](lc_client *c) { return lens_correction_client_set_alignment(c, NAN); }},
	};

	// Comparing the whole text also catches a save that changes no value, because the key-file
	// writer would turn the sample's "c1=1.0" into "c1=1".
	const std::string saved = config_file();
	for (const refusal &r : refusals) {
		SCOPED_TRACE(r.what);
		EXPECT_EQ(r.call(client), -1);
		EXPECT_EQ(client_get(), (parameter_set{1, sample_coefficients, 1, 0}));
		EXPECT_EQ(client_get_alignment(), 0.5);
		EXPECT_EQ(config_file(), saved);
	}
	// The logs are not cleared between the refusals, so one check after the loop covers them all.
	settle();
	EXPECT_EQ(updates.size(), 0u);
	EXPECT_EQ(signals->size(), 0u);
	EXPECT_TRUE(daemon.running());
}

/* Values set through the service are what a new start of it reads. */
TEST_F(ServiceMethods, ValuesSurviveARestart)
{
	// All of these are exact in 16 fraction bits, 0.0625 being 4096 / 65536, so they come back
	// equal after being saved and read.
	const double values[] = {1.0, 0.25, -0.5, 0.0625};
	const parameter_set expected{2, {1.0, 0.25, -0.5, 0.0625}, 1, 1};
	ASSERT_EQ(lens_correction_client_set_parameters(client, 4, values, 1, 1), 0);
	ASSERT_EQ(lens_correction_client_set_alignment(client, 0.75), 0);

	stop_daemon(SIGTERM);
	// The old owner has to be gone first, so that the owner read after the restart is certainly
	// the new daemon.
	ASSERT_EQ(service_owner(), "");
	restart_daemon();
	EXPECT_EQ(raw_get(), expected);
	EXPECT_EQ(raw_get("GetLensCorrection"), (parameter_set{2, sample_coefficients, 960, 540}));
	EXPECT_EQ(raw_get_alignment(), 0.75);

	/* The same handle, once its proxy has seen the new owner. */
	const std::string owner = service_owner();
	// The proxy learns of the new owner from a signal handled on the default context. Until then
	// it may report no owner or the old one; g_strcmp0 copes with the null.
	ASSERT_TRUE(iterate_default_until([&] {
		g_autofree char *known = g_dbus_proxy_get_name_owner(client->proxy);
		return g_strcmp0(known, owner.c_str()) == 0;
	}));
	EXPECT_EQ(client_get(), expected);
}

class ServiceWithoutAlignment : public ServiceMethods {
protected:
	// Keeps the base SetUp from starting the service with its usual setup, since SetUp below
	// starts it with a different one.
	ServiceWithoutAlignment() { start_in_setup = false; }
	void SetUp() override
	{
		service_setup setup;
		setup.image_control = false; /* no camera block that supports it */
		start_service(setup);
		// Has to come after the start, because it connects the client and the callback to the
		// running service. Its check for fatal failures also covers a failed start above.
		ServiceMethods::SetUp();
	}
};

/* A camera without alignment support: every SetAlignment is refused as not
 * supported, which the client reports as 2, and nothing changes. */
TEST_F(ServiceWithoutAlignment, AlignmentIsNotSupported)
{
	uint32_t support = 7;
	ASSERT_EQ(lens_correction_client_get_alignment_support(client, &support), 0);
	EXPECT_EQ(support, 0u);
	const std::string saved = config_file();
	// 0.5 is the present value, and 7.0 and -1.0 are out of range. All still give 2 and not 0 or
	// -1, so missing support is decided before the value is looked at.
	for (double a : {0.25, 0.5, 7.0, -1.0}) {
		SCOPED_TRACE(a);
		EXPECT_EQ(lens_correction_client_set_alignment(client, a), 2);
	}
	EXPECT_EQ(client_get_alignment(), 0.5);
	EXPECT_EQ(config_file(), saved);

	// The client reduces the error to a number, so a raw call is needed to check the D-Bus error
	// name itself.
	g_autoptr(GError) error = nullptr;
	g_autoptr(GVariant) reply = raw_call("SetAlignment", g_variant_new("(d)", 0.25), &error);
	ASSERT_EQ(reply, nullptr);
	g_autofree char *name = g_dbus_error_get_remote_error(error);
	EXPECT_STREQ(name, lc_error_not_supported);
	settle();
	EXPECT_EQ(updates.size(), 0u);
	EXPECT_EQ(signals->size(), 0u);
}

} /* namespace */
