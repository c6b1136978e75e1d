/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* The camera block type, asked of the image-control service. */
#include <glib.h>
#include <gtest/gtest.h>
#include <syslog.h>

#include <string>
#include <vector>

#include "image_control.h"
#include "log_match.h"
#include "state_snapshot.h"
#include "syslog_capture.h"
#include "test_bus.h"
#include "test_service.h"

#include "lens_correction.h"

using namespace lc_test;

namespace {

// Checks how lens_correction_client_get_type learns the camera block type over D-Bus, and what it
// returns and logs when that fails. Each test gets its own bus from the fixture and, where one is
// wanted, a fake image-control service that must be up before the query. The failures tested all
// give null and a LOG_INFO message. The library state is reset on both sides of a test because
// force_bdc_off in it changes the answer.
class BlockType : public ::testing::Test {
protected:
	void SetUp() override
	{
		reset_library_state();
		logs_clear();
	}
	void TearDown() override { reset_library_state(); }

	test_bus bus;
};

struct failing_query {
	const char *name;
	const char *reply; /* GVariant text of the reply; null: an error reply */
	std::vector<expected_log> messages;
};

void PrintTo(const failing_query &c, std::ostream *out)
{
	*out << c.name;
}

// Replies are GVariant text, where a tuple of one needs its trailing comma. The cases go wrong at
// two levels: the reply as a whole is not a single variant, or the variant holds something other
// than a string. An object path counts as the latter, though it is text too.
const std::vector<failing_query> failing_queries = {
	{"ErrorReply", nullptr, {{LOG_INFO, "Dbus call failed: com.tovo.Error.Busy"}}},
	{"StringReply", "('tovo',)", {{LOG_INFO, "Dbus call failed: unexpected reply type (s)"}}},
	{"EmptyReply", "()", {{LOG_INFO, "Dbus call failed: unexpected reply type ()"}}},
	{"TwoValues",
	 "(<'tovo'>, <'u-mk'>)",
	 {{LOG_INFO, "Dbus call failed: unexpected reply type (vv)"}}},
	{"IntegerInVariant", "(<7>,)", {{LOG_INFO, "Dbus call failed: unexpected value type i"}}},
	{"ObjectPathInVariant",
	 "(<objectpath '/tovo'>,)",
	 {{LOG_INFO, "Dbus call failed: unexpected value type o"}}},
};

class FailingQuery : public BlockType, public ::testing::WithParamInterface<failing_query> {};

// GLib's formatting prints a null string as "(null)", so this finds messages built from an error
// name that was not there.
bool any_log_mentions_null()
{
	for (const log_message &m : logs())
		if (m.text.find("(null)") != std::string::npos)
			return true;
	return false;
}

} /* namespace */

TEST_F(BlockType, AnswerIsACopyOfTheString)
{
	auto service = image_control_service(bus.address(), "tovo-a8");
	// The caller owns the string and releases it with g_free, here through g_autofree.
	g_autofree char *type = lens_correction_client_get_type();
	EXPECT_STREQ(type, "tovo-a8");
	EXPECT_TRUE(logs_are({}));

	bool asked = false;
	for (const test_call &call : service->calls()) {
		if (call.member != "Get")
			continue;
		// Without this flag the loop would pass when no Get was made at all.
		asked = true;
		EXPECT_EQ(call.path, "/com/tovo/ImageControl/0/0");
		EXPECT_EQ(call.interface, "org.freedesktop.DBus.Properties");
		EXPECT_EQ(call.signature, "(ss)");
		EXPECT_EQ(call.args, "('com.tovo.ImageControlStream', 'CamBlockType')");
	}
	EXPECT_TRUE(asked);
}

TEST_F(BlockType, ForceBdcOffAsksNobody)
{
	auto service = image_control_service(bus.address(), "tovo-a8");
	// Set to 2 to show that values other than 1 also switch the query off. The service is running,
	// so its empty call list proves that nobody was asked.
	library_state.force_bdc_off = 2;
	g_autofree char *type = lens_correction_client_get_type();
	EXPECT_STREQ(type, "force-bdc-off");
	EXPECT_TRUE(service->calls().empty());
	EXPECT_TRUE(logs_are({}));
}

TEST_P(FailingQuery, GivesNullWithAnInformationalMessage)
{
	const failing_query &c = GetParam();
	const std::string reply = c.reply ? c.reply : "";
	auto service = image_control_service(bus.address(), [reply] {
		// Empty stands for the null of the table and selects the error reply. The EmptyReply case
		// holds "()", which is not empty, and so takes the other branch.
		if (reply.empty())
			return test_reply::error("com.tovo.Error.Busy", "busy");
		return test_reply::value(g_variant_new_parsed(reply.c_str()));
	});
	EXPECT_EQ(lens_correction_client_get_type(), nullptr);
	EXPECT_TRUE(logs_are(c.messages));
}

INSTANTIATE_TEST_SUITE_P(Core, FailingQuery, ::testing::ValuesIn(failing_queries),
			 [](const auto &param) { return std::string(param.param.name); });

TEST_F(BlockType, MissingServiceGivesTheBusErrorName)
{
	EXPECT_EQ(lens_correction_client_get_type(), nullptr);
	EXPECT_TRUE(logs_are(
		{{LOG_INFO, "Dbus call failed: org.freedesktop.DBus.Error.ServiceUnknown"}}));
}

TEST_F(BlockType, NoBusGivesTheErrorMessage)
{
	bus.stop();
	/* What connecting to the missing bus reports. */
	g_autoptr(GError) expected = nullptr;
	// Makes the same failing connection to obtain the text, which would otherwise have to be
	// hard-coded. The assertion below guards the later use of expected->message.
	g_autoptr(GDBusConnection) c = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &expected);
	ASSERT_EQ(c, nullptr);

	EXPECT_EQ(lens_correction_client_get_type(), nullptr);
	EXPECT_TRUE(logs_are(
		{{LOG_INFO, std::string("Failed to create proxy: ") + expected->message}}));
	EXPECT_FALSE(any_log_mentions_null());
}

TEST_F(BlockType, LocalCallFailureGivesTheErrorMessage)
{
	/* The bus goes away while the call waits for its answer: a failure
	 * without a D-Bus error name. */
	auto service = image_control_service(bus.address(), [this] {
		// Stopped from inside the handler, so the call has already reached the service when the
		// connection breaks.
		bus.stop();
		return test_reply::none();
	});
	EXPECT_EQ(lens_correction_client_get_type(), nullptr);
	EXPECT_TRUE(logs_are({{LOG_INFO, "Dbus call failed: *"}}));
	EXPECT_FALSE(any_log_mentions_null());
}
