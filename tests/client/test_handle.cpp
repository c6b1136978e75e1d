/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * The client handle in both modes and its one blocking call. Synchronous
 * calls iterate no main context; private-context calls iterate only the
 * handle's own. Nothing here needs the test to iterate a context.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <syslog.h>

#include <atomic>
#include <thread>

#include "service_script.h"
#include "syslog_capture.h"
#include "test_bus.h"

#include "client/client.h"

using namespace lc_client_test;

namespace {

struct mode_case {
	const char *name;
	int use_sync_call;
};
constexpr mode_case modes[] = {{"synchronous", 1}, {"private_context", 0}};

void PrintTo(const mode_case &mode, std::ostream *os)
{
	*os << mode.name;
}

std::string mode_name(const testing::TestParamInfo<mode_case> &info)
{
	return info.param.name;
}

struct client_deleter {
	void operator()(lc_client *c) const { lens_correction_client_set_free(c); }
};
using client_ptr = std::unique_ptr<lc_client, client_deleter>;

class HandleTest : public testing::TestWithParam<mode_case> {};

TEST_P(HandleTest, ModeDecidesContextAndLoop)
{
	lc_test::test_bus bus;
	client_ptr client(lens_correction_client_set_init(GetParam().use_sync_call));
	ASSERT_NE(client, nullptr);
	ASSERT_NE(client->proxy, nullptr);
	EXPECT_STREQ(g_dbus_proxy_get_name(client->proxy), "com.tovo.LensCorrection");
	EXPECT_STREQ(g_dbus_proxy_get_object_path(client->proxy), "/com/tovo/LensCorrection");
	EXPECT_STREQ(g_dbus_proxy_get_interface_name(client->proxy), "com.tovo.LensCorrection");
	EXPECT_EQ(g_dbus_proxy_get_flags(client->proxy), G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES);
	if (GetParam().use_sync_call) {
		EXPECT_EQ(client->main_loop, nullptr);
		EXPECT_EQ(client->main_context, nullptr);
	} else {
		ASSERT_NE(client->main_loop, nullptr);
		EXPECT_EQ(g_main_loop_get_context(client->main_loop), client->main_context);
		EXPECT_TRUE(g_main_loop_is_running(client->main_loop));
	}
}

/* Pushes a context of its own for the thread while it lives, or none. */
struct thread_context {
	explicit thread_context(bool own) : context(own ? g_main_context_new() : nullptr)
	{
		if (context)
			g_main_context_push_thread_default(context);
	}
	~thread_context()
	{
		if (context) {
			/* What GDBus left to run there (the clean-up of a
			 * released proxy), as the thread's own loop would. */
			while (g_main_context_iteration(context, FALSE)) {
			}
			g_main_context_pop_thread_default(context);
			g_main_context_unref(context);
		}
	}
	GMainContext *context;
};

/* Around init, a call and free, the thread keeps the thread-default context
 * it had: none, or one of its own. */
TEST_P(HandleTest, ThreadDefaultContextUnchanged)
{
	lc_test::test_bus bus;
	scripted_service service(bus);
	for (bool own : {false, true}) {
		SCOPED_TRACE(testing::Message() << "own thread-default context " << own);
		thread_context mine(own);
		lc_client *client = lens_correction_client_set_init(GetParam().use_sync_call);
		ASSERT_NE(client, nullptr);
		EXPECT_EQ(g_main_context_get_thread_default(), mine.context);
		EXPECT_EQ(lens_correction_client_set_mode(client, 2), 0);
		EXPECT_EQ(g_main_context_get_thread_default(), mine.context);
		lens_correction_client_set_free(client);
		EXPECT_EQ(g_main_context_get_thread_default(), mine.context);
	}
	EXPECT_EQ(g_main_context_get_thread_default(), nullptr);
	EXPECT_EQ(service.calls().size(), 2u);
}

/* Without a bus there is no handle, nothing is logged, and the thread keeps
 * its thread-default context. */
TEST_P(HandleTest, NoBusGivesNoHandle)
{
	lc_test::test_bus bus;
	bus.stop();
	lc_test::logs_clear();
	for (bool own : {false, true}) {
		SCOPED_TRACE(testing::Message() << "own thread-default context " << own);
		thread_context mine(own);
		EXPECT_EQ(lens_correction_client_set_init(GetParam().use_sync_call), nullptr);
		EXPECT_EQ(g_main_context_get_thread_default(), mine.context);
	}
	EXPECT_EQ(g_main_context_get_thread_default(), nullptr);
	EXPECT_TRUE(lc_test::logs().empty()) << lc_test::logs_dump();
}

/* A call that is never answered ends with the 10-second timeout of the call
 * itself, as a timeout error, in both modes. */
TEST_P(HandleTest, UnansweredCallTimesOut)
{
	lc_test::test_bus bus;
	scripted_service service(bus);
	service.answer("GetAlignment", lc_test::test_reply::none());
	client_ptr client(lens_correction_client_set_init(GetParam().use_sync_call));
	ASSERT_NE(client, nullptr);

	GError *error = nullptr;
	GVariant *reply = gdbus_call(client.get(), "GetAlignment", nullptr, &error);
	EXPECT_EQ(reply, nullptr);
	ASSERT_NE(error, nullptr);
	EXPECT_TRUE(g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) << error->message;
	g_clear_error(&error);
	EXPECT_EQ(g_main_context_get_thread_default(), nullptr);
	EXPECT_EQ(service.calls().size(), 1u);
}

/* gdbus_call hands back the reply tuple, or the error of the service. */
TEST_P(HandleTest, CallGivesReplyOrError)
{
	lc_test::test_bus bus;
	scripted_service service(bus);
	service.answer("GetAlignment", reply_of("(0.25,)"));
	service.answer("SetMode", lc_test::test_reply::error("com.example.Error.Refused", "no"));
	client_ptr client(lens_correction_client_set_init(GetParam().use_sync_call));
	ASSERT_NE(client, nullptr);

	GError *error = nullptr;
	g_autoptr(GVariant) reply = gdbus_call(client.get(), "GetAlignment", nullptr, &error);
	ASSERT_NE(reply, nullptr);
	EXPECT_EQ(error, nullptr);
	EXPECT_TRUE(g_variant_equal(reply, parse("(0.25,)").get()));

	g_autoptr(GVariant) refused =
		gdbus_call(client.get(), "SetMode", g_variant_new("(i)", 1), &error);
	EXPECT_EQ(refused, nullptr);
	ASSERT_NE(error, nullptr);
	g_autofree char *remote = g_dbus_error_get_remote_error(error);
	EXPECT_STREQ(remote, "com.example.Error.Refused");
	g_clear_error(&error);

	auto calls = service.calls();
	ASSERT_EQ(calls.size(), 2u);
	EXPECT_EQ(calls[0].call.signature, "");
	EXPECT_EQ(calls[1].call.signature, "(i)");
}

INSTANTIATE_TEST_SUITE_P(Modes, HandleTest, testing::ValuesIn(modes), mode_name);

/* Private-context calls complete on the handle's own context: an idle on the
 * global default context does not run during them. */
TEST(PrivateContextHandle, CallsIterateOnlyTheirOwnContext)
{
	lc_test::test_bus bus;
	scripted_service service(bus);
	client_ptr client(lens_correction_client_set_init(0));
	ASSERT_NE(client, nullptr);

	bool idle_ran = false;
	guint idle = g_idle_add(
		[](gpointer ran) {
			*static_cast<bool *>(ran) = true;
			return G_SOURCE_REMOVE;
		},
		&idle_ran);
	EXPECT_EQ(lens_correction_client_set_defaults(client.get()), 0);
	EXPECT_FALSE(idle_ran);
	g_source_remove(idle);
}

/* With its context popped after init, a private-context handle may be used
 * by another thread, one call at a time. */
TEST(PrivateContextHandle, UsableFromAnotherThread)
{
	lc_test::test_bus bus;
	scripted_service service(bus);
	service.answer("GetAlignmentSupport", reply_of("(uint32 3,)"));
	client_ptr client(lens_correction_client_set_init(0));
	ASSERT_NE(client, nullptr);

	std::atomic<int> result{1};
	std::atomic<uint32_t> support{0};
	std::thread other([&] {
		uint32_t s = 0;
		result = lens_correction_client_get_alignment_support(client.get(), &s);
		support = s;
	});
	other.join();
	EXPECT_EQ(result, 0);
	EXPECT_EQ(support, 3u);
	EXPECT_EQ(lens_correction_client_set_enabled(client.get(), 1), 0);
}

TEST(HandleFree, NullHandleIsRefused)
{
	lc_test::logs_clear();
	lens_correction_client_set_free(nullptr);
	EXPECT_EQ(lc_test::logs_count(LOG_ERR,
				      "lens_correction_client_set_free: null pointer argument"),
		  1)
		<< lc_test::logs_dump();
}

void call_with_error_set()
{
	lc_client bare = {nullptr, nullptr, nullptr};
	GError *error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "earlier");
	gdbus_call(&bare, "GetAlignment", nullptr, &error);
}

/* A call with an error already set is a caller's bug: GLib's fatal
 * assertion, under the client's source name. */
TEST(GdbusCallDeathTest, ErrorAlreadySetIsFatal)
{
#ifdef LC_TEST_UNDER_EMULATOR
	/* qemu-user cannot start the program again, as "threadsafe" does. */
	GTEST_FLAG_SET(death_test_style, "fast");
#else
	GTEST_FLAG_SET(death_test_style, "threadsafe");
#endif
	EXPECT_DEATH(call_with_error_set(),
		     "ERROR:lens_correction_client:[0-9]+:gdbus_call: assertion failed: "
		     "\\(!\\*error\\)");
}

} /* namespace */
