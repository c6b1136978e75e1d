/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "service_fixture.h"

#include <signal.h>

#include <stdexcept>

#include "client/parameter_set.h"
#include "image_control.h"

namespace lc_service_test {

// Brings up a private bus, a daemon on it and the connections to reach it, and turns what the
// daemon sends into comparable parameter_set values. The constructor connects, SetUp() normally
// writes the configuration and starts the daemon, and start_daemon() returns true only once a
// method call has been answered. Replies and signals are both decoded by parameter_set_of(), while
// record_update() collects what library callbacks deliver. Each of the two logs has its own mutex
// and hands out copies, so a test can compare sets while more arrive.
std::string system_bus_policy()
{
	return std::string(R"(  <policy context="default">
    <allow user="*"/>
    <deny own="*"/>
    <deny send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"/>
    <allow send_destination="org.freedesktop.DBus"
           send_interface="org.freedesktop.DBus.Introspectable"/>
    <allow send_destination="org.freedesktop.DBus"
           send_interface="org.freedesktop.DBus.Properties"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Peer"/>
  </policy>
  <policy user="root">
    <allow own="com.tovo.ImageControl"/>
    <allow send_destination="com.tovo.ImageControl"/>
  </policy>
  <include>)") +
	       LC_SERVICE_POLICY_FILE + "</include>\n";
}

std::ostream &operator<<(std::ostream &out, const parameter_set &set)
{
	out << "(" << set.mode << ", [";
	for (size_t i = 0; i < set.values.size(); i++)
		out << (i ? ", " : "") << set.values[i];
	return out << "], " << set.a << ", " << set.b << ")";
}

// A malformed tuple marks the test as failed but still returns a set of defaults, so callers, a
// signal handler among them, need no error path.
parameter_set parameter_set_of(GVariant *tuple)
{
	parameter_set set;
	lc_parameter_set unpacked{};
	switch (lc_parameter_set_unpack(tuple, &unpacked)) {
	case lc_set_unpacked::not_a_set:
		ADD_FAILURE() << "not a parameter set: "
			      << (tuple ? g_variant_get_type_string(tuple) : "null");
		return set;
	case lc_set_unpacked::count_mismatch:
		ADD_FAILURE() << "count and values of a parameter set differ";
		return set;
	case lc_set_unpacked::whole:
		break;
	}
	set.mode = unpacked.status;
	// The values are copied out first, because the unpacked array is owned here and freed below.
	set.values.assign(unpacked.values, unpacked.values + unpacked.count);
	set.a = unpacked.param_a;
	set.b = unpacked.param_b;
	g_free(unpacked.values);
	return set;
}

// The null sender matches signals from any sender. GLib delivers them in the main context that is
// the thread's default at this point, so nothing is recorded until that context is iterated. The
// handler gets this object's address, which must stay the same until the destructor unsubscribes.
signal_recorder::signal_recorder(GDBusConnection *connection) : connection_(connection)
{
	id_ = g_dbus_connection_signal_subscribe(
		connection, nullptr, lc_service_interface, lc_updated_signal, lc_service_path,
		nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr);
}

// The recorder takes no reference on the connection, so it must be destroyed before the owner lets
// the connection go.
signal_recorder::~signal_recorder()
{
	g_dbus_connection_signal_unsubscribe(connection_, id_);
}

void signal_recorder::on_signal(GDBusConnection *, const char *, const char *, const char *,
				const char *, GVariant *params, gpointer self)
{
	auto *r = static_cast<signal_recorder *>(self);
	// Decoding comes before the lock, which is then held just for the append.
	parameter_set set = parameter_set_of(params);
	std::lock_guard<std::mutex> lock(r->mutex_);
	r->sets_.push_back(set);
}

std::vector<parameter_set> signal_recorder::sets()
{
	std::lock_guard<std::mutex> lock(mutex_);
	return sets_;
}

size_t signal_recorder::size()
{
	std::lock_guard<std::mutex> lock(mutex_);
	return sets_.size();
}

void signal_recorder::clear()
{
	std::lock_guard<std::mutex> lock(mutex_);
	sets_.clear();
}

size_t update_log::size()
{
	std::lock_guard<std::mutex> lock(mutex);
	return sets.size();
}

std::vector<parameter_set> update_log::all()
{
	std::lock_guard<std::mutex> lock(mutex);
	return sets;
}

void update_log::clear()
{
	std::lock_guard<std::mutex> lock(mutex);
	sets.clear();
}

// Copies the values, so the log does not depend on the caller's array afterwards. Null values give
// an empty list whatever count says.
void record_update(void *data, uint32_t mode, uint32_t count, const double *values, int32_t a,
		   int32_t b)
{
	auto *log = static_cast<update_log *>(data);
	parameter_set set{mode, {}, a, b};
	if (values)
		set.values.assign(values, values + count);
	std::lock_guard<std::mutex> lock(log->mutex);
	log->sets.push_back(std::move(set));
}

// The initialiser list creates the bus before the body connects to it. A permissive bus gets an
// empty policy text and the flag instead of the camera's rules.
service_test::service_test(bool permissive)
    : bus(permissive ? std::string() : system_bus_policy(), permissive)
{
	/* The library's handles use the process's shared connection; a bus
	 * that a test stops must not end the test process with it. */
	shared = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
	if (!shared)
		throw std::runtime_error("cannot connect to the test bus");
	g_dbus_connection_set_exit_on_close(shared, FALSE);

	reconnect_raw();
}

void service_test::reconnect_raw()
{
	// The recorder goes first, as its destructor still unsubscribes on the old connection.
	signals.reset();
	g_clear_object(&raw);
	// A connection made from an address is private to this fixture, unlike the shared one. The
	// message-bus flag makes GLib register with the bus and obtain a unique name, without which
	// calls by name would not work.
	raw = g_dbus_connection_new_for_address_sync(
		bus.address().c_str(),
		static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
						  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
		nullptr, nullptr, nullptr);
	if (!raw)
		throw std::runtime_error("cannot connect to the test bus");
	g_dbus_connection_set_exit_on_close(raw, FALSE);
	signals = std::make_unique<signal_recorder>(raw);
}

service_test::~service_test()
{
	// Same order as in reconnect_raw(): recorder first, then the connection it uses.
	signals.reset();
	g_clear_object(&raw);
	g_clear_object(&shared);
	/* What the connections left on the default context. */
	iterate_default_for(10);
}

// A test class that needs another setup clears start_in_setup before this runs and calls
// start_service() itself.
void service_test::SetUp()
{
	if (start_in_setup)
		start_service();
}

void service_test::TearDown()
{
	// A daemon that the test has already ended is left alone, so its exit status is not judged
	// here.
	if (daemon.running())
		stop_daemon();
}

std::vector<std::string> service_test::daemon_args() const
{
	return {"--address", bus.address(), "--root",	root.path(),
		"--width",   "1920",	    "--height", "1080"};
}

bool service_test::start_daemon(const std::vector<std::string> &args)
{
	daemon.start(args);
	// The wait also ends when the process dies, so a daemon that fails at startup does not cost
	// the full 20 seconds.
	const bool owned = iterate_default_until(
		[&] { return !service_owner().empty() || !daemon.running(); }, 20000);
	// owned is true for a dead daemon too, hence the second look at running().
	if (!owned || !daemon.running())
		return false;
	/* The name is owned before the library starts; the first answer comes
	 * once it has. */
	g_autoptr(GVariant) reply = raw_call("GetAlignmentSupport", nullptr, nullptr);
	return reply && daemon.running();
}

void service_test::start_service(const service_setup &setup)
{
	root.write(lc_test::temp_root::config_file, setup.config);
	// The configuration and the image-control service are both in place before the daemon starts,
	// so it finds them from its first moment.
	if (setup.image_control)
		image_control = lc_test::image_control_service(bus.address(), "tovo-a8");
	// ASSERT_TRUE returns from this function only; a calling test carries on unless it checks for
	// a fatal failure.
	ASSERT_TRUE(start_daemon(daemon_args())) << daemon.output();
}

void service_test::restart_daemon()
{
	ASSERT_TRUE(start_daemon(daemon_args())) << daemon.output();
}

void service_test::stop_daemon(int sig)
{
	EXPECT_EQ(daemon.stop(sig), 0) << daemon.output();
}

// The caller owns the returned reply. A floating args is consumed by the call, and null stands for
// no arguments.
GVariant *service_test::raw_call(const char *method, GVariant *args, GError **error,
				 const char *interface, const char *path, int timeout_ms)
{
	return g_dbus_connection_call_sync(raw, lc_service_name, path, interface, method, args,
					   nullptr, G_DBUS_CALL_FLAGS_NONE, timeout_ms, nullptr,
					   error);
}

parameter_set service_test::raw_get(const char *method, int timeout_ms)
{
	g_autoptr(GError) error = nullptr;
	g_autoptr(GVariant) reply = raw_call(method, nullptr, &error, lc_service_interface,
					     lc_service_path, timeout_ms);
	if (!reply) {
		ADD_FAILURE() << method << ": " << error->message;
		return {};
	}
	return parameter_set_of(reply);
}

// Returns -1.0 after a failed call or a reply of another type. The type is checked first because
// g_variant_get() must not be given a format that does not match.
double service_test::raw_get_alignment()
{
	g_autoptr(GError) error = nullptr;
	g_autoptr(GVariant) reply = raw_call("GetAlignment", nullptr, &error);
	double alignment = -1.0;
	if (!reply || !g_variant_is_of_type(reply, G_VARIANT_TYPE("(d)")))
		ADD_FAILURE() << "GetAlignment: " << (error ? error->message : "another type");
	else
		g_variant_get(reply, "(d)", &alignment);
	return alignment;
}

std::string service_test::service_owner()
{
	g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
		raw, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
		"GetNameOwner", g_variant_new("(s)", lc_service_name), G_VARIANT_TYPE("(s)"),
		G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
	// An error reply, such as the one for a name without an owner, leaves this empty string.
	// Otherwise "&s" borrows from reply, and the returned std::string is copied before reply is
	// released.
	const char *owner = "";
	if (reply)
		g_variant_get(reply, "(&s)", &owner);
	return owner;
}

} /* namespace lc_service_test */
