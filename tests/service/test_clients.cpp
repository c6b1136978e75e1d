/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * Several clients at once, and clients that outlive the daemon: killed and
 * started again, or gone with the whole bus.
 */
#include <glib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <thread>

#include "client/client.h"
#include "service_fixture.h"

using namespace lc_service_test;

namespace {

class ServiceClients : public service_test {
protected:
	void TearDown() override
	{
		for (lc_callback_node *n : nodes)
			lens_correction_client_free_updated_callback(n);
		service_test::TearDown();
	}

	void register_callback()
	{
		nodes.push_back(
			lens_correction_client_register_updated_callback(record_update, &updates));
		ASSERT_TRUE(iterate_default_until(
			[] { return lc_updates_inspect().proxy_state == 2; }));
	}

	/* Waits until the proxies of the handle and of the update callbacks
	 * know owner as the service's owner. */
	bool proxies_know(lc_client *client, const std::string &owner)
	{
		auto knows = [&](GDBusProxy *proxy) {
			g_autofree char *o = proxy ? g_dbus_proxy_get_name_owner(proxy) : nullptr;
			return g_strcmp0(o, owner.c_str()) == 0;
		};
		return iterate_default_until(
			[&] { return knows(client->proxy) && knows(lc_updates_inspect().proxy); });
	}

	update_log updates;
	std::vector<lc_callback_node *> nodes;
};

/* Threads with handles of both kinds and client processes change their own
 * coefficients at the same time: every call succeeds, every change gives
 * one signal to every listener, and the last signal is the final state. */
TEST_F(ServiceClients, SeveralClientsAtOnce)
{
	constexpr int calls_each = 20;
	register_callback();

	/* c3 and c4 from threads, c2 from two processes. */
	std::atomic<int> thread_failures{0};
	auto thread_client = [&](int use_sync_call, uint32_t number) {
		lc_client *client = lens_correction_client_set_init(use_sync_call);
		if (!client) {
			thread_failures += calls_each;
			return;
		}
		for (int k = 0; k < calls_each; k++) {
			const double value = k % 2 ? 0.5 : -0.5;
			if (lens_correction_client_set_coefficients(client, 1, &number, &value) !=
			    0)
				thread_failures++;
		}
		lens_correction_client_set_free(client);
	};

	std::vector<GPid> probes;
	std::vector<int> probe_out;
	for (int p = 0; p < 2; p++) {
		const std::string n = std::to_string(calls_each);
		const char *argv[] = {LC_PROBE_PATH, "series", "2", n.c_str(), nullptr};
		GPid pid = 0;
		int out = -1;
		g_autoptr(GError) error = nullptr;
		ASSERT_TRUE(g_spawn_async_with_pipes(nullptr, const_cast<char **>(argv), nullptr,
						     G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
						     &pid, nullptr, &out, nullptr, &error))
			<< error->message;
		probes.push_back(pid);
		probe_out.push_back(out);
	}
	std::thread sync_thread(thread_client, 1, 3u);
	std::thread context_thread(thread_client, 0, 4u);
	sync_thread.join();
	context_thread.join();
	EXPECT_EQ(thread_failures, 0);

	for (size_t p = 0; p < probes.size(); p++) {
		std::string text;
		char buf[256];
		ssize_t n;
		while ((n = read(probe_out[p], buf, sizeof(buf))) > 0)
			text.append(buf, static_cast<size_t>(n));
		close(probe_out[p]);
		int status = 0;
		waitpid(probes[p], &status, 0);
		g_spawn_close_pid(probes[p]);
		EXPECT_EQ(exit_code_of(status), 0);
		EXPECT_EQ(text, "series 0\n");
	}

	constexpr size_t changes = 4 * calls_each;
	ASSERT_TRUE(iterate_default_until([&] {
		return updates.size() >= changes && signals->size() >= changes;
	})) << updates.size()
	    << " updates, " << signals->size() << " signals";
	const parameter_set final_set = raw_get();
	while (g_main_context_iteration(nullptr, FALSE)) {
	}
	EXPECT_EQ(updates.size(), changes);
	EXPECT_EQ(signals->size(), changes);
	EXPECT_EQ(signals->sets().back(), final_set);
	EXPECT_EQ(updates.all(), signals->sets());

	/* Each signal is a state that some moment had. */
	const std::set<double> c2_values{0.0, 0.25, -0.25};
	const std::set<double> c34_values{-0.5, 0.5, -0.25, 0.125};
	for (const parameter_set &s : signals->sets()) {
		ASSERT_EQ(s.values.size(), 4u);
		EXPECT_EQ(s.values[0], 1.0);
		EXPECT_TRUE(c2_values.count(s.values[1])) << s;
		EXPECT_TRUE(c34_values.count(s.values[2])) << s;
		EXPECT_TRUE(c34_values.count(s.values[3])) << s;
	}
	/* The last call of each client: c2 alternates from 0.25, the threads
	 * from -0.5. */
	EXPECT_EQ(final_set, (parameter_set{1, {1.0, -0.25, 0.5, 0.5}, 1, 0}));
}

/* The daemon is killed while a client holds a handle and callbacks. Once
 * it runs again the same handle works and the same callbacks receive its
 * next signal; what was saved before the kill is still there. */
TEST_F(ServiceClients, DaemonKilledAndStartedAgain)
{
	lc_client *client = lens_correction_client_set_init(1);
	ASSERT_NE(client, nullptr);
	register_callback();
	const uint32_t number = 3;
	const double value = 0.75;
	ASSERT_EQ(lens_correction_client_set_coefficients(client, 1, &number, &value), 0);
	ASSERT_TRUE(iterate_default_until([&] { return updates.size() >= 1; }));

	EXPECT_EQ(daemon.stop(SIGKILL), 128 + SIGKILL);
	ASSERT_EQ(service_owner(), "");
	uint32_t mode = 0, count = 0;
	double *values = nullptr;
	int32_t a = 0, b = 0;
	EXPECT_EQ(lens_correction_client_get_parameters(client, &mode, &count, &values, &a, &b),
		  -1);

	restart_daemon();
	ASSERT_TRUE(proxies_know(client, service_owner()));
	updates.clear();
	ASSERT_EQ(lens_correction_client_set_automatic(client, 1), 0);
	const parameter_set expected{2, {1.0, 0.0, 0.75, 0.125}, 1, 1};
	ASSERT_TRUE(iterate_default_until([&] { return updates.size() >= 1; }));
	EXPECT_EQ(updates.all(), std::vector<parameter_set>{expected});
	EXPECT_EQ(raw_get(), expected);
	lens_correction_client_set_free(client);
}

/* The bus goes away: the daemon ends with 1 and says why. With the bus
 * back and the daemon started again, the callbacks, which the library
 * reconnects, receive its signals. */
TEST_F(ServiceClients, LostBus)
{
	register_callback();
	bus.stop();
	EXPECT_EQ(daemon.wait_exit(), 1);
	EXPECT_NE(daemon.output().find("lost the connection to the bus"), std::string::npos)
		<< daemon.output();

	bus.start();
	reconnect_raw();
	restart_daemon();
	/* The process's shared connection went with the bus; GDBus makes a
	 * new one once nothing holds the old, which takes what is still
	 * queued on the default context. */
	g_clear_object(&shared);
	lc_client *client = nullptr;
	ASSERT_TRUE(iterate_default_until(
		[&] { return (client = lens_correction_client_set_init(1)); }));
	shared = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
	ASSERT_NE(shared, nullptr);
	g_dbus_connection_set_exit_on_close(shared, FALSE);
	ASSERT_TRUE(iterate_default_until([&] {
		const auto s = lc_updates_inspect();
		if (s.proxy_state != 2 || !s.proxy)
			return false;
		g_autofree char *o = g_dbus_proxy_get_name_owner(s.proxy);
		return o != nullptr;
	}));
	updates.clear();
	ASSERT_EQ(lens_correction_client_set_mode(client, 0), 0);
	ASSERT_TRUE(iterate_default_until([&] { return updates.size() >= 1; }));
	EXPECT_EQ(updates.all(),
		  std::vector<parameter_set>{(parameter_set{0, sample_coefficients, 0, 0})});
	lens_correction_client_set_free(client);
}

} /* namespace */
