/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * The service method wrappers: what each one sends, and what it makes of
 * each reply, in both modes. The calls block; no test context is iterated.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <syslog.h>

#include <functional>
#include <memory>

#include "service_script.h"
#include "syslog_capture.h"
#include "test_bus.h"

#include "lens_correction.h"

using namespace lc_client_test;
using lc_test::test_reply;

namespace {

// Gives unique_ptr the library's own release function, so the handle is also freed when a failed
// ASSERT leaves the test early. unique_ptr skips the deleter for a null handle, so a failed init
// frees nothing.
struct client_deleter {
	void operator()(lc_client *c) const { lens_correction_client_set_free(c); }
};
using client_ptr = std::unique_ptr<lc_client, client_deleter>;

/* A bus, the scripted service and a handle in the mode of the test. */
class MethodTest : public testing::TestWithParam<int> {
protected:
	// The bus and the service are members and thus already exist when the handle is opened here.
	// The log is cleared last, so that messages from opening the handle do not count in the tests
	// that expect an empty log. If the assertion fails, googletest does not run the test body.
	void SetUp() override
	{
		client.reset(lens_correction_client_set_init(GetParam()));
		ASSERT_NE(client, nullptr);
		lc_test::logs_clear();
	}

	// The order of these three members matters. The service is built on the bus, so the bus comes
	// first; destruction runs backwards and frees the handle while the service and the bus still
	// exist.
	lc_test::test_bus bus;
	scripted_service service{bus};
	client_ptr client;
};

// Turns the test parameter into the suffix of the test name: 1 gives "synchronous", 0 gives
// "private_context". googletest needs these suffixes to be unique and made of letters, digits and
// underscores.
std::string mode_name(const testing::TestParamInfo<int> &info)
{
	return info.param ? "synchronous" : "private_context";
}

/* ---- what each wrapper sends ------------------------------------------ */

struct send_case {
	const char *name;
	// Binds one wrapper to fixed arguments, so that the loops over the table need only a handle
	// and get the wrapper's own result back.
	std::function<int(lc_client *)> call;
	const char *method;
	const char *args; /* the tuple sent, null for no arguments */
};

// Values that expose a loss of precision on the way: -0.1 has no exact binary form, and 1e-300
// would become 0 in a float.
const double three_values[] = {1.5, -0.1, 1e-300};
// The numbers have gaps, so a wrapper that sent the array index in place of the number would be
// caught: the third entry must carry 7, not 2.
const uint32_t coefficient_numbers[] = {0, 3, 7};
const double coefficient_values[] = {1.0, -0.25, 4.0e-7};

// The expected tuples are GVariant text, where the spelling fixes the type: a bare 7 is an int32,
// 1.5 a double, and an unsigned value needs the "uint32" prefix. "@ad []" names the type because
// an empty array has no element to infer it from, and the trailing comma in "(5,)" makes a tuple
// of one. The switches arrive as 0 or 1, so 5 and -2 both become 1, while the mode passes through
// unchanged, even as -3.
const send_case send_cases[] = {
	{"set_parameters",
	 [](lc_client *c) {
		 return lens_correction_client_set_parameters(c, 3, three_values, 7, -8);
	 },
	 "SetParameters", "(uint32 3, [1.5, -0.1, 1e-300], 7, -8)"},
	{"set_parameters_empty",
	 [](lc_client *c) { return lens_correction_client_set_parameters(c, 0, nullptr, 0, -1); },
	 "SetParameters", "(uint32 0, @ad [], 0, -1)"},
	{"set_coefficients",
	 [](lc_client *c) {
		 // The comparison of dictionaries depends on the order of entries, so the wrapper has to
		 // send them in the order of the input arrays.
		 return lens_correction_client_set_coefficients(c, 3, coefficient_numbers,
								coefficient_values);
	 },
	 "SetCoefficients", "({uint32 0: 1.0, 3: -0.25, 7: 4.0e-7},)"},
	{"set_coefficients_one",
	 [](lc_client *c) {
		 // The offsets pair number 7 with value -0.25, a pair that the case before does not
		 // contain, so both arrays must be read from the pointers given.
		 return lens_correction_client_set_coefficients(c, 1, coefficient_numbers + 2,
								coefficient_values + 1);
	 },
	 "SetCoefficients", "({uint32 7: -0.25},)"},
	{"set_enabled_5", [](lc_client *c) { return lens_correction_client_set_enabled(c, 5); },
	 "SetEnabled", "(1,)"},
	{"set_enabled_negative",
	 [](lc_client *c) { return lens_correction_client_set_enabled(c, -2); }, "SetEnabled",
	 "(1,)"},
	{"set_enabled_0", [](lc_client *c) { return lens_correction_client_set_enabled(c, 0); },
	 "SetEnabled", "(0,)"},
	{"set_automatic_0", [](lc_client *c) { return lens_correction_client_set_automatic(c, 0); },
	 "SetAutomatic", "(0,)"},
	{"set_automatic_9", [](lc_client *c) { return lens_correction_client_set_automatic(c, 9); },
	 "SetAutomatic", "(1,)"},
	{"set_mode_5", [](lc_client *c) { return lens_correction_client_set_mode(c, 5); },
	 "SetMode", "(5,)"},
	{"set_mode_negative", [](lc_client *c) { return lens_correction_client_set_mode(c, -3); },
	 "SetMode", "(-3,)"},
	{"set_alignment",
	 [](lc_client *c) { return lens_correction_client_set_alignment(c, -0.3); }, "SetAlignment",
	 "(-0.3,)"},
	{"set_defaults", [](lc_client *c) { return lens_correction_client_set_defaults(c); },
	 "ResetToDefaults", nullptr},
};

// No reply is scripted here, so the expected result 0 relies on the service's default reply
// counting as success.
TEST_P(MethodTest, SettersSendExactArguments)
{
	for (const send_case &c : send_cases) {
		SCOPED_TRACE(c.name);
		lc_test::logs_clear();
		// The service keeps recording over the whole loop, so each case compares with the count
		// before its own call. Exactly one more also rules out a wrapper that calls twice.
		const size_t before = service.calls().size();
		EXPECT_EQ(c.call(client.get()), 0);
		// A local copy of the record; the reference taken from it below stays valid for the rest
		// of this pass.
		auto calls = service.calls();
		ASSERT_EQ(calls.size(), before + 1);
		const recorded_call &sent = calls.back();
		EXPECT_EQ(sent.call.member, c.method);
		EXPECT_EQ(sent.call.path, service_path);
		EXPECT_EQ(sent.call.interface, service_interface);
		if (c.args) {
			auto expected = parse(c.args);
			ASSERT_NE(sent.args, nullptr);
			// g_variant_equal compares types as well as values: an int32 1 sent as a uint32 1
			// would fail here.
			EXPECT_TRUE(g_variant_equal(sent.args.get(), expected.get()))
				<< "sent " << sent.call.args << ", expected " << c.args;
		} else {
			EXPECT_EQ(sent.args, nullptr) << sent.call.args;
		}
		EXPECT_TRUE(lc_test::logs().empty()) << lc_test::logs_dump();
	}
}

/* Getters call without arguments. */
TEST_P(MethodTest, GettersSendNoArguments)
{
	uint32_t u = 0, n = 0;
	int32_t a = 0, b = 0;
	double *values = nullptr;
	double d = 0;
	// The results of these calls are not checked, since this test looks only at what reached the
	// service.
	lens_correction_client_get_parameters(client.get(), &u, &n, &values, &a, &b);
	g_free(values);
	lens_correction_client_get_lens_correction(client.get(), &u, &n, &values, &a, &b);
	g_free(values);
	lens_correction_client_get_alignment(client.get(), &d);
	lens_correction_client_get_alignment_support(client.get(), &u);
	auto calls = service.calls();
	ASSERT_EQ(calls.size(), 4u);
	const char *methods[] = {"GetParameters", "GetLensCorrection", "GetAlignment",
				 "GetAlignmentSupport"};
	for (size_t i = 0; i < 4; i++) {
		EXPECT_EQ(calls[i].call.member, methods[i]);
		EXPECT_EQ(calls[i].call.signature, "");
	}
}

/* ---- what the setters make of a reply --------------------------------- */

struct setter_reply_case {
	const char *name;
	test_reply reply;
	int result;
};

TEST_P(MethodTest, SettersTakeAnyReplyAsSuccessAndAnErrorAsFailure)
{
	// Only the kind of reply decides the result. A normal reply gives 0 whatever it contains, even
	// a string and a number that no setter expects, and an error reply gives -1.
	const setter_reply_case replies[] = {
		{"empty", test_reply::empty(), 0},
		{"unexpected_value", reply_of("('whatever', 3)"), 0},
		{"error", test_reply::error("com.tovo.LensCorrection.Error.Failed"), -1},
		{"not_supported", test_reply::error("com.tovo.LensCorrection.Error.NotSupported"),
		 -1},
	};
	for (const setter_reply_case &r : replies) {
		for (const send_case &c : send_cases) {
			/* set_alignment tells "not supported" apart, below. */
			if (std::string(c.method) == "SetAlignment")
				continue;
			SCOPED_TRACE(std::string(r.name) + " to " + c.name);
			// Replies are scripted by method name, and several cases share a method, so the reply
			// is set again before each call.
			service.answer(c.method, r.reply);
			EXPECT_EQ(c.call(client.get()), r.result);
		}
	}
	/* A failed call is not logged. */
	EXPECT_TRUE(lc_test::logs().empty()) << lc_test::logs_dump();
}

TEST_P(MethodTest, SetAlignmentTellsNotSupportedApart)
{
	// The result 2 needs the complete error name. "similar_name" ends the same way under another
	// prefix, and "prefix_of_name" adds one letter to the right name, so neither a comparison of
	// the last part nor one limited to the expected length would pass.
	const setter_reply_case replies[] = {
		{"empty", test_reply::empty(), 0},
		{"value", reply_of("(1.0,)"), 0},
		{"not_supported", test_reply::error("com.tovo.LensCorrection.Error.NotSupported"),
		 2},
		{"other_error", test_reply::error("com.tovo.LensCorrection.Error.Failed"), -1},
		{"similar_name", test_reply::error("org.freedesktop.DBus.Error.NotSupported"), -1},
		{"prefix_of_name", test_reply::error("com.tovo.LensCorrection.Error.NotSupportedX"),
		 -1},
	};
	for (const setter_reply_case &r : replies) {
		SCOPED_TRACE(r.name);
		service.answer("SetAlignment", r.reply);
		EXPECT_EQ(lens_correction_client_set_alignment(client.get(), 0.5), r.result);
	}
	EXPECT_TRUE(lc_test::logs().empty()) << lc_test::logs_dump();
}

/* No service at all: the bus answers with an error of its own. */
class NoServiceTest : public testing::TestWithParam<int> {};

// No scripted service is created, so nobody owns the name on this bus. Opening the handle still
// has to succeed; only the calls fail.
TEST_P(NoServiceTest, CallsFail)
{
	lc_test::test_bus bus;
	client_ptr client(lens_correction_client_set_init(GetParam()));
	ASSERT_NE(client, nullptr);
	lc_test::logs_clear();
	EXPECT_EQ(lens_correction_client_set_alignment(client.get(), 0.5), -1);
	EXPECT_EQ(lens_correction_client_set_defaults(client.get()), -1);
	// A marker value: the failed getter has to leave it in place.
	double d = 7;
	EXPECT_EQ(lens_correction_client_get_alignment(client.get(), &d), -1);
	EXPECT_EQ(d, 7);
	EXPECT_TRUE(lc_test::logs().empty()) << lc_test::logs_dump();
}

INSTANTIATE_TEST_SUITE_P(Modes, NoServiceTest, testing::Values(1, 0), mode_name);

/* ---- what the parameter-set getters make of a reply ------------------- */

using getter_fn = int (*)(lc_client *, uint32_t *, uint32_t *, double **, int32_t *, int32_t *);
// Both parameter-set getters have the same signature, so one table lets the tests run the same
// cases on each.
struct getter_case {
	const char *method;
	getter_fn get;
};
const getter_case parameter_getters[] = {
	{"GetParameters", lens_correction_client_get_parameters},
	{"GetLensCorrection", lens_correction_client_get_lens_correction},
};

/* What the outputs hold before a call: a wrapper that leaves one alone
 * leaves this. */
constexpr uint32_t untouched_u = 0xdeadbeef;
constexpr int32_t untouched_i = -123456;
// Only the address of this array matters, as a marker that is neither null nor memory a getter
// could allocate. Null would not do, because a successful reply without values sets the pointer to
// null.
double untouched_array[1];
double *const untouched_values = untouched_array;

struct parameter_reply_case {
	const char *name;
	test_reply reply;
	int result;
	/* The outputs after the call; values_count < 0: values untouched. */
	uint32_t status, count;
	// Selects one of three checks: negative means the pointer still holds the marker, 0 means it
	// was set to null, and a positive number means an allocated array with that many values.
	int values_count;
	double values[3];
	int32_t a, b;
};

// Replies fail at two stages. A wrong type is rejected before any output is written, but a wrong
// count is found only after the plain members are stored: for "count_above_array" the caller gets
// -1 and yet sees status 4, count 3, a 5 and b 6. A result of -1 therefore does not mean that the
// outputs are unchanged.
TEST_P(MethodTest, ParameterSetReplies)
{
	/* name, reply, result; then status, count, values_count, values, a, b */
	/* clang-format off */
	const parameter_reply_case replies[] = {
		{"three_values", reply_of("(uint32 5, uint32 3, [1.5, -0.1, 1e300], -7, 9)"), 0,
		 5, 3, 3, {1.5, -0.1, 1e300}, -7, 9},
		{"no_values", reply_of("(uint32 1, uint32 0, @ad [], 2, 3)"), 0,
		 1, 0, 0, {}, 2, 3},
		/* A count that the array does not match: the members before
		 * the check are written, the values are not. */
		{"count_above_array", reply_of("(uint32 4, uint32 3, [1.0, 2.0], 5, 6)"), -1,
		 4, 3, -1, {}, 5, 6},
		{"count_below_array", reply_of("(uint32 4, uint32 1, [1.0, 2.0], 5, 6)"), -1,
		 4, 1, -1, {}, 5, 6},
		{"zero_count_with_values", reply_of("(uint32 4, uint32 0, [1.0], 5, 6)"), -1,
		 4, 0, -1, {}, 5, 6},
		/* Replies of another type: nothing is written. */
		{"missing_member", reply_of("(uint32 4, uint32 1, [1.0], 5)"), -1,
		 untouched_u, untouched_u, -1, {}, untouched_i, untouched_i},
		{"integers_not_doubles", reply_of("(uint32 4, uint32 1, [1], 5, 6)"), -1,
		 untouched_u, untouched_u, -1, {}, untouched_i, untouched_i},
		{"string", reply_of("('(uuadii)',)"), -1,
		 untouched_u, untouched_u, -1, {}, untouched_i, untouched_i},
		{"empty", test_reply::empty(), -1,
		 untouched_u, untouched_u, -1, {}, untouched_i, untouched_i},
		{"error", test_reply::error("com.tovo.LensCorrection.Error.Failed"), -1,
		 untouched_u, untouched_u, -1, {}, untouched_i, untouched_i},
	};
	/* clang-format on */
	for (const getter_case &g : parameter_getters) {
		for (const parameter_reply_case &r : replies) {
			SCOPED_TRACE(std::string(g.method) + ": " + r.name);
			service.answer(g.method, r.reply);
			// The outputs get their markers back for each reply, so that values left by an earlier
			// case cannot pass for a write by this one.
			uint32_t status = untouched_u, count = untouched_u;
			int32_t a = untouched_i, b = untouched_i;
			double *values = untouched_values;
			EXPECT_EQ(g.get(client.get(), &status, &count, &values, &a, &b), r.result);
			EXPECT_EQ(status, r.status);
			EXPECT_EQ(count, r.count);
			EXPECT_EQ(a, r.a);
			EXPECT_EQ(b, r.b);
			if (r.values_count < 0) {
				EXPECT_EQ(values, untouched_values);
				continue;
			}
			if (r.values_count == 0) {
				EXPECT_EQ(values, nullptr);
				continue;
			}
			// These two must be fatal: the code below reads through the pointer and hands it to
			// g_free, which must not get the static marker array.
			ASSERT_NE(values, untouched_values);
			ASSERT_NE(values, nullptr);
			// Doubles travel over D-Bus as their full 64 bits, so exact equality is right here and
			// no tolerance is needed.
			for (int i = 0; i < r.values_count; i++)
				EXPECT_EQ(values[i], r.values[i]) << "value " << i;
			// An array returned by a getter belongs to the caller, who releases it with g_free.
			g_free(values);
		}
	}
	EXPECT_TRUE(lc_test::logs().empty()) << lc_test::logs_dump();
}

/* ---- what the alignment getters make of a reply ----------------------- */

struct scalar_reply_case {
	const char *name;
	test_reply reply;
	int result;
	// One struct serves both getters. Each table fills the field of the other getter with 0, and
	// its loop does not read that field.
	double alignment;
	uint32_t support;
};

TEST_P(MethodTest, AlignmentReplies)
{
	constexpr double untouched_d = -99.5;
	const scalar_reply_case alignment_replies[] = {
		{"double", reply_of("(0.125,)"), 0, 0.125, 0},
		{"uint", reply_of("(uint32 1,)"), -1, untouched_d, 0},
		{"two_doubles", reply_of("(0.125, 0.25)"), -1, untouched_d, 0},
		{"empty", test_reply::empty(), -1, untouched_d, 0},
		{"error", test_reply::error("com.tovo.LensCorrection.Error.Failed"), -1,
		 untouched_d, 0},
	};
	for (const scalar_reply_case &r : alignment_replies) {
		SCOPED_TRACE(std::string("GetAlignment: ") + r.name);
		service.answer("GetAlignment", r.reply);
		double alignment = untouched_d;
		EXPECT_EQ(lens_correction_client_get_alignment(client.get(), &alignment), r.result);
		EXPECT_EQ(alignment, r.alignment);
	}

	// The largest uint32 is an ordinary value here, not an error mark. An int32 1 is refused
	// although it has the same size, and "not supported" gives a plain -1, unlike in
	// set_alignment.
	const scalar_reply_case support_replies[] = {
		{"uint", reply_of("(uint32 4294967295,)"), 0, 0, 4294967295u},
		{"int", reply_of("(1,)"), -1, 0, untouched_u},
		{"double", reply_of("(1.0,)"), -1, 0, untouched_u},
		{"empty", test_reply::empty(), -1, 0, untouched_u},
		{"error", test_reply::error("com.tovo.LensCorrection.Error.NotSupported"), -1, 0,
		 untouched_u},
	};
	for (const scalar_reply_case &r : support_replies) {
		SCOPED_TRACE(std::string("GetAlignmentSupport: ") + r.name);
		service.answer("GetAlignmentSupport", r.reply);
		uint32_t support = untouched_u;
		EXPECT_EQ(lens_correction_client_get_alignment_support(client.get(), &support),
			  r.result);
		EXPECT_EQ(support, r.support);
	}
	EXPECT_TRUE(lc_test::logs().empty()) << lc_test::logs_dump();
}

/* ---- refusals without a call ------------------------------------------ */

TEST_P(MethodTest, GettersRefuseNullPointersWithoutCalling)
{
	lc_client *c = client.get();
	uint32_t u = untouched_u, n = untouched_u;
	int32_t a = untouched_i, b = untouched_i;
	double *values = untouched_values;
	double d = 0;
	// Each call replaces a single pointer with null and keeps the others valid, so every argument
	// is shown to be checked by itself.
	for (const getter_case &g : parameter_getters) {
		SCOPED_TRACE(g.method);
		EXPECT_EQ(g.get(nullptr, &u, &n, &values, &a, &b), -1);
		EXPECT_EQ(g.get(c, nullptr, &n, &values, &a, &b), -1);
		EXPECT_EQ(g.get(c, &u, nullptr, &values, &a, &b), -1);
		EXPECT_EQ(g.get(c, &u, &n, nullptr, &a, &b), -1);
		EXPECT_EQ(g.get(c, &u, &n, &values, nullptr, &b), -1);
		EXPECT_EQ(g.get(c, &u, &n, &values, &a, nullptr), -1);
	}
	EXPECT_EQ(lens_correction_client_get_alignment(nullptr, &d), -1);
	EXPECT_EQ(lens_correction_client_get_alignment(c, nullptr), -1);
	EXPECT_EQ(lens_correction_client_get_alignment_support(nullptr, &u), -1);
	EXPECT_EQ(lens_correction_client_get_alignment_support(c, nullptr), -1);
	// All the calls above share these outputs, so one check at the end shows whether any of them
	// wrote something before refusing.
	EXPECT_EQ(u, untouched_u);
	EXPECT_EQ(n, untouched_u);
	EXPECT_EQ(a, untouched_i);
	EXPECT_EQ(b, untouched_i);
	EXPECT_EQ(values, untouched_values);
	EXPECT_TRUE(service.calls().empty());
}

TEST_P(MethodTest, SetCoefficientsRefusesZeroCountWithoutCalling)
{
	// A count of 0 is refused even with valid arrays, whereas set_parameters accepts it and sends
	// an empty array.
	EXPECT_EQ(lens_correction_client_set_coefficients(client.get(), 0, coefficient_numbers,
							  coefficient_values),
		  -1);
	// With a count of 0, null arrays bring no null pointer message, as the empty log below shows;
	// with a count of 1 they do.
	EXPECT_EQ(lens_correction_client_set_coefficients(client.get(), 0, nullptr, nullptr), -1);
	EXPECT_TRUE(service.calls().empty());
	EXPECT_TRUE(lc_test::logs().empty()) << lc_test::logs_dump();
}

/* A null pointer the setter would follow: -1, one message naming the
 * function, no call. */
struct null_setter_case {
	// The name that the logged message has to begin with, which ties the message to the wrapper
	// that was called.
	const char *function;
	std::function<int(lc_client *)> call;
};

TEST_P(MethodTest, SettersRefuseNullPointersWithoutCalling)
{
	const null_setter_case cases[] = {
		{"lens_correction_client_set_parameters",
		 [](lc_client *) {
			 return lens_correction_client_set_parameters(nullptr, 3, three_values, 0,
								      0);
		 }},
		{"lens_correction_client_set_parameters",
		 [](lc_client *c) {
			 // Null values are refused here because the count is 2. The same null pointer with a
			 // count of 0 is a valid call, as "set_parameters_empty" shows.
			 return lens_correction_client_set_parameters(c, 2, nullptr, 0, 0);
		 }},
		{"lens_correction_client_set_coefficients",
		 [](lc_client *) {
			 return lens_correction_client_set_coefficients(
				 nullptr, 1, coefficient_numbers, coefficient_values);
		 }},
		{"lens_correction_client_set_coefficients",
		 [](lc_client *c) {
			 return lens_correction_client_set_coefficients(c, 1, nullptr,
									coefficient_values);
		 }},
		{"lens_correction_client_set_coefficients",
		 [](lc_client *c) {
			 return lens_correction_client_set_coefficients(c, 1, coefficient_numbers,
									nullptr);
		 }},
		{"lens_correction_client_set_enabled",
		 [](lc_client *) { return lens_correction_client_set_enabled(nullptr, 1); }},
		{"lens_correction_client_set_automatic",
		 [](lc_client *) { return lens_correction_client_set_automatic(nullptr, 1); }},
		{"lens_correction_client_set_mode",
		 [](lc_client *) { return lens_correction_client_set_mode(nullptr, 1); }},
		{"lens_correction_client_set_alignment",
		 [](lc_client *) { return lens_correction_client_set_alignment(nullptr, 1.0); }},
		{"lens_correction_client_set_defaults",
		 [](lc_client *) { return lens_correction_client_set_defaults(nullptr); }},
	};
	for (const null_setter_case &c : cases) {
		SCOPED_TRACE(c.function);
		// Cleared for each case, so that the size of 1 below counts the messages of this call
		// alone.
		lc_test::logs_clear();
		EXPECT_EQ(c.call(client.get()), -1);
		ASSERT_EQ(lc_test::logs().size(), 1u) << lc_test::logs_dump();
		EXPECT_TRUE(lc_test::logs_contain(LOG_ERR, std::string(c.function) +
								   ": null pointer argument"))
			<< lc_test::logs_dump();
	}
	EXPECT_TRUE(service.calls().empty());
}

INSTANTIATE_TEST_SUITE_P(Modes, MethodTest, testing::Values(1, 0), mode_name);

/* A "SetAlignment" that is never answered fails after the call timeout. */
TEST(SetAlignmentTimeout, TimedOutCallFails)
{
	lc_test::test_bus bus;
	scripted_service service(bus);
	// Scripted before the call, which blocks this thread until it times out, so nothing could
	// change the reply later.
	service.answer("SetAlignment", test_reply::none());
	client_ptr client(lens_correction_client_set_init(1));
	ASSERT_NE(client, nullptr);
	EXPECT_EQ(lens_correction_client_set_alignment(client.get(), 0.5), -1);
	// The call did reach the service, and it was not sent a second time after the timeout.
	EXPECT_EQ(service.calls().size(), 1u);
}

} /* namespace */
