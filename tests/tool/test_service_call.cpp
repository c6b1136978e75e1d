/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * common/service_call.h, the one call of a service method that keeps the
 * answer: it sends what the library's client function sends, gives back the
 * service's reply or its error name and message as sent, tells a refusal of
 * the bus from one of the service, and in its asynchronous form answers on
 * the caller's context without blocking it, and once when cancelled.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

#include "client/client.h"
#include "common/service_call.h"
#include "config_text.h"
#include "service_fixture.h"
#include "test_bus.h"
#include "test_service.h"

using lc_test::test_call;
using lc_test::test_reply;
using namespace lct;

namespace {

/* The client's functions and these calls wait alike. */
static_assert(service_call_timeout_ms == lc_call_timeout_ms);

std::string printed(GVariant *v)
{
	g_autofree char *text = g_variant_print(v, TRUE);
	return text;
}

/* ---- against a scripted service: what is sent, what is given back ------ */

class ServiceCallScripted : public testing::Test {
protected:
	/* Each call is answered by reply, set by the test. */
	lc_test::test_bus bus;
	std::function<test_reply()> reply = [] { return test_reply::empty(); };
	lc_test::test_service service{bus.address(), lc_service_name,
				      [this](const test_call &, GVariant *) { return reply(); }};
};

struct same_call_case {
	const char *name;
	std::function<int(lc_client *)> client_call;
	std::function<service_request()> request;
};

const double values[] = {1.5, -0.1, 1e-300};
const uint32_t numbers[] = {1, 4, 8};

const same_call_case same_calls[] = {
	{"SetParameters",
	 [](lc_client *c) { return lens_correction_client_set_parameters(c, 3, values, 1, 0); },
	 [] { return set_parameters_request(values, 1, 0); }},
	{"SetParameters without coefficients",
	 [](lc_client *c) { return lens_correction_client_set_parameters(c, 0, nullptr, 0, -1); },
	 [] { return set_parameters_request({}, 0, -1); }},
	{"SetCoefficients",
	 [](lc_client *c) {
		 return lens_correction_client_set_coefficients(c, 3, numbers, values);
	 },
	 [] { return set_coefficients_request(numbers, values); }},
	{"SetEnabled", [](lc_client *c) { return lens_correction_client_set_enabled(c, 7); },
	 [] { return set_enabled_request(true); }},
	{"SetAutomatic", [](lc_client *c) { return lens_correction_client_set_automatic(c, 0); },
	 [] { return set_automatic_request(false); }},
	{"SetMode", [](lc_client *c) { return lens_correction_client_set_mode(c, -3); },
	 [] { return set_mode_request(-3); }},
	{"SetAlignment", [](lc_client *c) { return lens_correction_client_set_alignment(c, 0.25); },
	 [] { return set_alignment_request(0.25); }},
	{"ResetToDefaults", [](lc_client *c) { return lens_correction_client_set_defaults(c); },
	 [] { return reset_to_defaults_request(); }},
};

TEST_F(ServiceCallScripted, SendsWhatTheClientSends)
{
	lc_client *client = lens_correction_client_set_init(1);
	ASSERT_NE(client, nullptr);
	for (const same_call_case &c : same_calls) {
		SCOPED_TRACE(c.name);
		service.clear_calls();
		EXPECT_EQ(c.client_call(client), 0);
		const service_request request = c.request();
		/* Twice: a request may be sent again. */
		for (int i = 0; i < 2; i++)
			EXPECT_EQ(service_call(nullptr, request).outcome, service_outcome::replied);
		const std::vector<test_call> calls = service.calls();
		ASSERT_EQ(calls.size(), 3u);
		for (size_t i = 1; i < calls.size(); i++) {
			EXPECT_EQ(calls[i].path, calls[0].path);
			EXPECT_EQ(calls[i].interface, calls[0].interface);
			EXPECT_EQ(calls[i].member, calls[0].member);
			EXPECT_EQ(calls[i].signature, calls[0].signature);
			EXPECT_EQ(calls[i].args, calls[0].args);
		}
	}
	lens_correction_client_set_free(client);
}

TEST_F(ServiceCallScripted, GivesBackTheReplyOrTheRefusalAsSent)
{
	reply = [] { return test_reply::value(g_variant_new("(ud)", 7u, 0.5)); };
	service_answer a = service_call(nullptr, set_mode_request(1));
	ASSERT_EQ(a.outcome, service_outcome::replied) << a.message;
	EXPECT_EQ(printed(a.reply.get()), "(uint32 7, 0.5)");
	EXPECT_EQ(service_reason(a), "");

	reply = [] { return test_reply::empty(); };
	a = service_call(nullptr, set_mode_request(1));
	ASSERT_EQ(a.outcome, service_outcome::replied);
	EXPECT_EQ(printed(a.reply.get()), "()");

	/* GDBus maps some names to its own codes and prefixes every remote
	 * message with "GDBus.Error:NAME: "; neither reaches the answer. */
	for (const char *name : {lc_error_invalid_args, lc_error_access_denied,
				 lc_error_not_supported, "com.example.Unknown.Error"}) {
		SCOPED_TRACE(name);
		reply = [name] {
			return test_reply::error(name,
						 "c3 = 0.9 is outside its limits -0.3 to 0.3");
		};
		a = service_call(nullptr, set_coefficients_request(numbers, values));
		EXPECT_EQ(a.outcome, service_outcome::refused);
		EXPECT_EQ(a.reply, nullptr);
		EXPECT_EQ(a.error_name, name);
		EXPECT_EQ(a.message, "c3 = 0.9 is outside its limits -0.3 to 0.3");
		EXPECT_FALSE(a.by_bus);
		EXPECT_FALSE(service_not_running(a));
		/* The service's AccessDenied is its own reason, not the bus's. */
		EXPECT_EQ(service_reason(a), "c3 = 0.9 is outside its limits -0.3 to 0.3");
	}

	reply = [] { return test_reply::error(lc_error_failed, ""); };
	a = service_call(nullptr, reset_to_defaults_request());
	EXPECT_EQ(a.outcome, service_outcome::refused);
	EXPECT_EQ(service_reason(a), lc_error_failed);
}

TEST_F(ServiceCallScripted, NoBusIsNoAnswer)
{
	g_setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/lc-no-bus", TRUE);
	const service_answer a = service_call(nullptr, set_mode_request(1));
	EXPECT_EQ(a.outcome, service_outcome::no_answer);
	EXPECT_NE(a.message, "");
	EXPECT_EQ(service_reason(a), a.message);
}

/* Waits, at most 10 s, until released holds. */
void wait_for(const std::atomic<bool> &released)
{
	for (int i = 0; i < 1000 && !released; i++)
		g_usleep(10 * 1000);
}

/* Iterates context until done holds, at most 15 s. */
bool iterate_until(GMainContext *context, const std::function<bool()> &done)
{
	const gint64 end = g_get_monotonic_time() + 15 * G_USEC_PER_SEC;
	while (!done() && g_get_monotonic_time() < end)
		g_main_context_iteration(context, FALSE) || (g_usleep(1000), true);
	return done();
}

/*
 * From a thread with a context of its own, as the web server's: the call
 * returns while the service still holds its answer back, and the answer
 * comes on that context, in that thread, through the system bus reached
 * without blocking too.
 */
TEST_F(ServiceCallScripted, AsynchronousAnswersOnTheCallersContext)
{
	std::atomic<bool> released{false};
	reply = [&released] {
		wait_for(released);
		return test_reply::value(g_variant_new("(u)", 7u));
	};
	std::thread caller([&released] {
		GMainContext *context = g_main_context_new();
		g_main_context_push_thread_default(context);
		std::optional<service_answer> answer;
		std::thread::id answered_in;
		int answers = 0;
		service_call_async(nullptr, set_mode_request(2), nullptr, [&](service_answer a) {
			answer = std::move(a);
			answered_in = std::this_thread::get_id();
			answers++;
		});
		EXPECT_FALSE(answer.has_value());
		released = true;
		EXPECT_TRUE(iterate_until(context, [&] { return answer.has_value(); }));
		/* Nothing more comes. */
		for (int i = 0; i < 50; i++)
			g_main_context_iteration(context, FALSE);
		EXPECT_EQ(answers, 1);
		EXPECT_EQ(answered_in, std::this_thread::get_id());
		if (answer) {
			EXPECT_EQ(answer->outcome, service_outcome::replied) << answer->message;
			if (answer->reply) {
				EXPECT_EQ(printed(answer->reply.get()), "(uint32 7,)");
			}
		}
		g_main_context_pop_thread_default(context);
		g_main_context_unref(context);
	});
	caller.join();
	/* The global default context was never needed. */
	EXPECT_FALSE(g_main_context_pending(nullptr));
}

TEST_F(ServiceCallScripted, AsynchronousCancelledAnswersOnce)
{
	std::atomic<bool> released{false};
	reply = [&released] {
		wait_for(released);
		return test_reply::empty();
	};
	g_autoptr(GError) error = nullptr;
	g_autoptr(GDBusConnection) connection = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
	ASSERT_NE(connection, nullptr) << error->message;
	g_autoptr(GCancellable) cancellable = g_cancellable_new();
	std::optional<service_answer> answer;
	int answers = 0;
	service_call_async(connection, reset_to_defaults_request(), cancellable,
			   [&](service_answer a) {
				   answer = std::move(a);
				   answers++;
			   });
	/* The call is on its way, its answer held back. */
	ASSERT_TRUE(iterate_until(nullptr, [this] { return service.calls().size() == 1; }));
	g_cancellable_cancel(cancellable);
	EXPECT_TRUE(iterate_until(nullptr, [&] { return answer.has_value(); }));
	released = true;
	lc_test::iterate_default_for(200);
	EXPECT_EQ(answers, 1);
	if (answer) {
		EXPECT_EQ(answer->outcome, service_outcome::cancelled);
	}
}

/* ---- against lens-correctiond --------------------------------------------- */

class ServiceCallDaemon : public lc_service_test::service_test {
protected:
	ServiceCallDaemon() { start_in_setup = false; }
};

TEST_F(ServiceCallDaemon, TheServicesOwnReasons)
{
	lc_service_test::service_setup setup;
	setup.config =
		lc_test::config_set(setup.config, "CoefficientControlData.c3", "Min", "-0.3");
	setup.config = lc_test::config_set(setup.config, "CoefficientControlData.c3", "Max", "0.3");
	start_service(setup);

	const uint32_t wrong_numbers[] = {3, 4, 1, 9};
	const double wrong_values[] = {0.9, 2, 1.5, 0};
	const service_answer a =
		service_call(nullptr, set_coefficients_request(wrong_numbers, wrong_values));
	ASSERT_EQ(a.outcome, service_outcome::refused);
	EXPECT_EQ(a.error_name, lc_error_invalid_args);
	EXPECT_FALSE(a.by_bus);
	EXPECT_EQ(service_reason(a), "c3 = 0.9 is outside its limits -0.3 to 0.3; c4 = 2 is "
				     "outside its limits -1 to 1; c1 is read-only: it stays 1; "
				     "there is no coefficient c9: the camera has c1 to c4");

	const service_answer mode = service_call(nullptr, set_mode_request(3));
	EXPECT_EQ(mode.outcome, service_outcome::refused);
	EXPECT_EQ(service_reason(mode), "mode 3 is not 0 (off), 1 (manual) or 2 (automatic)");

	const service_answer good = service_call(nullptr, set_mode_request(2));
	EXPECT_EQ(good.outcome, service_outcome::replied) << good.message;
	EXPECT_EQ(raw_get().mode, 2u);
}

TEST_F(ServiceCallDaemon, NothingOwnsTheName)
{
	const service_answer a = service_call(nullptr, set_mode_request(2));
	ASSERT_EQ(a.outcome, service_outcome::refused);
	EXPECT_TRUE(a.by_bus);
	EXPECT_TRUE(service_not_running(a)) << a.error_name;
}

} /* namespace */
