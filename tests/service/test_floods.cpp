/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * The service under cheap floods: calls small on the wire and costly to
 * parse, from callers who are not root (nobody, where the test runs as
 * root), many in flight. The relay answers each kind of refusal with its
 * error name without parsing the body; honest callers are answered all
 * the while; the log stays short and still names who floods. What the
 * floods cost the honest caller in time is measured by lc-service-bench,
 * not here: the deadlines below are for hangs only.
 */
#include <unistd.h>

#include <memory>
#include <sstream>

#include "flood_caller.h"
#include "service_fixture.h"

using namespace lc_service_test;

namespace {

constexpr char limits_exceeded[] = "org.freedesktop.DBus.Error.LimitsExceeded";
constexpr char unknown_interface[] = "org.freedesktop.DBus.Error.UnknownInterface";
/* How long a call may take here before it counts as unanswered. */
constexpr int answer_deadline_ms = 60000;

class ServiceFloods : public service_test {
protected:
	/* The answer to `m` on the raw connection: the error's name, or "" for
	 * a reply, or why there was none. */
	std::string answer_to(GDBusMessage *m, std::string *message = nullptr)
	{
		g_autoptr(GError) error = nullptr;
		g_autoptr(GDBusMessage) reply = g_dbus_connection_send_message_with_reply_sync(
			raw, m, G_DBUS_SEND_MESSAGE_FLAGS_NONE, answer_deadline_ms, nullptr,
			nullptr, &error);
		if (!reply)
			return std::string("no answer: ") + error->message;
		if (g_dbus_message_get_message_type(reply) != G_DBUS_MESSAGE_TYPE_ERROR)
			return "";
		if (message) {
			const char *text = nullptr;
			GVariant *body = g_dbus_message_get_body(reply);
			if (body && g_variant_is_of_type(body, G_VARIANT_TYPE("(s)")))
				g_variant_get(body, "(&s)", &text);
			*message = text ? text : "";
		}
		return g_dbus_message_get_error_name(reply);
	}

	/* The uid the flooders run as, or why they cannot run as another
	 * user. */
	uid_t flood_uid() const { return getuid() == 0 ? 65534 : getuid(); }

	void open_bus_to_others()
	{
		/* The private bus's socket, for nobody to reach. */
		ASSERT_EQ(chmod(bus.directory().c_str(), 0755), 0);
	}

	std::string socket_path() const
	{
		return bus.address().substr(std::string("unix:path=").size());
	}
};

GDBusMessage *call_of(const char *interface, const char *member, GVariant *body,
		      const char *path = lc_service_path)
{
	GDBusMessage *m = g_dbus_message_new_method_call(lc_service_name, path, interface, member);
	if (body)
		g_dbus_message_set_body(m, body);
	return m;
}

GVariant *bytes_body(size_t n)
{
	const std::vector<guchar> data(n, 0);
	return g_variant_new("(@ay)",
			     g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, data.data(), n, 1));
}

/* Each kind of refusal the relay makes itself, with its error name, and
 * calls beside them that pass: every one is answered. */
TEST_F(ServiceFloods, EveryRefusalGetsItsErrorName)
{
	struct refusal {
		const char *what;
		std::function<GDBusMessage *()> call;
		const char *error; /* "" for a reply */
		const char *message_part;
	};
	const refusal refusals[] = {
		{"Introspect with an argument",
		 [] {
			 return call_of("org.freedesktop.DBus.Introspectable", "Introspect",
					g_variant_new("(u)", 1u));
		 },
		 lc_error_invalid_args, "“(u)”, does not match expected type “()”"},
		{"Introspect with 1 KiB",
		 [] {
			 return call_of("org.freedesktop.DBus.Introspectable", "Introspect",
					bytes_body(1024));
		 },
		 limits_exceeded, "the arguments of this call are at most 64 bytes"},
		{"Ping with aay",
		 [] {
			 return call_of("org.freedesktop.DBus.Peer", "Ping",
					g_variant_new_parsed("([@ay [], []],)"));
		 },
		 lc_error_invalid_args, "“(aay)”"},
		{"GetParameters with a{sv}",
		 [] {
			 return call_of(lc_service_interface, "GetParameters",
					g_variant_new_parsed("({'': <byte 0>},)"));
		 },
		 lc_error_invalid_args, "“(a{sv})”"},
		{"Properties.Get of another signature",
		 [] {
			 return call_of("org.freedesktop.DBus.Properties", "Get",
					g_variant_new("(s)", lc_service_interface));
		 },
		 lc_error_invalid_args, "expected type “(ss)”"},
		{"a method the service does not have",
		 [] { return call_of(lc_service_interface, "Frobnicate", nullptr); },
		 lc_error_unknown_method, "Frobnicate"},
		{"an interface the service does not have",
		 [] { return call_of("com.tovo.LensCorrection2", "GetParameters", nullptr); },
		 unknown_interface, "com.tovo.LensCorrection2"},
		{"a header of 100 KiB",
		 [] {
			 const std::string path = long_object_path(100 * 1024);
			 return call_of("org.freedesktop.DBus.Peer", "Ping", nullptr, path.c_str());
		 },
		 limits_exceeded, "a header of"},
		/* Headers the relay reads whole, but longer than any call to
		 * the service's object: GDBus does not read them. */
		{"a getter on a path of 2 KB",
		 [] {
			 const std::string path = long_object_path(2048);
			 return call_of(lc_service_interface, "GetParameters", nullptr,
					path.c_str());
		 },
		 limits_exceeded, "bytes: a call to this service has at most 1024"},
		{"Ping on a path of 60 KB",
		 [] {
			 const std::string path = long_object_path(60000);
			 return call_of("org.freedesktop.DBus.Peer", "Ping", nullptr, path.c_str());
		 },
		 limits_exceeded, "bytes: a call to this service has at most 1024"},
		{"Introspect of the root object",
		 [] {
			 return call_of("org.freedesktop.DBus.Introspectable", "Introspect",
					nullptr, "/");
		 },
		 "", ""},
		{"a getter as it should be",
		 [] { return call_of(lc_service_interface, "GetParameters", nullptr); }, "", ""},
		{"a getter without an interface",
		 [] { return call_of(nullptr, "GetParameters", g_variant_new("(u)", 1u)); },
		 lc_error_invalid_args, "expected type “()”"},
		{"Ping as it should be",
		 [] { return call_of("org.freedesktop.DBus.Peer", "Ping", nullptr); }, "", ""},
	};
	for (const refusal &r : refusals) {
		SCOPED_TRACE(r.what);
		g_autoptr(GDBusMessage) m = r.call();
		std::string message;
		EXPECT_EQ(answer_to(m, &message), r.error);
		EXPECT_NE(message.find(r.message_part), std::string::npos) << message;
	}
	EXPECT_TRUE(daemon.running()) << daemon.output();
	EXPECT_EQ(raw_get(), (parameter_set{1, sample_coefficients, 1, 0}));
}

/* More callers than an interval's lines can name one by one, each in
 * turn: those whose refusals are only counted are named with their uid in
 * the interval's summary all the same. */
TEST_F(ServiceFloods, SummariesNameEachCallersUid)
{
	const size_t log_before = daemon.output().size();
	constexpr size_t callers = 12;
	constexpr unsigned logged_per_caller = 5; /* as the manual page says */
	std::vector<std::unique_ptr<GDBusConnection, decltype(&g_object_unref)>> connections;
	for (size_t i = 0; i < callers; i++) {
		g_autoptr(GError) error = nullptr;
		GDBusConnection *c = g_dbus_connection_new_for_address_sync(
			bus.address().c_str(),
			static_cast<GDBusConnectionFlags>(
				G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
				G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
			nullptr, nullptr, &error);
		ASSERT_NE(c, nullptr) << error->message;
		connections.emplace_back(c, g_object_unref);
		/* One more refusal than are logged of a caller; the lines of
		 * the interval run out at the eleventh caller. */
		for (unsigned k = 0; k <= logged_per_caller; k++) {
			g_autoptr(GDBusMessage) m = call_of(lc_service_interface, "GetParameters",
							    g_variant_new("(u)", 1u));
			g_autoptr(GDBusMessage) reply =
				g_dbus_connection_send_message_with_reply_sync(
					c, m, G_DBUS_SEND_MESSAGE_FLAGS_NONE, answer_deadline_ms,
					nullptr, nullptr, nullptr);
			ASSERT_NE(reply, nullptr);
			EXPECT_STREQ(g_dbus_message_get_error_name(reply), lc_error_invalid_args);
		}
	}
	/* The interval's summaries, while every caller is still connected. */
	auto summaries = [&] {
		std::vector<std::string> lines;
		std::istringstream log(daemon.output().substr(log_before));
		for (std::string line; std::getline(log, line);)
			if (line.find("more refusals from :") != std::string::npos)
				lines.push_back(line);
		return lines;
	};
	ASSERT_TRUE(iterate_default_until([&] { return summaries().size() >= callers; }, 30000))
		<< daemon.output().substr(log_before);
	const std::string uid = "(uid " + std::to_string(getuid()) + ")";
	for (const std::string &line : summaries())
		EXPECT_NE(line.find(uid), std::string::npos) << line;
}

/* A caller who sends far more calls at once than it may have waiting
 * hears LimitsExceeded for the excess, and an answer to every one; so
 * does one who sends many changes at once. */
TEST_F(ServiceFloods, CallsBeyondTheCallersBoundAreRefused)
{
	struct burst {
		const char *method;
		GVariant *args;
		int calls;
	};
	const burst bursts[] = {
		{"GetParameters", nullptr, 1000},
		{"SetMode", g_variant_new("(i)", 1), 100},
	};
	for (const burst &b : bursts) {
		SCOPED_TRACE(b.method);
		g_autoptr(GDBusMessage) m = call_of(lc_service_interface, b.method, b.args);
		std::map<std::string, int> answers =
			answers_to_burst(socket_path(), m, b.calls, 120000);
		const int replies = answers[""];
		const int limits = answers[limits_exceeded];
		EXPECT_GT(replies, 0);
		EXPECT_GT(limits, 0);
		EXPECT_EQ(replies + limits, b.calls) << answers.size() << " kinds of answer";
	}
	EXPECT_TRUE(daemon.running()) << daemon.output();
	EXPECT_EQ(raw_get().values, sample_coefficients);
}

/*
 * Four callers who are not root flood the service for 10 s, one of each
 * kind, 100 calls in flight each. An honest caller's calls, getters and a
 * change, are all answered meanwhile; every flood is answered too; the
 * log of those 10 s stays a few dozen lines and names each flooder.
 */
TEST_F(ServiceFloods, HonestCallersAreAnsweredWhileOthersFlood)
{
	if (getuid() != 0)
		GTEST_SKIP() << "needs root to flood as another user (nobody)";
	open_bus_to_others();
	if (HasFatalFailure())
		return;
	const size_t log_before = daemon.output().size();

	std::vector<std::unique_ptr<flooder>> flooders;
	for (const flood_kind kind : all_floods)
		flooders.push_back(
			std::make_unique<flooder>(kind, socket_path(), flood_uid(), 100));
	for (const auto &f : flooders)
		ASSERT_TRUE(iterate_default_until([&] { return f->answered() > 0; }, 60000))
			<< "a flood is not answered";

	int honest = 0;
	int failed = 0;
	const gint64 end = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
	gint64 next_change = 0;
	for (double c3 = 0.0; g_get_monotonic_time() < end;) {
		for (const char *getter : {"GetParameters", "GetLensCorrection", "GetAlignment"}) {
			g_autoptr(GError) error = nullptr;
			g_autoptr(GVariant) reply =
				raw_call(getter, nullptr, &error, lc_service_interface,
					 lc_service_path, answer_deadline_ms);
			honest++;
			failed += reply == nullptr;
			EXPECT_NE(reply, nullptr) << getter << ": " << error->message;
		}
		/* A change now and then, each a line of the log. */
		if (g_get_monotonic_time() < next_change)
			continue;
		next_change = g_get_monotonic_time() + G_USEC_PER_SEC / 2;
		c3 = c3 == 0.0 ? 0.5 : 0.0;
		g_autoptr(GError) error = nullptr;
		g_autoptr(GVariant) reply =
			raw_call("SetCoefficients", g_variant_new_parsed("({uint32 3: %d},)", c3),
				 &error, lc_service_interface, lc_service_path, answer_deadline_ms);
		honest++;
		failed += reply == nullptr;
		EXPECT_NE(reply, nullptr) << "SetCoefficients: " << error->message;
	}
	std::vector<std::string> names;
	for (const auto &f : flooders) {
		EXPECT_TRUE(f->running());
		names.push_back(f->unique_name());
		std::cout << f->unique_name() << ": " << f->answered() << " calls answered\n";
	}
	flooders.clear();
	EXPECT_EQ(failed, 0) << honest << " honest calls";
	EXPECT_TRUE(daemon.running()) << daemon.output();

	/* One summary at least has come once the interval is over. */
	ASSERT_TRUE(iterate_default_until(
		[&] {
			return daemon.output().find("more refusals from", log_before) !=
			       std::string::npos;
		},
		30000))
		<< daemon.output().substr(log_before);
	const std::string log = daemon.output().substr(log_before);
	size_t lines = 0;
	std::istringstream in(log);
	for (std::string line; std::getline(in, line);)
		lines++;
	std::cout << honest << " honest calls answered; " << lines << " lines of log\n";
	EXPECT_LT(lines, 200u) << log;
	for (const std::string &name : names) {
		EXPECT_FALSE(name.empty());
		EXPECT_NE(log.find(name + " (uid " + std::to_string(flood_uid()) + ")"),
			  std::string::npos)
			<< name << " is not named:\n"
			<< log;
	}
}

} /* namespace */
