/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * The client survives a service that dies in the middle of a call, a
 * system bus that goes away and comes back, and a flood of signals. Leaks
 * and invalid accesses on these paths are caught by the sanitizer and
 * valgrind runs of this same program.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <syslog.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lens_correction.h"
#include "syslog_capture.h"
#include "test_bus.h"
#include "test_service.h"

#include "client/client.h"

using namespace lc_test;

namespace {

constexpr char service_name[] = "com.tovo.LensCorrection";
constexpr char service_path[] = "/com/tovo/LensCorrection";
constexpr char service_interface[] = "com.tovo.LensCorrection";
constexpr char updated_signal[] = "LensCorrectionUpdated";

/* Runs the global default main context until done() holds; a bound of
 * 30 s only keeps a broken client from hanging the test. */
testing::AssertionResult run_until(const std::function<bool()> &done)
{
	const gint64 deadline = g_get_monotonic_time() + 30 * G_TIME_SPAN_SECOND;
	/* Wakes the iteration up now and then, so that the deadline and what
	 * other threads changed are seen. */
	const guint tick = g_timeout_add(
		20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
	bool ok = true;
	while (!done()) {
		if (g_get_monotonic_time() > deadline) {
			ok = false;
			break;
		}
		g_main_context_iteration(nullptr, TRUE);
	}
	g_source_remove(tick);
	if (!ok)
		return testing::AssertionFailure() << "gave up waiting\n" << logs_dump();
	return testing::AssertionSuccess();
}

GVariant *parameter_set(uint32_t status, const std::vector<double> &values, uint32_t count)
{
	return g_variant_new("(uu@adii)", status, count,
			     g_variant_new_fixed_array(G_VARIANT_TYPE_DOUBLE, values.data(),
						       values.size(), sizeof(double)),
			     3, -3);
}

test_service::handler answer_alignment(double alignment)
{
	return [alignment](const test_call &, GVariant *) {
		return test_reply::value(g_variant_new("(d)", alignment));
	};
}

struct received {
	std::vector<uint32_t> statuses;
};

void on_update(void *user_data, uint32_t status, uint32_t, const double *, int32_t, int32_t)
{
	static_cast<received *>(user_data)->statuses.push_back(status);
}

class ServiceDiesMidCall : public testing::TestWithParam<int> {};

TEST_P(ServiceDiesMidCall, CallFailsAndTheHandleWorksWithTheNextService)
{
	test_bus bus;
	auto service = std::make_unique<test_service>(
		bus.address(), service_name,
		[](const test_call &, GVariant *) { return test_reply::none(); });
	lc_client *client = lens_correction_client_set_init(GetParam());
	ASSERT_NE(client, nullptr);

	/* The service takes the call and then goes away without answering. */
	std::thread killer([&service] {
		while (service->calls().empty())
			g_usleep(1000);
		service->close();
	});
	double alignment = 7.0;
	EXPECT_EQ(lens_correction_client_get_alignment(client, &alignment), -1);
	killer.join();
	EXPECT_EQ(alignment, 7.0);

	/* A service that comes back under the same name is reached through
	 * the same handle. */
	service =
		std::make_unique<test_service>(bus.address(), service_name, answer_alignment(0.5));
	/* The proxy learns of the new owner on the main context it was made
	 * on; a synchronous handle's is the application's default context,
	 * which a GLib program runs. */
	EXPECT_TRUE(run_until([client, &alignment] {
		return lens_correction_client_get_alignment(client, &alignment) == 0;
	}));
	EXPECT_EQ(alignment, 0.5);
	lens_correction_client_set_free(client);
}

INSTANTIATE_TEST_SUITE_P(Modes, ServiceDiesMidCall, testing::Values(1, 0),
			 [](const testing::TestParamInfo<int> &p) {
				 return std::string(p.param ? "synchronous" : "private_context");
			 });

TEST(BusGoesAway, CallbacksHearTheServiceAgainOnceTheBusIsBack)
{
	test_bus bus;
	auto service =
		std::make_unique<test_service>(bus.address(), service_name, answer_alignment(0.25));
	received got;
	lc_callback_node *node = lens_correction_client_register_updated_callback(on_update, &got);
	ASSERT_NE(node, nullptr);
	ASSERT_TRUE(run_until([] { return lc_updates_inspect().proxy_state == 2; }));
	service->emit(service_path, service_interface, updated_signal, parameter_set(1, {}, 0));
	ASSERT_TRUE(run_until([&got] { return got.statuses.size() == 1; }));

	lc_client *before = lens_correction_client_set_init(1);
	ASSERT_NE(before, nullptr);
	double alignment = 0;
	EXPECT_EQ(lens_correction_client_get_alignment(before, &alignment), 0);

	logs_clear();
	bus.stop();
	ASSERT_TRUE(run_until(
		[] { return logs_contain(LOG_WARNING, "lens_correction DBus connection lost"); }));
	EXPECT_EQ(lens_correction_client_get_alignment(before, &alignment), -1);
	lens_correction_client_set_free(before);
	service.reset();

	bus.start();
	service =
		std::make_unique<test_service>(bus.address(), service_name, answer_alignment(0.75));
	/* Until the new proxy hears the new owner, a signal may go unheard:
	 * send one now and then until one arrives. */
	uint32_t next = 2;
	ASSERT_TRUE(run_until([&] {
		if (lc_updates_inspect().proxy_state == 2 && got.statuses.size() == 1)
			service->emit(service_path, service_interface, updated_signal,
				      parameter_set(next++, {}, 0));
		return got.statuses.size() > 1;
	}));
	EXPECT_EQ(logs_count(LOG_WARNING, "lens_correction DBus connection lost"), 1)
		<< logs_dump();

	lc_client *after = lens_correction_client_set_init(1);
	ASSERT_NE(after, nullptr);
	EXPECT_EQ(lens_correction_client_get_alignment(after, &alignment), 0);
	EXPECT_EQ(alignment, 0.75);
	lens_correction_client_set_free(after);
	lens_correction_client_free_updated_callback(node);
}

TEST(SignalFlood, EveryUpdateArrivesInOrderAndBadOnesAreDropped)
{
	const char *flood = getenv("LC_FLOOD_SIGNALS");
	const uint32_t n = flood ? static_cast<uint32_t>(atoi(flood)) : 3000;
	test_bus bus;
	test_service service(bus.address(), service_name, answer_alignment(0.0));
	received a, b;
	lc_callback_node *na = lens_correction_client_register_updated_callback(on_update, &a);
	lc_callback_node *nb = lens_correction_client_register_updated_callback(on_update, &b);
	ASSERT_TRUE(run_until([] { return lc_updates_inspect().proxy_state == 2; }));

	const std::vector<double> values = {0.5, -1.25, 2.0};
	for (uint32_t i = 0; i < n; i++) {
		service.emit(service_path, service_interface, updated_signal,
			     parameter_set(i, values, 3));
		/* Between them: a wrong count, a wrong type, another signal. */
		service.emit(service_path, service_interface, updated_signal,
			     parameter_set(i, values, 4));
		service.emit(service_path, service_interface, updated_signal,
			     g_variant_new("(ud)", i, 1.0));
		service.emit(service_path, service_interface, "SomethingElse",
			     parameter_set(i, values, 3));
	}
	ASSERT_TRUE(run_until([&] { return a.statuses.size() >= n && b.statuses.size() >= n; }));
	std::vector<uint32_t> want(n);
	for (uint32_t i = 0; i < n; i++)
		want[i] = i;
	EXPECT_EQ(a.statuses, want);
	EXPECT_EQ(b.statuses, want);

	lens_correction_client_free_updated_callback(nb);
	lens_correction_client_free_updated_callback(na);
	EXPECT_EQ(lc_updates_inspect().proxy_state, 0);
}

} /* namespace */
