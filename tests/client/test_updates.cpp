/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * Update callbacks over the private bus.
 *
 * Main contexts: the test thread never pushes a thread-default context, so
 * the update proxy that a registration starts completes, and emits its
 * signals, on the global default main context; the reconnection timer and
 * its retries run there too, and the process's shared bus connection,
 * made from this thread, reports "closed" there. The tests therefore
 * iterate the global default context (iterate_default_until) whenever they
 * wait for the library. Registering and freeing threads push no context
 * either, so their creations land on the same context, which only the test
 * thread iterates.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <syslog.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "service_script.h"
#include "syslog_capture.h"
#include "test_bus.h"

#include "client/client.h"

using namespace lc_client_test;

namespace {

/* One callback run as the callback saw it. */
struct update {
	int tag;
	uint32_t status;
	uint32_t count;
	const double *values_pointer;
	std::vector<double> values;
	int32_t a, b;
};

/* What every callback of a test has seen, in order. */
struct update_log {
	std::mutex mutex;
	std::vector<update> updates;

	size_t size()
	{
		std::lock_guard<std::mutex> lock(mutex);
		return updates.size();
	}
	std::vector<update> all()
	{
		std::lock_guard<std::mutex> lock(mutex);
		return updates;
	}
};

struct callback_tag {
	update_log *log;
	int tag;
};

void record_update(void *user_data, uint32_t status, uint32_t count, const double *values,
		   int32_t a, int32_t b)
{
	auto *t = static_cast<callback_tag *>(user_data);
	update u{t->tag, status, count, values, {}, a, b};
	if (values)
		u.values.assign(values, values + count);
	std::lock_guard<std::mutex> lock(t->log->mutex);
	t->log->updates.push_back(std::move(u));
}

bool proxy_ready()
{
	return lc_updates_inspect().proxy_state == 2;
}

/* Every creation started has come to its end. */
bool creations_settled()
{
	auto s = lc_updates_inspect();
	return s.creations_finished == s.creations_started;
}

/* Emits a parameter set with this status as a marker, and waits until the
 * log holds `expected` updates. Signals from one sender arrive in order, so
 * whatever that sender emitted before has been handled by then. */
bool emit_marker(scripted_service &service, update_log &log, uint32_t marker, size_t expected)
{
	g_autofree char *params = g_strdup_printf("(uint32 %u, uint32 0, @ad [], 0, 0)", marker);
	service.emit_updated(params);
	return iterate_default_until([&] { return log.size() >= expected; });
}

class UpdatesTest : public testing::Test {
protected:
	void SetUp() override { lc_test::logs_clear(); }

	lc_test::test_bus bus;
	scripted_service service{bus};
	update_log log;
	callback_tag a{&log, 'A'}, b{&log, 'B'}, c{&log, 'C'};
};

TEST_F(UpdatesTest, MostRecentFirstWithTheSameValues)
{
	lc_callback_node *node_a =
		lens_correction_client_register_updated_callback(record_update, &a);
	lc_callback_node *node_b =
		lens_correction_client_register_updated_callback(record_update, &b);
	ASSERT_NE(node_a, nullptr);
	ASSERT_NE(node_b, nullptr);
	ASSERT_TRUE(iterate_default_until(proxy_ready));

	service.emit_updated("(uint32 5, uint32 3, [1.5, -0.1, 1e300], -7, 9)");
	ASSERT_TRUE(iterate_default_until([&] { return log.size() == 2; }));
	auto updates = log.all();
	EXPECT_EQ(updates[0].tag, 'B');
	EXPECT_EQ(updates[1].tag, 'A');
	EXPECT_EQ(updates[0].values_pointer, updates[1].values_pointer);
	EXPECT_NE(updates[0].values_pointer, nullptr);
	for (const update &u : updates) {
		EXPECT_EQ(u.status, 5u);
		EXPECT_EQ(u.count, 3u);
		EXPECT_EQ(u.values, (std::vector<double>{1.5, -0.1, 1e300}));
		EXPECT_EQ(u.a, -7);
		EXPECT_EQ(u.b, 9);
	}

	/* No values: count 0 and a null pointer. */
	service.emit_updated("(uint32 4294967295, uint32 0, @ad [], -2147483648, 2147483647)");
	ASSERT_TRUE(iterate_default_until([&] { return log.size() == 4; }));
	updates = log.all();
	for (size_t i = 2; i < 4; i++) {
		EXPECT_EQ(updates[i].tag, i == 2 ? 'B' : 'A');
		EXPECT_EQ(updates[i].status, 4294967295u);
		EXPECT_EQ(updates[i].count, 0u);
		EXPECT_EQ(updates[i].values_pointer, nullptr);
		EXPECT_EQ(updates[i].a, INT32_MIN);
		EXPECT_EQ(updates[i].b, INT32_MAX);
	}
	lens_correction_client_free_updated_callback(node_b);
	lens_correction_client_free_updated_callback(node_a);
	EXPECT_TRUE(lc_test::logs().empty()) << lc_test::logs_dump();
}

/* Another signal name, a payload that is not a parameter set, or an array
 * that does not hold N values: no callback runs. */
TEST_F(UpdatesTest, OtherSignalsAndPayloadsAreIgnored)
{
	lc_callback_node *node =
		lens_correction_client_register_updated_callback(record_update, &a);
	ASSERT_TRUE(iterate_default_until(proxy_ready));

	struct ignored {
		const char *signal;
		const char *params; /* null: no payload */
	};
	const ignored cases[] = {
		{"LensCorrectionChanged", "(uint32 1, uint32 0, @ad [], 0, 0)"},
		{"lensCorrectionUpdated", "(uint32 1, uint32 0, @ad [], 0, 0)"},
		{updated_signal, "(uint32 1, uint32 3, [1.0, 2.0], 0, 0)"},
		{updated_signal, "(uint32 1, uint32 1, [1.0, 2.0], 0, 0)"},
		{updated_signal, "(uint32 1, uint32 0, [1.0], 0, 0)"},
		{updated_signal, "(uint32 1, uint32 1, [1.0], 0)"},
		{updated_signal, "(uint32 1, uint32 1, [1], 0, 0)"},
		{updated_signal, "(1, 1, [1.0], 0, 0)"},
		{updated_signal, "('(uuadii)',)"},
		{updated_signal, nullptr},
	};
	for (const ignored &i : cases) {
		auto params = i.params ? parse(i.params) : nullptr;
		service.emit(i.signal, params.get());
	}
	ASSERT_TRUE(emit_marker(service, log, 77, 1));
	auto updates = log.all();
	ASSERT_EQ(updates.size(), 1u);
	EXPECT_EQ(updates[0].status, 77u);
	lens_correction_client_free_updated_callback(node);
}

/* The first registration starts the one creation; others while it is
 * pending start none. */
TEST_F(UpdatesTest, OneCreationForManyRegistrations)
{
	lc_callback_node *nodes[3];
	nodes[0] = lens_correction_client_register_updated_callback(record_update, &a);
	auto s = lc_updates_inspect();
	EXPECT_EQ(s.proxy_state, 1);
	EXPECT_EQ(s.creations_started, 1u);
	nodes[1] = lens_correction_client_register_updated_callback(record_update, &b);
	nodes[2] = lens_correction_client_register_updated_callback(record_update, &c);
	s = lc_updates_inspect();
	EXPECT_EQ(s.creations_started, 1u);
	EXPECT_EQ(s.nbr_callbacks, 3u);
	ASSERT_TRUE(iterate_default_until(proxy_ready));
	EXPECT_EQ(lc_updates_inspect().creations_started, 1u);
	EXPECT_TRUE(lc_updates_inspect().has_proxy);
	for (lc_callback_node *n : nodes)
		lens_correction_client_free_updated_callback(n);
}

TEST_F(UpdatesTest, FreeingCallbacks)
{
	lc_callback_node *node_a =
		lens_correction_client_register_updated_callback(record_update, &a);
	lc_callback_node *node_b =
		lens_correction_client_register_updated_callback(record_update, &b);
	ASSERT_TRUE(iterate_default_until(proxy_ready));

	/* Freeing B leaves A and the proxy. */
	lens_correction_client_free_updated_callback(node_b);
	auto s = lc_updates_inspect();
	EXPECT_EQ(s.proxy_state, 2);
	EXPECT_TRUE(s.has_proxy);
	EXPECT_EQ(s.nbr_callbacks, 1u);
	ASSERT_TRUE(emit_marker(service, log, 1, 1));
	EXPECT_EQ(log.all().back().tag, 'A');

	/* Handles that are not registered change nothing: null, a freed one,
	 * one that never was. */
	int not_a_node = 0;
	lens_correction_client_free_updated_callback(nullptr);
	lens_correction_client_free_updated_callback(node_b);
	lens_correction_client_free_updated_callback(
		reinterpret_cast<lc_callback_node *>(&not_a_node));
	s = lc_updates_inspect();
	EXPECT_EQ(s.nbr_callbacks, 1u);
	EXPECT_EQ(s.proxy_state, 2);
	ASSERT_TRUE(emit_marker(service, log, 2, 2));
	EXPECT_EQ(log.all().back().tag, 'A');

	/* Freeing the last releases the proxy; nothing runs any more. */
	lens_correction_client_free_updated_callback(node_a);
	s = lc_updates_inspect();
	EXPECT_EQ(s.proxy_state, 0);
	EXPECT_FALSE(s.has_proxy);
	EXPECT_EQ(s.nbr_callbacks, 0u);

	/* A new registration makes a new proxy and hears the next signal. */
	lc_callback_node *node_c =
		lens_correction_client_register_updated_callback(record_update, &c);
	EXPECT_EQ(lc_updates_inspect().creations_started, 2u);
	ASSERT_TRUE(iterate_default_until(proxy_ready));
	ASSERT_TRUE(emit_marker(service, log, 3, 3));
	auto updates = log.all();
	ASSERT_EQ(updates.size(), 3u);
	EXPECT_EQ(updates[2].tag, 'C');
	EXPECT_EQ(updates[2].status, 3u);
	lens_correction_client_free_updated_callback(node_c);
}

/* A creation abandoned by the last free installs nothing when it completes
 * later. */
TEST_F(UpdatesTest, AbandonedCreationInstallsNothing)
{
	lc_callback_node *node =
		lens_correction_client_register_updated_callback(record_update, &a);
	lens_correction_client_free_updated_callback(node);
	ASSERT_TRUE(iterate_default_until(creations_settled));
	auto s = lc_updates_inspect();
	EXPECT_EQ(s.proxy_state, 0);
	EXPECT_FALSE(s.has_proxy);
}

/* A creation overtaken by a newer one is released with its handlers: each
 * signal reaches each callback once. */
TEST_F(UpdatesTest, OvertakenCreationIsReleased)
{
	lc_callback_node *first =
		lens_correction_client_register_updated_callback(record_update, &a);
	lens_correction_client_free_updated_callback(first);
	lc_callback_node *second =
		lens_correction_client_register_updated_callback(record_update, &b);
	EXPECT_EQ(lc_updates_inspect().creations_started, 2u);
	ASSERT_TRUE(iterate_default_until(creations_settled));
	ASSERT_TRUE(proxy_ready());

	service.emit_updated("(uint32 1, uint32 0, @ad [], 0, 0)");
	ASSERT_TRUE(emit_marker(service, log, 2, 2));
	iterate_default_for(100);
	auto updates = log.all();
	ASSERT_EQ(updates.size(), 2u);
	EXPECT_EQ(updates[0].status, 1u);
	EXPECT_EQ(updates[1].status, 2u);
	lens_correction_client_free_updated_callback(second);
}

TEST_F(UpdatesTest, NullCallbackIsRefused)
{
	EXPECT_EQ(lens_correction_client_register_updated_callback(nullptr, &a), nullptr);
	EXPECT_TRUE(lc_test::logs_contain(
		LOG_ERR, "lens_correction_client_register_updated_callback: null pointer argument"))
		<< lc_test::logs_dump();
	auto s = lc_updates_inspect();
	EXPECT_EQ(s.nbr_callbacks, 0u);
	EXPECT_EQ(s.creations_started, 0u);
}

/* A creation that fails leaves the callbacks silent, and further
 * registrations start no other creation while any is registered. */
TEST(UpdatesWithoutBus, FailedCreationIsNotRetried)
{
	lc_test::test_bus bus;
	bus.stop();
	update_log log;
	callback_tag a{&log, 'A'}, b{&log, 'B'};
	lc_test::logs_clear();
	lc_callback_node *node_a =
		lens_correction_client_register_updated_callback(record_update, &a);
	ASSERT_TRUE(iterate_default_until(creations_settled));
	auto s = lc_updates_inspect();
	EXPECT_EQ(s.proxy_state, 0);
	EXPECT_FALSE(s.has_proxy);
	EXPECT_FALSE(s.reconnecting);

	bus.start();
	lc_callback_node *node_b =
		lens_correction_client_register_updated_callback(record_update, &b);
	iterate_default_for(200);
	s = lc_updates_inspect();
	EXPECT_EQ(s.creations_started, 1u);
	EXPECT_EQ(s.proxy_state, 0);
	EXPECT_TRUE(lc_test::logs().empty()) << lc_test::logs_dump();

	/* Once all are freed, a registration starts afresh. */
	lens_correction_client_free_updated_callback(node_a);
	lens_correction_client_free_updated_callback(node_b);
	lc_callback_node *node =
		lens_correction_client_register_updated_callback(record_update, &a);
	ASSERT_TRUE(iterate_default_until(proxy_ready));
	EXPECT_EQ(lc_updates_inspect().creations_started, 2u);
	lens_correction_client_free_updated_callback(node);
}

/* ---- only the owner of the name speaks for the service ---------------- */

/* A connection of its own that does not own "com.tovo.LensCorrection". */
class spoofer {
public:
	explicit spoofer(const lc_test::test_bus &bus)
	{
		g_autoptr(GError) error = nullptr;
		connection_ = g_dbus_connection_new_for_address_sync(
			bus.address().c_str(),
			static_cast<GDBusConnectionFlags>(
				G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
				G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
			nullptr, nullptr, &error);
		EXPECT_NE(connection_, nullptr) << (error ? error->message : "");
		if (connection_)
			g_dbus_connection_set_exit_on_close(connection_, FALSE);
	}
	~spoofer() { g_clear_object(&connection_); }

	/* The update signal with the service's path and interface, to
	 * everyone and straight to `destination`; returns once the bus has
	 * passed both on. */
	void emit(const std::string &destination)
	{
		const char *params = "(uint32 666, uint32 1, [6.66], 6, 6)";
		for (const char *to : {static_cast<const char *>(nullptr), destination.c_str()}) {
			auto p = parse(params);
			g_dbus_connection_emit_signal(connection_, to, service_path,
						      service_interface, updated_signal, p.get(),
						      nullptr);
		}
		/* The bus handles this connection's messages in order. */
		g_autoptr(GVariant) id = g_dbus_connection_call_sync(
			connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
			"org.freedesktop.DBus", "GetId", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE,
			5000, nullptr, nullptr);
		EXPECT_NE(id, nullptr);
	}

private:
	GDBusConnection *connection_ = nullptr;
};

/* The unique name of the connection that carries the update proxy. */
std::string library_unique_name()
{
	g_autoptr(GDBusConnection) shared = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
	return shared ? g_dbus_connection_get_unique_name(shared) : "";
}

/* A signal from anyone but the owner of the name is dropped, whether the
 * name has an owner at the time or not; the service itself is heard. */
struct spoofing_case {
	const char *name;
	bool service_first; /* the service owns the name before the spoofer emits */
};

const spoofing_case spoofing_cases[] = {
	{"service_running", true},
	{"service_not_running", false},
};

void PrintTo(const spoofing_case &c, std::ostream *os)
{
	*os << c.name;
}

class SpoofedUpdates : public testing::TestWithParam<spoofing_case> {};

TEST_P(SpoofedUpdates, OnlyTheServiceIsHeard)
{
	lc_test::test_bus bus;
	std::optional<scripted_service> service;
	if (GetParam().service_first)
		service.emplace(bus);
	update_log log;
	callback_tag a{&log, 'A'};
	lc_callback_node *node =
		lens_correction_client_register_updated_callback(record_update, &a);
	ASSERT_TRUE(iterate_default_until(proxy_ready));

	spoofer fake(bus);
	fake.emit(library_unique_name());
	if (!service)
		service.emplace(bus);
	ASSERT_TRUE(emit_marker(*service, log, 1, 1));
	iterate_default_for(100);
	auto updates = log.all();
	ASSERT_EQ(updates.size(), 1u);
	EXPECT_EQ(updates[0].status, 1u);
	lens_correction_client_free_updated_callback(node);
}

INSTANTIATE_TEST_SUITE_P(Cases, SpoofedUpdates, testing::ValuesIn(spoofing_cases),
			 [](const testing::TestParamInfo<spoofing_case> &p) {
				 return std::string(p.param.name);
			 });

/*
 * The proxy's "g-signal" as a GDBus that does not filter by sender would
 * emit it: the handler itself lets through only the name's current owner.
 */
void emit_as(const char *sender, uint32_t marker)
{
	GDBusProxy *proxy = lc_updates_inspect().proxy;
	ASSERT_NE(proxy, nullptr);
	g_autofree char *text = g_strdup_printf("(uint32 %u, uint32 1, [2.5], 1, 1)", marker);
	auto params = parse(text);
	g_signal_emit_by_name(proxy, "g-signal", sender, updated_signal, params.get());
}

TEST(UpdatesSpoofing, HandlerHearsOnlyTheOwner)
{
	lc_test::test_bus bus;
	update_log log;
	callback_tag a{&log, 'A'};
	lc_callback_node *node =
		lens_correction_client_register_updated_callback(record_update, &a);
	ASSERT_TRUE(iterate_default_until(proxy_ready));

	/* No owner: nobody is heard, whatever name it gives. */
	emit_as(":1.999", 1);
	emit_as(service_name, 2);
	EXPECT_EQ(log.size(), 0u);

	auto service = std::make_unique<scripted_service>(bus);
	ASSERT_TRUE(iterate_default_until([] {
		g_autofree char *owner = g_dbus_proxy_get_name_owner(lc_updates_inspect().proxy);
		return owner != nullptr;
	}));
	emit_as(":1.999", 3);
	emit_as(service_name, 4);
	emit_as(service->unique_name().c_str(), 5);
	auto updates = log.all();
	ASSERT_EQ(updates.size(), 1u);
	EXPECT_EQ(updates[0].status, 5u);

	/* The owner gone, its name is not heard either. */
	const std::string former = service->unique_name();
	service.reset();
	ASSERT_TRUE(iterate_default_until([] {
		g_autofree char *owner = g_dbus_proxy_get_name_owner(lc_updates_inspect().proxy);
		return owner == nullptr;
	}));
	emit_as(former.c_str(), 6);
	EXPECT_EQ(log.size(), 1u);
	lens_correction_client_free_updated_callback(node);
}

/* ---- reconnection ------------------------------------------------------ */

struct reconnect_case {
	const char *name;
	bool handle_open; /* a client handle keeps the closed shared connection */
};

void PrintTo(const reconnect_case &c, std::ostream *os)
{
	*os << c.name;
}

class ReconnectTest : public testing::TestWithParam<reconnect_case> {};

/*
 * The bus goes away and comes back at the same address, with the service
 * again: the same callbacks hear the next signal without registering again.
 * One warning for the loss and one for the attempts that fail meanwhile.
 */
TEST_P(ReconnectTest, SameCallbacksHearTheServiceAgain)
{
	lc_test::test_bus bus;
	auto service = std::make_unique<scripted_service>(bus);
	update_log log;
	callback_tag a{&log, 'A'}, b{&log, 'B'};
	lc_callback_node *node_a =
		lens_correction_client_register_updated_callback(record_update, &a);
	lc_callback_node *node_b =
		lens_correction_client_register_updated_callback(record_update, &b);
	ASSERT_TRUE(iterate_default_until(proxy_ready));
	lc_client *client = GetParam().handle_open ? lens_correction_client_set_init(1) : nullptr;
	if (GetParam().handle_open) {
		ASSERT_NE(client, nullptr);
	}
	ASSERT_TRUE(emit_marker(*service, log, 1, 2));
	lc_test::logs_clear();

	service.reset();
	bus.stop();
	ASSERT_TRUE(iterate_default_until([] {
		return lc_test::logs_contain(LOG_WARNING, "lens_correction DBus connection lost");
	}));
	/* Let a few attempts fail while the bus is away. */
	ASSERT_TRUE(
		iterate_default_until([] { return lc_updates_inspect().reconnect_attempts >= 3; }));
	EXPECT_TRUE(lc_updates_inspect().reconnecting);

	bus.start();
	service = std::make_unique<scripted_service>(bus);
	ASSERT_TRUE(iterate_default_until(proxy_ready));
	auto s = lc_updates_inspect();
	EXPECT_FALSE(s.reconnecting);
	EXPECT_EQ(s.nbr_callbacks, 2u);
	/* GDBus still hands out the closed shared connection while the handle
	 * holds it; the proxy then has a connection of its own. */
	EXPECT_EQ(s.own_connection, GetParam().handle_open);

	ASSERT_TRUE(emit_marker(*service, log, 2, 4));
	auto updates = log.all();
	ASSERT_EQ(updates.size(), 4u);
	EXPECT_EQ(updates[2].tag, 'B');
	EXPECT_EQ(updates[3].tag, 'A');
	EXPECT_EQ(updates[3].status, 2u);

	EXPECT_EQ(lc_test::logs_count(LOG_WARNING, "lens_correction DBus connection lost"), 1)
		<< lc_test::logs_dump();
	int retry_warnings = 0;
	for (const auto &m : lc_test::logs())
		if (m.priority == LOG_WARNING &&
		    m.text.rfind("lens_correction DBus connection not recovered yet, retrying: ",
				 0) == 0)
			retry_warnings++;
	EXPECT_EQ(retry_warnings, 1) << lc_test::logs_dump();
	EXPECT_EQ(lc_test::logs().size(), 2u) << lc_test::logs_dump();

	if (client)
		lens_correction_client_set_free(client);
	lens_correction_client_free_updated_callback(node_a);
	lens_correction_client_free_updated_callback(node_b);
	EXPECT_FALSE(lc_updates_inspect().has_proxy);
}

/* The last callback freed while the bus is away ends the attempts. */
TEST(Reconnect, LastFreeStopsTheAttempts)
{
	lc_test::test_bus bus;
	update_log log;
	callback_tag a{&log, 'A'};
	lc_callback_node *node =
		lens_correction_client_register_updated_callback(record_update, &a);
	ASSERT_TRUE(iterate_default_until(proxy_ready));
	bus.stop();
	ASSERT_TRUE(
		iterate_default_until([] { return lc_updates_inspect().reconnect_attempts >= 1; }));
	lens_correction_client_free_updated_callback(node);
	auto s = lc_updates_inspect();
	EXPECT_FALSE(s.reconnecting);
	const unsigned started = s.creations_started;
	bus.start();
	iterate_default_for(500);
	s = lc_updates_inspect();
	EXPECT_EQ(s.creations_started, started);
	EXPECT_EQ(s.proxy_state, 0);
}

const reconnect_case reconnect_cases[] = {{"no_handle", false}, {"handle_open", true}};
INSTANTIATE_TEST_SUITE_P(Handles, ReconnectTest, testing::ValuesIn(reconnect_cases),
			 [](const testing::TestParamInfo<reconnect_case> &p) {
				 return std::string(p.param.name);
			 });

/* ---- threads ------------------------------------------------------------ */

/*
 * Several threads register and free callbacks while signals arrive and the
 * test thread dispatches them. A callback never runs once its free has
 * returned; whatever stays registered at the end hears each signal once.
 */
struct watched_callback {
	std::atomic<bool> freed{false};
	std::atomic<int> late_calls{0};
	std::atomic<int> calls{0};
};

void record_watched(void *user_data, uint32_t, uint32_t, const double *, int32_t, int32_t)
{
	auto *w = static_cast<watched_callback *>(user_data);
	if (w->freed)
		w->late_calls++;
	w->calls++;
}

TEST(UpdatesThreads, RegisterAndFreeWhileSignalsArrive)
{
	lc_test::test_bus bus;
	scripted_service service(bus);
	constexpr int threads = 6;
	constexpr int rounds = 150;
	std::atomic<int> late_calls{0};
	std::atomic<int> running{threads};

	std::vector<std::thread> workers;
	for (int t = 0; t < threads; t++) {
		workers.emplace_back([&, t] {
			for (int r = 0; r < rounds; r++) {
				watched_callback one, two;
				lc_callback_node *n1 =
					lens_correction_client_register_updated_callback(
						record_watched, &one);
				lc_callback_node *n2 =
					lens_correction_client_register_updated_callback(
						record_watched, &two);
				if ((r + t) % 3 == 0)
					g_usleep(200);
				lens_correction_client_free_updated_callback((r & 1) ? n1 : n2);
				((r & 1) ? one : two).freed = true;
				g_usleep(50 * (t + 1));
				lens_correction_client_free_updated_callback((r & 1) ? n2 : n1);
				((r & 1) ? two : one).freed = true;
				late_calls += one.late_calls + two.late_calls;
			}
			running--;
		});
	}
	unsigned signals = 0;
	while (running > 0) {
		service.emit_updated("(uint32 1, uint32 2, [0.5, 0.25], 3, 4)");
		signals++;
		iterate_default_for(2);
	}
	for (auto &w : workers)
		w.join();
	EXPECT_GT(signals, 0u);
	EXPECT_EQ(late_calls, 0);
	EXPECT_EQ(lc_updates_inspect().nbr_callbacks, 0u);

	/* What the threads left behind settles to nothing, and a callback
	 * registered now hears each signal once. */
	ASSERT_TRUE(iterate_default_until(creations_settled));
	auto s = lc_updates_inspect();
	EXPECT_EQ(s.proxy_state, 0);
	EXPECT_FALSE(s.has_proxy);

	update_log log;
	callback_tag a{&log, 'A'};
	lc_callback_node *node =
		lens_correction_client_register_updated_callback(record_update, &a);
	ASSERT_TRUE(iterate_default_until(proxy_ready));
	service.emit_updated("(uint32 1, uint32 0, @ad [], 0, 0)");
	ASSERT_TRUE(emit_marker(service, log, 2, 2));
	iterate_default_for(100);
	EXPECT_EQ(log.size(), 2u);
	lens_correction_client_free_updated_callback(node);
}

} /* namespace */
