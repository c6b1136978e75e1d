/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * How long lens-correctiond takes to answer an honest caller, alone and
 * while other processes send it calls with bodies of 30 MB, which it
 * refuses: each run's mean round trip and its slowest one. And alone and
 * beside four callers (user nobody when this runs as root) that flood it
 * with small calls that are costly to parse, 100 in flight each: the
 * honest GetParameters' p50 and p99, side by side, with the service's
 * CPU time and memory.
 *
 *   lc-service-bench
 *
 * The daemon is the real program on a private bus, with the sample
 * camera; the senders of the large bodies are processes of their own (this
 * program started again with --send-large ADDRESS), so that writing the
 * 30 MB does not compete with the measured calls for this process's GDBus
 * thread.
 */
#include <benchmark/benchmark.h>
#include <gio/gio.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/service_names.h"
#include "daemon_process.h"
#include "flood_caller.h"
#include "image_control.h"
#include "large_body.h"
#include "sample_config.h"
#include "temp_root.h"
#include "test_bus.h"

namespace {

constexpr int call_timeout_ms = 120000;

GDBusConnection *connect(const std::string &address)
{
	GDBusConnection *c = g_dbus_connection_new_for_address_sync(
		address.c_str(),
		static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
						  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
		nullptr, nullptr, nullptr);
	if (!c)
		throw std::runtime_error("cannot connect to the bench's bus");
	return c;
}

bool get_parameters(GDBusConnection *c)
{
	g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
		c, lc_service_name, lc_service_path, lc_service_interface, "GetParameters", nullptr,
		nullptr, G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, nullptr);
	return reply != nullptr;
}

/* The daemon on its own bus, for the whole run. */
struct bench_daemon {
	lc_test::test_bus bus;
	lc_test::temp_root root;
	std::unique_ptr<lc_test::test_service> image_control;
	lc_service_test::daemon_process daemon;
	GDBusConnection *caller = nullptr;

	bench_daemon()
	{
		root.write(lc_test::temp_root::config_file, lc_test::sample_config);
		image_control = lc_test::image_control_service(bus.address(), "tovo-a8");
		/* As the unit runs it. */
		g_setenv("G_SLICE", "always-malloc", TRUE);
		daemon.start({"--address", bus.address(), "--root", root.path(), "--width", "1920",
			      "--height", "1080"});
		caller = connect(bus.address());
		for (int i = 0; i < 200 && daemon.running() && !get_parameters(caller); i++)
			g_usleep(50 * 1000);
		if (!daemon.running() || !get_parameters(caller))
			throw std::runtime_error("the daemon does not answer: " + daemon.output());
	}
	~bench_daemon() { g_object_unref(caller); }
};

bench_daemon &service()
{
	static bench_daemon d;
	return d;
}

/* SetCoefficients with the 30 MB body. */
GDBusMessage *large_call()
{
	GDBusMessage *m = g_dbus_message_new_method_call(lc_service_name, lc_service_path,
							 lc_service_interface, "SetCoefficients");
	g_dbus_message_set_body(m, lc_test::huge_coefficients());
	return m;
}

/* A sender process: the large call again and again, each waiting for its
 * refusal, until killed. */
int send_large(const char *address)
{
	GDBusConnection *c = connect(address);
	g_autoptr(GDBusMessage) call = large_call();
	for (;;) {
		g_autoptr(GDBusMessage) copy = g_dbus_message_copy(call, nullptr);
		g_autoptr(GDBusMessage) reply = g_dbus_connection_send_message_with_reply_sync(
			c, copy, G_DBUS_SEND_MESSAGE_FLAGS_NONE, call_timeout_ms, nullptr, nullptr,
			nullptr);
		if (!reply)
			return 1;
	}
}

std::string self_path;

/* A sender ends with this program, however it ends. */
void end_with_parent(gpointer)
{
	prctl(PR_SET_PDEATHSIG, SIGKILL);
}

/* The round trip of GetParameters; the argument is the number of sender
 * processes beside it. */
void BM_ServiceCallBesideLargeBodies(benchmark::State &state)
{
	bench_daemon &d = service();
	std::vector<GPid> senders;
	for (int i = 0; i < state.range(0); i++) {
		const char *argv[] = {self_path.c_str(), "--send-large", d.bus.address().c_str(),
				      nullptr};
		GPid pid = 0;
		if (!g_spawn_async(nullptr, const_cast<char **>(argv), nullptr,
				   G_SPAWN_DO_NOT_REAP_CHILD, end_with_parent, nullptr, &pid,
				   nullptr)) {
			state.SkipWithError("cannot start a sender");
			break;
		}
		senders.push_back(pid);
	}
	/* Until the first large body is on its way. */
	if (!senders.empty())
		g_usleep(500 * 1000);

	gint64 slowest_us = 0;
	for (auto _ : state) {
		const gint64 start = g_get_monotonic_time();
		if (!get_parameters(d.caller)) {
			state.SkipWithError("GetParameters failed");
			break;
		}
		slowest_us = std::max(slowest_us, g_get_monotonic_time() - start);
	}
	for (GPid pid : senders) {
		kill(pid, SIGKILL);
		waitpid(pid, nullptr, 0);
	}
	state.counters["slowest_ms"] = static_cast<double>(slowest_us) / 1000.0;
}
BENCHMARK(BM_ServiceCallBesideLargeBodies)
	->ArgName("senders")
	->Arg(0)
	->Arg(1)
	->Arg(3)
	->MinTime(3.0)
	->UseRealTime()
	->Unit(benchmark::kMicrosecond);

/* The daemon's CPU time in seconds and its peak memory in KiB, from /proc. */
double cpu_seconds_of(pid_t pid)
{
	g_autofree char *stat = nullptr;
	const std::string path = "/proc/" + std::to_string(pid) + "/stat";
	if (!g_file_get_contents(path.c_str(), &stat, nullptr, nullptr))
		return 0.0;
	/* Fields 14 and 15, after the command in parentheses. */
	const char *after = strrchr(stat, ')');
	unsigned long utime = 0;
	unsigned long stime = 0;
	if (!after || sscanf(after + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu",
			     &utime, &stime) != 2)
		return 0.0;
	return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long peak_kib_of(pid_t pid)
{
	g_autofree char *status = nullptr;
	const std::string path = "/proc/" + std::to_string(pid) + "/status";
	if (!g_file_get_contents(path.c_str(), &status, nullptr, nullptr))
		return -1;
	const char *line = strstr(status, "VmHWM:");
	return line ? strtol(line + 6, nullptr, 10) : -1;
}

/* Honest GetParameters calls, one at a time, beside `count` flooders of
 * the kinds given in turn, each with `in_flight` calls in flight. Each run
 * makes the same number of calls, so that the percentiles compare. */
void honest_calls_beside(benchmark::State &state,
			 const std::vector<lc_service_test::flood_kind> &kinds, int count,
			 int in_flight)
{
	bench_daemon &d = service();
	/* The bus's socket, for nobody to reach. */
	chmod(d.bus.directory().c_str(), 0755);
	const std::string socket_path = d.bus.address().substr(strlen("unix:path="));
	std::vector<std::unique_ptr<lc_service_test::flooder>> flooders;
	for (int i = 0; i < count; i++)
		flooders.push_back(std::make_unique<lc_service_test::flooder>(
			kinds[static_cast<size_t>(i) % kinds.size()], socket_path, 65534,
			in_flight));
	/* Until every flood runs. */
	for (int i = 0; i < 200; i++) {
		bool all = true;
		for (const auto &f : flooders)
			all = all && f->answered() > 0;
		if (all)
			break;
		g_usleep(10 * 1000);
	}

	std::vector<double> ms;
	const double cpu_before = cpu_seconds_of(d.daemon.pid());
	const gint64 wall_before = g_get_monotonic_time();
	for (auto _ : state) {
		const gint64 start = g_get_monotonic_time();
		if (!get_parameters(d.caller)) {
			state.SkipWithError("GetParameters failed");
			break;
		}
		ms.push_back(static_cast<double>(g_get_monotonic_time() - start) / 1000.0);
	}
	const double wall = static_cast<double>(g_get_monotonic_time() - wall_before) / 1e6;
	const double cpu = cpu_seconds_of(d.daemon.pid()) - cpu_before;
	long flood_answers = 0;
	for (const auto &f : flooders)
		flood_answers += f->answered();
	flooders.clear();

	if (ms.empty())
		return;
	std::sort(ms.begin(), ms.end());
	auto at = [&](double q) { return ms[static_cast<size_t>(q * (ms.size() - 1))]; };
	state.counters["p50_ms"] = at(0.50);
	state.counters["p99_ms"] = at(0.99);
	state.counters["max_ms"] = ms.back();
	/* The service's CPU time per second of the run: 1 is one core. */
	state.counters["service_cpu"] = wall > 0 ? cpu / wall : 0;
	state.counters["service_peak_MiB"] =
		static_cast<double>(peak_kib_of(d.daemon.pid())) / 1024;
	state.counters["flood_answers_per_s"] = wall > 0 ? flood_answers / wall : 0;
}

/* The argument: the number of flooders, one of each body flood in turn,
 * 100 calls in flight each. */
void BM_HonestCallsBesideFloods(benchmark::State &state)
{
	honest_calls_beside(
		state,
		{std::begin(lc_service_test::all_floods), std::end(lc_service_test::all_floods)},
		static_cast<int>(state.range(0)), 100);
}

/* Calls whose header is as long as the relay reads whole (a 60 KB object
 * path), 16 in flight on each of the argument's connections. */
void BM_HonestCallsBesideLongPaths(benchmark::State &state)
{
	honest_calls_beside(state, {lc_service_test::flood_kind::long_paths},
			    static_cast<int>(state.range(0)), 16);
}
/* Fewer calls beside the floods, where one may take a second. */
BENCHMARK(BM_HonestCallsBesideFloods)
	->ArgName("flooders")
	->Arg(0)
	->Iterations(2000)
	->UseRealTime()
	->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HonestCallsBesideFloods)
	->ArgName("flooders")
	->Arg(4)
	->Iterations(200)
	->UseRealTime()
	->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HonestCallsBesideLongPaths)
	->ArgName("flooders")
	->Arg(16)
	->Iterations(200)
	->UseRealTime()
	->Unit(benchmark::kMicrosecond);

} /* namespace */

int main(int argc, char **argv)
{
	if (argc == 3 && strcmp(argv[1], "--send-large") == 0)
		return send_large(argv[2]);
	g_autofree char *self = g_file_read_link("/proc/self/exe", nullptr);
	self_path = self ? self : argv[0];
	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv))
		return 1;
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
