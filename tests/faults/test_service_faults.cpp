/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * lens-correctiond under faults: killed at any moment during a burst of
 * changes, read while it changes, and on a file system that is full or
 * has room for one more file. Each change of the service is saved once:
 * the configuration on disk is always one whole parameter set, the one
 * before a change or the one after it, and after a refused change the file
 * and the service's memory hold the same.
 */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <glib/gstdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <random>
#include <thread>
#include <vector>

#include "config_text.h"
#include "large_body.h"
#include "mounts.h"
#include "service_fixture.h"

using namespace lc_service_test;

namespace {

/* What a SetParameters sets, as the file holds it. */
struct saved_set {
	int mode = -1;
	std::vector<double> values;
	bool operator==(const saved_set &) const = default;
};

std::ostream &operator<<(std::ostream &out, const saved_set &s)
{
	out << "(mode " << s.mode << ",";
	for (double v : s.values)
		out << " " << v;
	return out << ")";
}

/* Two sets that differ in every value they set, the mode included, so that
 * a file holding parts of both shows. c1 is read-only at 1. */
const double values_a[] = {1.0, 0.25, -0.5, 0.125};
const double values_b[] = {1.0, -0.25, 0.5, -0.375};
const saved_set set_a{1, {values_a, values_a + 4}};
const saved_set set_b{2, {values_b, values_b + 4}};

/* The sample camera, saved with set A. */
std::string config_with_set_a()
{
	std::string text = lc_test::sample_config;
	text = lc_test::config_set(text, "Coefficients", "c2", "0.25");
	text = lc_test::config_set(text, "Coefficients", "c3", "-0.5");
	return text;
}

/* The set the file holds; mode -1 when it does not read. */
saved_set saved_set_of(const std::string &text)
{
	saved_set s;
	g_autoptr(GKeyFile) k = g_key_file_new();
	if (!g_key_file_load_from_data(k, text.data(), text.size(), G_KEY_FILE_NONE, nullptr))
		return s;
	g_autoptr(GError) error = nullptr;
	const int mode = g_key_file_get_integer(k, "Control", "Mode", &error);
	if (error)
		return s;
	for (int i = 1; i <= 4; i++) {
		const std::string key = "c" + std::to_string(i);
		s.values.push_back(g_key_file_get_double(k, "Coefficients", key.c_str(), &error));
		if (error)
			return {};
	}
	s.mode = mode;
	return s;
}

GVariant *set_parameters_args(bool b)
{
	const double *v = b ? values_b : values_a;
	GVariant *array = g_variant_new_fixed_array(G_VARIANT_TYPE_DOUBLE, v, 4, sizeof(double));
	return g_variant_new("(u@adii)", 4u, array, 1, b ? 1 : 0);
}

/* A client of its own that sends SetParameters with set A and set B in
 * turn, each call waiting for its reply, until stopped or the service is
 * gone. */
class alternating_writer {
public:
	explicit alternating_writer(const std::string &address)
	{
		connection_ = g_dbus_connection_new_for_address_sync(
			address.c_str(),
			static_cast<GDBusConnectionFlags>(
				G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
				G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
			nullptr, nullptr, nullptr);
		if (!connection_)
			throw std::runtime_error("cannot connect the writer to the test bus");
		g_dbus_connection_set_exit_on_close(connection_, FALSE);
		thread_ = std::thread([this] { run(); });
	}
	~alternating_writer()
	{
		stop();
		g_object_unref(connection_);
	}
	alternating_writer(const alternating_writer &) = delete;
	alternating_writer &operator=(const alternating_writer &) = delete;

	void stop()
	{
		stopping_ = true;
		if (thread_.joinable())
			thread_.join();
	}
	int done() const { return done_; }

private:
	void run()
	{
		for (bool b = true; !stopping_; b = !b) {
			g_autoptr(GError) error = nullptr;
			g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
				connection_, lc_service_name, lc_service_path, lc_service_interface,
				"SetParameters", set_parameters_args(b), nullptr,
				G_DBUS_CALL_FLAGS_NO_AUTO_START, 10000, nullptr, &error);
			if (!reply)
				return;
			done_++;
		}
	}

	GDBusConnection *connection_ = nullptr;
	std::thread thread_;
	std::atomic<bool> stopping_{false};
	std::atomic<int> done_{0};
};

class ServiceFaults : public service_test {
protected:
	ServiceFaults() { start_in_setup = false; }

	void start_with_set_a()
	{
		service_setup setup;
		setup.config = config_with_set_a();
		start_service(setup);
	}
};

/* Killed during a burst of changes, the service leaves set A or set B,
 * never a file that holds parts of each. */
TEST_F(ServiceFaults, KilledDuringChangesLeavesOneWholeSet)
{
	start_with_set_a();
	if (HasFatalFailure())
		return;
	std::mt19937 random(20261224);
	std::uniform_int_distribution<int> calls_before(1, 6);
	std::uniform_int_distribution<int> delay_us(0, 2000);

	/* Each start takes most of a second under an emulator. */
#if defined(LC_TEST_UNDER_EMULATOR)
	constexpr int kills = 15;
#else
	constexpr int kills = 40;
#endif
	int left_behind = 0;
	for (int k = 0; k < kills; k++) {
		SCOPED_TRACE("kill " + std::to_string(k));
		if (!daemon.running()) {
			left_behind += static_cast<int>(
				root.list(lc_test::temp_root::config_dir).size() - 1);
			restart_daemon();
		}
		ASSERT_TRUE(daemon.running());
		{
			alternating_writer writer(bus.address());
			const int wanted = calls_before(random);
			ASSERT_TRUE(iterate_default_until([&] { return writer.done() >= wanted; }));
			usleep(static_cast<useconds_t>(delay_us(random)));
			EXPECT_EQ(daemon.stop(SIGKILL), 128 + SIGKILL);
		}
		const saved_set saved = saved_set_of(config_file());
		ASSERT_TRUE(saved == set_a || saved == set_b) << saved << "\n" << config_file();
	}
	left_behind += static_cast<int>(root.list(lc_test::temp_root::config_dir).size() - 1);
	restart_daemon();
	const parameter_set now = raw_get();
	EXPECT_TRUE(now.values == set_a.values || now.values == set_b.values);
	/* A save cut short leaves its temporary file; the next start removes
	 * every one of the writer's naming. */
	EXPECT_EQ(root.list(lc_test::temp_root::config_dir),
		  std::vector<std::string>{"lens_correction.conf"});
	std::cout << kills << " kills: no mixed file, " << left_behind
		  << " temporary files left by them, none after the restarts\n";
}

/* A reader of the file while the service changes it sees set A or set B,
 * whole, every time. */
TEST_F(ServiceFaults, ReaderSeesOneWholeSet)
{
	start_with_set_a();
	if (HasFatalFailure())
		return;
	alternating_writer writer(bus.address());
	ASSERT_TRUE(iterate_default_until([&] { return writer.done() >= 2; }));

	int reads = 0;
	int seen_b = 0;
	const gint64 end = g_get_monotonic_time() + 1500 * 1000;
	while (g_get_monotonic_time() < end) {
		const saved_set saved = saved_set_of(config_file());
		ASSERT_TRUE(saved == set_a || saved == set_b)
			<< "read " << reads << ": " << saved << "\n"
			<< config_file();
		reads++;
		seen_b += saved == set_b;
	}
	writer.stop();
	std::cout << reads << " reads during " << writer.done() << " changes: none mixed, "
		  << seen_b << " of set B\n";
	EXPECT_GT(writer.done(), 10);
	EXPECT_GT(seen_b, 0);
	EXPECT_GT(reads - seen_b, 0);
}

/* The configuration directory's own small file system, unmounted again
 * before the temporary root goes. */
struct mounted_dir {
	std::string dir;
	mounted_dir(const std::string &d, size_t bytes) : dir(d)
	{
		lc_test::mount_tmpfs(dir, bytes);
	}
	~mounted_dir() { lc_test::unmount(dir); }
	mounted_dir(const mounted_dir &) = delete;
	mounted_dir &operator=(const mounted_dir &) = delete;
};

/* What the file holds against what the service says: the mode, the manual
 * coefficients and the alignment. */
struct full_state {
	saved_set set;
	double alignment = -1.0;
	bool operator==(const full_state &) const = default;
};

std::ostream &operator<<(std::ostream &out, const full_state &s)
{
	return out << s.set << " alignment " << s.alignment;
}

full_state file_state(const std::string &text)
{
	full_state s;
	s.set = saved_set_of(text);
	g_autoptr(GKeyFile) k = g_key_file_new();
	if (g_key_file_load_from_data(k, text.data(), text.size(), G_KEY_FILE_NONE, nullptr))
		s.alignment = g_key_file_get_double(k, "Alignment", "CropFactor", nullptr);
	return s;
}

/*
 * On a full file system every change is refused, and on one with room for
 * exactly one more file (the file being replaced is held open, so that its
 * space is not given back by the rename) one save goes through and a
 * second could not: after every call, refused or not, the file holds what
 * the service's memory holds.
 */
TEST_F(ServiceFaults, FullFileSystemKeepsFileAndMemoryTogether)
{
	if (const std::string why = lc_test::mounts_unavailable(); !why.empty())
		GTEST_SKIP() << why;
	mounted_dir fs(root.path_of(lc_test::temp_root::config_dir), 64 * 1024);
	start_with_set_a();
	if (HasFatalFailure())
		return;

	struct change {
		const char *name;
		const char *method;
		std::function<GVariant *()> args;
	};
	const change changes[] = {
		{"parameters b", "SetParameters", [] { return set_parameters_args(true); }},
		{"parameters a", "SetParameters", [] { return set_parameters_args(false); }},
		{"coefficients", "SetCoefficients",
		 [] { return g_variant_new_parsed("({uint32 2: 0.75, uint32 4: -0.75},)"); }},
		{"mode", "SetMode", [] { return g_variant_new("(i)", 0); }},
		{"alignment", "SetAlignment", [] { return g_variant_new("(d)", 0.25); }},
		{"defaults", "ResetToDefaults", [] { return nullptr; }},
		{"parameters b again", "SetParameters", [] { return set_parameters_args(true); }},
	};
	const std::string filler = root.path_of("/etc/lens_correction/filler");
	const std::string config = root.path_of(lc_test::temp_root::config_file);
	int refused = 0;
	int saved = 0;
	for (const bool room_for_one : {false, true}) {
		for (const change &c : changes) {
			SCOPED_TRACE(std::string(c.name) +
				     (room_for_one ? ", room for one file" : ""));
			const int held = open(config.c_str(), O_RDONLY | O_CLOEXEC);
			ASSERT_GE(held, 0);
			lc_test::fill_file_system(filler);
			if (room_for_one) {
				struct stat st;
				ASSERT_EQ(stat(filler.c_str(), &st), 0);
				ASSERT_EQ(truncate(filler.c_str(), st.st_size - 4096), 0);
			}
			g_autoptr(GError) error = nullptr;
			g_autoptr(GVariant) reply = raw_call(c.method, c.args(), &error);
			close(held);
			ASSERT_EQ(g_unlink(filler.c_str()), 0);
			if (reply) {
				saved++;
			} else {
				g_autofree char *name = g_dbus_error_get_remote_error(error);
				ASSERT_STREQ(name, lc_error_failed) << error->message;
				refused++;
			}

			const parameter_set memory = raw_get();
			const full_state in_memory{{static_cast<int>(memory.mode), memory.values},
						   raw_get_alignment()};
			EXPECT_EQ(file_state(config_file()), in_memory) << config_file();
		}
	}
	EXPECT_EQ(refused, 7);
	EXPECT_GT(saved, 0);
}

/* The daemon's resident and peak memory in KiB, from /proc. */
struct memory_use {
	long rss_kib = -1;
	long peak_kib = -1;
};

memory_use memory_of(pid_t pid)
{
	memory_use m;
	g_autofree char *status = nullptr;
	const std::string path = "/proc/" + std::to_string(pid) + "/status";
	if (!g_file_get_contents(path.c_str(), &status, nullptr, nullptr))
		return m;
	for (const char *line = status; line && *line; line = strchr(line, '\n')) {
		if (*line == '\n')
			line++;
		sscanf(line, "VmRSS: %ld kB", &m.rss_kib);
		sscanf(line, "VmHWM: %ld kB", &m.peak_kib);
	}
	return m;
}

/* What a large body may add to the daemon's peak memory: the relay holds
 * a buffer's worth of it at a time; the body is 30 MB, and GDBus's parse
 * of it peaked at about 850 MB. */
constexpr long peak_growth_bound_kib = 16 * 1024;
/* How long a call may wait here before the test gives up on it: a hang,
 * not a speed. */
constexpr int large_call_timeout_ms = 120000;

/* Why the 30 MB message is left out of this run, or "". */
std::string large_body_skipped()
{
	const char *v = getenv("LC_LARGE_BODIES");
	if (v && strcmp(v, "0") == 0)
		return "LC_LARGE_BODIES=0 (the valgrind run: the test's own writing of the body "
		       "takes minutes there)";
#if defined(LC_TEST_UNDER_EMULATOR)
	return "under an emulator the test's own writing of the 30 MB message takes minutes";
#else
	return "";
#endif
}

/* Why the daemon's peak memory says nothing of the body here, or "". */
std::string peak_unmeasured()
{
#if defined(__SANITIZE_ADDRESS__)
	return "AddressSanitizer keeps the daemon's freed memory in quarantine: its peak grows "
	       "by some 26 KB with each honest call";
#else
	return "";
#endif
}

struct large_case {
	const char *name;
	GDBusMessageByteOrder byte_order;
	bool reply_expected;
	int senders;
};

void PrintTo(const large_case &c, std::ostream *out)
{
	*out << c.name;
}

/* Little- and big-endian calls go through different readings of the
 * header; a call that wants no reply gets none; three at once wait
 * behind each other in the bus, not in the service. */
const large_case large_cases[] = {
	{"LittleEndian", G_DBUS_MESSAGE_BYTE_ORDER_LITTLE_ENDIAN, true, 1},
	{"BigEndian", G_DBUS_MESSAGE_BYTE_ORDER_BIG_ENDIAN, true, 1},
	{"NoReplyExpected", G_DBUS_MESSAGE_BYTE_ORDER_LITTLE_ENDIAN, false, 1},
	{"ThreeAtOnce", G_DBUS_MESSAGE_BYTE_ORDER_LITTLE_ENDIAN, true, 3},
};

/*
 * Sends SetCoefficients with the 30 MB body on a connection of its own.
 * Returns the name of the error it is answered with; for a call that
 * wants no reply, "no reply" once a call sent after it on the same
 * connection is answered (the bus keeps one sender's order), which shows
 * the service has read past it.
 */
std::string send_huge(const std::string &address, const large_case &c)
{
	g_autoptr(GError) error = nullptr;
	g_autoptr(GDBusConnection) connection = g_dbus_connection_new_for_address_sync(
		address.c_str(),
		static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
						  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
		nullptr, nullptr, &error);
	if (!connection)
		return std::string("no connection: ") + error->message;
	g_autoptr(GDBusMessage) call = g_dbus_message_new_method_call(
		lc_service_name, lc_service_path, lc_service_interface, "SetCoefficients");
	g_dbus_message_set_body(call, lc_test::huge_coefficients());
	g_dbus_message_set_byte_order(call, c.byte_order);
	if (!c.reply_expected) {
		g_dbus_message_set_flags(call, G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
		if (!g_dbus_connection_send_message(
			    connection, call, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, &error))
			return error->message;
		g_autoptr(GVariant) after = g_dbus_connection_call_sync(
			connection, lc_service_name, lc_service_path, lc_service_interface,
			"GetParameters", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE,
			large_call_timeout_ms, nullptr, &error);
		return after ? "no reply" : error->message;
	}
	g_autoptr(GDBusMessage) reply = g_dbus_connection_send_message_with_reply_sync(
		connection, call, G_DBUS_SEND_MESSAGE_FLAGS_NONE, large_call_timeout_ms, nullptr,
		nullptr, &error);
	if (!reply)
		return error->message;
	if (g_dbus_message_get_message_type(reply) != G_DBUS_MESSAGE_TYPE_ERROR)
		return "a reply";
	return g_dbus_message_get_error_name(reply);
}

class ServiceLargeBodies : public ServiceFaults, public testing::WithParamInterface<large_case> {};

/*
 * Any local user may send a call with a body of megabytes. The service
 * skips it unread, refuses it, and keeps answering honest callers; the
 * daemon's peak memory shows that it never held the body. How long an
 * honest call waits meanwhile is printed here and measured by the
 * benchmarks.
 */
TEST_P(ServiceLargeBodies, AreSkippedUnreadWhileOthersAreAnswered)
{
	if (const std::string why = large_body_skipped(); !why.empty())
		GTEST_SKIP() << why;
	const large_case &c = GetParam();
	start_with_set_a();
	if (HasFatalFailure())
		return;
	const memory_use at_start = memory_of(daemon.pid());

	std::atomic<int> running{c.senders};
	std::vector<std::string> answers(c.senders);
	std::vector<std::thread> senders;
	for (int i = 0; i < c.senders; i++) {
		senders.emplace_back([&, i] {
			answers[i] = send_huge(bus.address(), c);
			running--;
		});
	}
	gint64 slowest_us = 0;
	int honest_calls = 0;
	while (running > 0) {
		const gint64 start = g_get_monotonic_time();
		EXPECT_EQ(raw_get("GetParameters", large_call_timeout_ms).values, set_a.values);
		slowest_us = std::max(slowest_us, g_get_monotonic_time() - start);
		honest_calls++;
	}
	for (std::thread &t : senders)
		t.join();

	const std::string expected =
		c.reply_expected ? "org.freedesktop.DBus.Error.LimitsExceeded" : "no reply";
	for (const std::string &answer : answers)
		EXPECT_EQ(answer, expected);
	ASSERT_TRUE(daemon.running());
	EXPECT_EQ(raw_get().values, set_a.values);
	const memory_use after = memory_of(daemon.pid());
	std::cout << c.senders << " × 30 MB: peak " << at_start.peak_kib << " KiB at start, "
		  << after.peak_kib << " KiB after; " << honest_calls
		  << " honest calls meanwhile, the slowest " << slowest_us / 1000 << " ms\n";
	if (const std::string why = peak_unmeasured(); !why.empty())
		std::cout << "the peak is not checked: " << why << "\n";
	else
		EXPECT_LT(after.peak_kib - at_start.peak_kib, peak_growth_bound_kib);
}

INSTANTIATE_TEST_SUITE_P(Calls, ServiceLargeBodies, testing::ValuesIn(large_cases),
			 [](const testing::TestParamInfo<large_case> &p) {
				 return std::string(p.param.name);
			 });

} /* namespace */
