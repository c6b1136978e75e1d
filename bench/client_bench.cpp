/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * Round trips of the service client against a service on a private bus:
 * the synchronous-mode wrapper beside a bare g_dbus_connection_call_sync() of
 * the same method, so that the cost of the wrapper shows as a ratio.
 *
 *   lc-bench --benchmark_filter=Client
 */
#include <benchmark/benchmark.h>
#include <gio/gio.h>

#include <chrono>
#include <memory>

#include "test_bus.h"
#include "test_service.h"

#include "client/client.h"

namespace {

/* One bus and one service for the whole run. */
struct bench_service {
	lc_test::test_bus bus;
	lc_test::test_service service{
		bus.address(), lc_service_name, [](const lc_test::test_call &, GVariant *) {
			return lc_test::test_reply::value(g_variant_new("(d)", 0.5));
		}};
};

bench_service &service()
{
	static bench_service s;
	return s;
}

GDBusConnection *shared_connection()
{
	service();
	static GDBusConnection *c = [] {
		GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
		g_dbus_connection_set_exit_on_close(bus, FALSE);
		return bus;
	}();
	return c;
}

struct client_deleter {
	void operator()(lc_client *c) const { lens_correction_client_set_free(c); }
};

/* The wrapper: one "GetAlignment" with its reply checked and unpacked. */
bool wrapper_call(lc_client *client)
{
	double alignment = 0;
	const int rc = lens_correction_client_get_alignment(client, &alignment);
	benchmark::DoNotOptimize(alignment);
	return rc == 0;
}

/* The same method through the connection, its reply unpacked alike. */
bool raw_call(GDBusConnection *connection)
{
	GVariant *reply = g_dbus_connection_call_sync(
		connection, lc_service_name, lc_service_path, lc_service_interface, "GetAlignment",
		nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, lc_call_timeout_ms, nullptr, nullptr);
	if (!reply)
		return false;
	double alignment = 0;
	g_variant_get(reply, "(d)", &alignment);
	benchmark::DoNotOptimize(alignment);
	g_variant_unref(reply);
	return true;
}

/* The wrapper's round trip; the argument is the handle's mode:
 * 1 synchronous, 0 its own main context. */
void BM_ClientWrapper(benchmark::State &state)
{
	shared_connection();
	std::unique_ptr<lc_client, client_deleter> client(
		lens_correction_client_set_init(static_cast<int>(state.range(0))));
	if (!client) {
		state.SkipWithError("no handle");
		return;
	}
	for (auto _ : state)
		if (!wrapper_call(client.get()))
			state.SkipWithError("call failed");
}
BENCHMARK(BM_ClientWrapper)->ArgName("synchronous")->Arg(1)->Arg(0)->UseRealTime();

void BM_ClientRawCallSync(benchmark::State &state)
{
	GDBusConnection *connection = shared_connection();
	for (auto _ : state)
		if (!raw_call(connection))
			state.SkipWithError("call failed");
}
BENCHMARK(BM_ClientRawCallSync)->UseRealTime();

/*
 * Wrapper and raw call in turn, each timed on its own, so that a busy
 * machine weighs on both alike; the counter wrapper_over_raw is the ratio
 * of their total times.
 */
void BM_ClientWrapperOverRaw(benchmark::State &state)
{
	GDBusConnection *connection = shared_connection();
	std::unique_ptr<lc_client, client_deleter> client(lens_correction_client_set_init(1));
	if (!client) {
		state.SkipWithError("no handle");
		return;
	}
	using clock = std::chrono::steady_clock;
	clock::duration wrapper{}, raw{};
	for (auto _ : state) {
		auto t0 = clock::now();
		const bool ok_wrapper = wrapper_call(client.get());
		auto t1 = clock::now();
		const bool ok_raw = raw_call(connection);
		auto t2 = clock::now();
		if (!ok_wrapper || !ok_raw)
			state.SkipWithError("call failed");
		wrapper += t1 - t0;
		raw += t2 - t1;
	}
	if (raw.count() > 0)
		state.counters["wrapper_over_raw"] =
			static_cast<double>(wrapper.count()) / static_cast<double>(raw.count());
}
BENCHMARK(BM_ClientWrapperOverRaw)->UseRealTime();

} /* namespace */
