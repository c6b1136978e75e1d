/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * The daemon's life: start on the configuration it finds, stop on a
 * signal, refuse a second instance, end with a message when it cannot
 * start, undo what it cannot save, and let callers other than root read
 * but not change.
 */
#include <glib.h>
#include <glib/gstdio.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "as_nobody.h"
#include "config_text.h"
#include "lens_correction.h"
#include "service_fixture.h"
#include "staged_probe.h"
#include "text_match.h"

using namespace lc_service_test;
using lc_test::contains;

namespace {

/* The staged client probe run as nobody (in no group of the policy): its
 * output, or "" with a test failure. */
std::string run_probe_as_nobody(const lc_test::test_bus &bus, const std::vector<std::string> &args)
{
	if (getuid() != 0) {
		ADD_FAILURE() << "needs root to run a caller as nobody";
		return "";
	}
	/* The private bus's socket, for nobody to reach. */
	EXPECT_EQ(chmod(bus.directory().c_str(), 0755), 0);

	/* The probe and the library it loads, where nobody can reach them
	 * whatever the mode of the directories above the build tree. */
	const staged_probe probe;
	const std::vector<std::string> command = probe.command(args);
	const std::vector<std::string> environment = probe.environment();
	std::vector<char *> argv;
	for (const std::string &word : command)
		argv.push_back(const_cast<char *>(word.c_str()));
	argv.push_back(nullptr);
	std::vector<char *> envp;
	for (const std::string &e : environment)
		envp.push_back(const_cast<char *>(e.c_str()));
	envp.push_back(nullptr);
	g_autofree char *out = nullptr;
	g_autofree char *err = nullptr;
	int status = 0;
	g_autoptr(GError) error = nullptr;
	if (!g_spawn_sync(nullptr, argv.data(), envp.data(), G_SPAWN_DEFAULT,
			  lc_test::become_nobody, nullptr, &out, &err, &status, &error)) {
		ADD_FAILURE() << error->message;
		return "";
	}
	EXPECT_EQ(exit_code_of(status), 0) << err;
	return out ? out : "";
}

class ServiceLifecycle : public service_test {};

TEST_F(ServiceLifecycle, StopSignalsEndItCleanly)
{
	for (int sig : {SIGTERM, SIGINT}) {
		SCOPED_TRACE(sig);
		if (!daemon.running())
			restart_daemon();
		ASSERT_NE(service_owner(), "");
		EXPECT_EQ(daemon.stop(sig), 0) << daemon.output();
		EXPECT_EQ(service_owner(), "");
	}
	EXPECT_TRUE(contains(daemon.output(), "stopping")) << daemon.output();
}

/* The unique names on the bus of connections of process `pid`. */
std::vector<std::string> connections_of(GDBusConnection *c, pid_t pid)
{
	std::vector<std::string> found;
	g_autoptr(GVariant) names = g_dbus_connection_call_sync(
		c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
		"ListNames", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE,
		call_timeout_ms, nullptr, nullptr);
	if (!names)
		return found;
	g_autofree const char **list = nullptr;
	g_variant_get(names, "(^a&s)", &list);
	for (const char **name = list; *name; name++) {
		if (**name != ':')
			continue;
		g_autoptr(GVariant) owner = g_dbus_connection_call_sync(
			c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
			"GetConnectionUnixProcessID", g_variant_new("(s)", *name),
			G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr,
			nullptr);
		guint32 owner_pid = 0;
		if (owner)
			g_variant_get(owner, "(u)", &owner_pid);
		if (owner && owner_pid == static_cast<guint32>(pid))
			found.push_back(*name);
	}
	return found;
}

/* Every message to the daemon must come through its one connection, the
 * one that skips oversize bodies unread: GDBus reads all of a process's
 * connections in one thread, so a body parsed on any other would hold up
 * the service too. The library's queries at start had a connection of
 * their own, gone once they are done. */
TEST_F(ServiceLifecycle, ServesOnOneConnectionOnly)
{
	std::vector<std::string> found = connections_of(raw, daemon.pid());
	for (int i = 0; i < 100 && found.size() > 1; i++) {
		g_usleep(20 * 1000);
		found = connections_of(raw, daemon.pid());
	}
	EXPECT_EQ(found, std::vector<std::string>{service_owner()});
}

/* A second instance gives up before it touches the camera's files: asked
 * to take the calibration file over, it leaves the configuration alone. */
TEST_F(ServiceLifecycle, SecondInstanceIsRefusedAndChangesNothing)
{
	const std::string owner = service_owner();
	const std::string on_disk = lc_test::config_set(
		lc_test::sample_config, "SensorAnalysisReadStatus", "SensorAnalysisRead", "0");
	root.write(lc_test::temp_root::config_file, on_disk);
	daemon_process second;
	second.start(daemon_args());
	EXPECT_EQ(second.wait_exit(), 1);
	EXPECT_TRUE(contains(second.output(),
			     "cannot own the name com.tovo.LensCorrection: another instance holds "
			     "it (pid " +
				     std::to_string(daemon.pid()) + ", " + owner + ")"))
		<< second.output();
	EXPECT_EQ(config_file(), on_disk);
	EXPECT_EQ(service_owner(), owner);
	EXPECT_EQ(raw_get(), (parameter_set{1, sample_coefficients, 1, 0}));
}

class ServiceStart : public service_test {
protected:
	ServiceStart() { start_in_setup = false; }

	/* Runs the daemon to its end: its exit status. */
	int run(const std::vector<std::string> &args)
	{
		daemon.start(args);
		return daemon.wait_exit();
	}
};

TEST_F(ServiceStart, CommandLinesItDoesNotUnderstand)
{
	struct command_line {
		std::vector<std::string> args;
		const char *message;
	};
	const command_line cases[] = {
		{{"--width", "0"}, "--width: '0' is not a whole number from 1 to 32767"},
		{{"--height", "32768"}, "--height: '32768' is not a whole number from 1 to 32767"},
		{{"--width", "12x"}, "--width: '12x' is not a whole number"},
		{{"--height", "-1080"}, "--height: '-1080' is not a whole number"},
		{{"--width"}, "--width"},
		{{"--address", ""}, "--address: empty address"},
		{{"--bogus"}, "--bogus"},
		{{"serve"}, "unexpected argument 'serve'"},
	};
	for (const command_line &c : cases) {
		SCOPED_TRACE(c.message);
		daemon_process d;
		d.start(c.args);
		EXPECT_EQ(d.wait_exit(), 2);
		EXPECT_TRUE(contains(d.output(), c.message)) << d.output();
	}
	EXPECT_EQ(service_owner(), "");
}

/* The same limits as lens-correction-tool: at most 32767 pixels a side
 * (the command line), and no more than the configuration's MathFracBits
 * leaves room for in fixed point. */
TEST_F(ServiceStart, ImageSizeFitsTheFixedPointFormat)
{
	struct size_case {
		const char *frac_bits;
		const char *width;
		int status; /* -1: it serves */
		const char *message;
	};
	const size_case cases[] = {
		{"16", "32767", -1, ""},
		{"16", "32768", 2, "--width: '32768' is not a whole number from 1 to 32767"},
		{"17", "16383", -1, ""},
		{"17", "16384", 1,
		 "image size 16384x1080 is too large for MathFracBits 17: at most 16383 pixels a "
		 "side"},
	};
	for (const size_case &c : cases) {
		SCOPED_TRACE(std::string(c.frac_bits) + " " + c.width);
		root.write(lc_test::temp_root::config_file,
			   lc_test::config_set(lc_test::sample_config, "Fixmath", "MathFracBits",
					       c.frac_bits));
		std::vector<std::string> args = daemon_args();
		args[5] = c.width;
		if (c.status < 0) {
			ASSERT_TRUE(start_daemon(args)) << daemon.output();
			stop_daemon();
			continue;
		}
		EXPECT_EQ(run(args), c.status);
		EXPECT_TRUE(contains(daemon.output(), c.message)) << daemon.output();
		EXPECT_EQ(service_owner(), "");
	}
}

/* A configuration the library cannot start on: the service says which
 * file and why, and ends with 1 without owning its name for long. A root
 * that is not there is a command line it cannot run with. */
TEST_F(ServiceStart, SaysWhyItCannotStart)
{
	struct start_case {
		const char *name;
		const char *config; /* null: no file, and no defaults either */
		const char *why;
	};
	const start_case cases[] = {
		{"missing", nullptr,
		 "No such file or directory, and no default configuration of this camera could "
		 "be put in its place"},
		{"empty", "", "the file is empty"},
		{"garbage", "garbage\n", "Key file contains line “garbage” which is not"},
		{"no Fixmath", "[Control]\nMode=1\n",
		 "a key file, but not a configuration the library accepts"},
	};
	for (const start_case &c : cases) {
		SCOPED_TRACE(c.name);
		if (c.config)
			root.write(lc_test::temp_root::config_file, c.config);
		else if (root.exists(lc_test::temp_root::config_file))
			root.remove(lc_test::temp_root::config_file);
		daemon_process d;
		d.start(daemon_args());
		EXPECT_EQ(d.wait_exit(), 1);
		EXPECT_TRUE(
			contains(d.output(), "cannot read the lens-correction configuration " +
						     root.path_of(lc_test::temp_root::config_file) +
						     ": " + c.why))
			<< d.output();
	}

	std::vector<std::string> args = daemon_args();
	args[3] = root.path() + "/no-such-root";
	EXPECT_EQ(run(args), 2);
	EXPECT_TRUE(
		contains(daemon.output(), "--root: '" + args[3] + "': No such file or directory"))
		<< daemon.output();
	EXPECT_EQ(service_owner(), "");
}

/* A bus whose policy does not let it own the name: the service says so,
 * not that another instance holds it. */
TEST_F(ServiceStart, SaysWhenThePolicyRefusesTheName)
{
	root.write(lc_test::temp_root::config_file, lc_test::sample_config);
	const std::string address = bus.address();
	lc_test::test_bus refusing("  <policy context=\"mandatory\">\n"
				   "    <deny own=\"com.tovo.LensCorrection\"/>\n"
				   "  </policy>\n");
	g_setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), TRUE);
	std::vector<std::string> args = daemon_args();
	args[1] = refusing.address();
	EXPECT_EQ(run(args), 1);
	EXPECT_TRUE(contains(daemon.output(),
			     "cannot own the name com.tovo.LensCorrection: the bus policy does not "
			     "allow it to this user"))
		<< daemon.output();
	EXPECT_EQ(root.read(lc_test::temp_root::config_file), lc_test::sample_config);
}

TEST_F(ServiceStart, WithoutABus)
{
	root.write(lc_test::temp_root::config_file, lc_test::sample_config);
	std::vector<std::string> args = daemon_args();
	args[1] = "unix:path=" + root.path() + "/no-bus";
	EXPECT_EQ(run(args), 1);
	EXPECT_TRUE(contains(daemon.output(), "cannot connect to the system bus"))
		<< daemon.output();
}

/* Saved coefficients that differ from their defaults are kept when the
 * automatic ones are set up at start; the automatic ones are the
 * defaults. */
TEST_F(ServiceStart, KeepsTheSavedCoefficients)
{
	service_setup setup;
	setup.config = lc_test::config_set(setup.config, "Coefficients", "c2", "0.375");
	setup.config = lc_test::config_set(setup.config, "Coefficients", "c4", "-0.5");
	setup.config = lc_test::config_set(setup.config, "Control", "Mode", "2");
	start_service(setup);

	const std::vector<double> saved{1.0, 0.375, -0.25, -0.5};
	EXPECT_EQ(raw_get(), (parameter_set{2, saved, 1, 1}));
	EXPECT_EQ(raw_get("GetLensCorrection"), (parameter_set{2, sample_coefficients, 960, 540}));
	const std::string file = config_file();
	EXPECT_TRUE(contains(file, "\nc2=0.375\n")) << file;
	EXPECT_TRUE(contains(file, "\nc4=-0.5\n")) << file;
}

/* Nothing is saved at start (the file would come back rewritten by the
 * key-file writer: "c1=1" for "c1=1.0"), whatever the saved coefficients
 * are: the manual ones stay as saved, read-only ones too, and the
 * automatic ones are the defaults, in memory only. */
TEST_F(ServiceStart, SavesNothingAndKeepsTheSavedValues)
{
	struct start_case {
		const char *name;
		std::vector<std::pair<const char *, const char *>> coefficients;
		std::vector<double> manual;
	};
	const start_case cases[] = {
		{"at the defaults", {}, sample_coefficients},
		{"c3 not its default", {{"c3", "-0.078125"}}, {1.0, 0.0, -0.078125, 0.125}},
		{"read-only c1 not its default", {{"c1", "0.75"}}, {0.75, 0.0, -0.25, 0.125}},
		{"both", {{"c1", "0.75"}, {"c3", "0.5"}}, {0.75, 0.0, 0.5, 0.125}},
	};
	for (const start_case &c : cases) {
		SCOPED_TRACE(c.name);
		service_setup setup;
		for (const auto &[key, value] : c.coefficients)
			setup.config =
				lc_test::config_set(setup.config, "Coefficients", key, value);
		setup.config = lc_test::config_set(setup.config, "Control", "Mode", "2");
		image_control.reset();
		start_service(setup);
		ASSERT_FALSE(HasFatalFailure());

		EXPECT_EQ(raw_get(), (parameter_set{2, c.manual, 1, 1}));
		EXPECT_EQ(raw_get("GetLensCorrection"),
			  (parameter_set{2, sample_coefficients, 960, 540}));
		EXPECT_EQ(config_file(), setup.config);
		stop_daemon();
	}
}

/* A read-only coefficient saved away from its default is warned of at
 * start; one saved at its default is not, also when fixed point cannot hold
 * the default exactly (-0.05 is held as -0.0500030517578125). */
TEST_F(ServiceStart, WarnsOfAReadOnlyCoefficientOnlyAwayFromItsDefault)
{
	struct warning_case {
		const char *saved;
		bool warned;
	};
	const warning_case cases[] = {
		{"-0.05", false}, {"-0.0500030517578125", false}, {"-0.08", true}};
	for (const warning_case &c : cases) {
		SCOPED_TRACE(c.saved);
		service_setup setup;
		setup.config = lc_test::config_set(setup.config, "Coefficients", "c3", c.saved);
		setup.config = lc_test::config_set(setup.config, "CoefficientControlData.c3",
						   "ReadOnly", "true");
		setup.config = lc_test::config_set(setup.config, "CoefficientControlData.c3",
						   "DefaultValue", "-0.05");
		image_control.reset();
		start_service(setup);
		ASSERT_FALSE(HasFatalFailure());
		EXPECT_EQ(contains(daemon.output(), "c3 is read-only and saved as"), c.warned)
			<< daemon.output();
		stop_daemon();
	}
}

/* The configuration cannot be saved (its path is a directory now): every
 * change is refused with Failed, undone in memory and not signalled; the
 * next change that can be saved saves the state without the undone ones. */
TEST_F(ServiceLifecycle, ChangesThatCannotBeSavedAreUndone)
{
	lc_client *client = lens_correction_client_set_init(1);
	ASSERT_NE(client, nullptr);
	const uint32_t numbers[] = {2, 4};
	const double values[] = {0.5, -0.5};
	ASSERT_EQ(lens_correction_client_set_coefficients(client, 2, numbers, values), 0);
	const parameter_set before{1, {1.0, 0.5, -0.25, -0.5}, 1, 0};
	ASSERT_EQ(raw_get(), before);

	const std::string path = root.path_of(lc_test::temp_root::config_file);
	ASSERT_EQ(g_unlink(path.c_str()), 0);
	ASSERT_EQ(g_mkdir(path.c_str(), 0755), 0);
	while (g_main_context_iteration(nullptr, FALSE)) {
	}
	signals->clear();

	struct change {
		const char *what;
		std::function<int(lc_client *)> call;
	};
	const change changes[] = {
		{"coefficients",
		 [](lc_client *c) {
			 const uint32_t number = 3;
			 const double value = 0.5;
			 return lens_correction_client_set_coefficients(c, 1, &number, &value);
		 }},
		{"parameters",
		 [](lc_client *c) {
			 const double v[] = {1.0, 0.25, 0.25, 0.25};
			 return lens_correction_client_set_parameters(c, 4, v, 1, 1);
		 }},
		{"parameters, mode only",
		 [](lc_client *c) {
			 return lens_correction_client_set_parameters(c, 0, nullptr, 0, 0);
		 }},
		{"mode", [](lc_client *c) { return lens_correction_client_set_mode(c, 2); }},
		{"enabled", [](lc_client *c) { return lens_correction_client_set_enabled(c, 0); }},
		{"automatic",
		 [](lc_client *c) { return lens_correction_client_set_automatic(c, 1); }},
		{"alignment",
		 [](lc_client *c) { return lens_correction_client_set_alignment(c, 0.25); }},
		{"defaults", [](lc_client *c) { return lens_correction_client_set_defaults(c); }},
	};
	for (const change &c : changes) {
		SCOPED_TRACE(c.what);
		EXPECT_EQ(c.call(client), -1);
		EXPECT_EQ(raw_get(), before);
		EXPECT_EQ(raw_get("GetLensCorrection"),
			  (parameter_set{1, {1.0, 0.5, -0.25, -0.5}, 960, 540}));
		EXPECT_EQ(raw_get_alignment(), 0.5);
	}
	g_autoptr(GError) error = nullptr;
	g_autoptr(GVariant) reply = raw_call("SetMode", g_variant_new("(i)", 0), &error);
	ASSERT_EQ(reply, nullptr);
	g_autofree char *name = g_dbus_error_get_remote_error(error);
	EXPECT_STREQ(name, lc_error_failed);
	EXPECT_TRUE(contains(error->message,
			     "the configuration could not be saved: the change is undone"));
	raw_get();
	while (g_main_context_iteration(nullptr, FALSE)) {
	}
	EXPECT_EQ(signals->size(), 0u);

	ASSERT_EQ(g_rmdir(path.c_str()), 0);
	ASSERT_EQ(lens_correction_client_set_enabled(client, 0), 0);
	const std::string file = config_file();
	for (const char *line : {"Mode=0", "c2=0.5", "c3=-0.25", "c4=-0.5", "CropFactor=0.5"})
		EXPECT_TRUE(contains(file, std::string("\n") + line + "\n")) << line << "\n"
									     << file;
	lens_correction_client_set_free(client);
}

/* Another user than root (nobody, in no group of the policy) may read the
 * correction but not change it, and may not own the service's name. */
TEST_F(ServiceLifecycle, OtherUsersMayOnlyRead)
{
	const std::string out = run_probe_as_nobody(
		bus, {"get", "raw", "GetAlignment", "raw", "GetAlignmentSupport", "raw",
		      "GetLensCorrection", "mode", "2", "coefficient", "2", "0.5", "raw",
		      "ResetToDefaults", "raw", "SetEnabled", "own"});
	EXPECT_EQ(out, "get 0 1 1 0 -0.25 0.125 1 0\n"
		       "raw GetAlignment ok\n"
		       "raw GetAlignmentSupport ok\n"
		       "raw GetLensCorrection ok\n"
		       "mode -1\n"
		       "coefficient -1\n"
		       "raw ResetToDefaults org.freedesktop.DBus.Error.AccessDenied\n"
		       "raw SetEnabled org.freedesktop.DBus.Error.AccessDenied\n"
		       "own org.freedesktop.DBus.Error.AccessDenied\n");

	raw_get();
	while (g_main_context_iteration(nullptr, FALSE)) {
	}
	EXPECT_EQ(signals->size(), 0u);
	EXPECT_EQ(raw_get(), (parameter_set{1, sample_coefficients, 1, 0}));
}

/* On a bus whose policy lets everyone through, the service itself refuses
 * a caller who is neither root nor in the group lens-correction, and says
 * in its log who changed what. */
class ServiceOnPermissiveBus : public service_test {
protected:
	ServiceOnPermissiveBus() : service_test(permissive_bus) {}
};

TEST_F(ServiceOnPermissiveBus, RefusesChangesOfOtherUsers)
{
	const std::string before = config_file();
	const std::string out =
		run_probe_as_nobody(bus, {"get", "mode", "2", "coefficient", "2", "0.5", "raw",
					  "ResetToDefaults", "why", "ResetToDefaults"});
	EXPECT_EQ(out, "get 0 1 1 0 -0.25 0.125 1 0\n"
		       "mode -1\n"
		       "coefficient -1\n"
		       "raw ResetToDefaults org.freedesktop.DBus.Error.AccessDenied\n"
		       "why ResetToDefaults org.freedesktop.DBus.Error.AccessDenied: uid 65534 is "
		       "neither root nor in the group lens-correction\n");
	EXPECT_TRUE(contains(daemon.output(), "SetMode from :")) << daemon.output();
	EXPECT_TRUE(contains(daemon.output(),
			     "refused: uid 65534 is neither root nor in the group lens-correction"))
		<< daemon.output();

	raw_get();
	while (g_main_context_iteration(nullptr, FALSE)) {
	}
	EXPECT_EQ(signals->size(), 0u);
	EXPECT_EQ(raw_get(), (parameter_set{1, sample_coefficients, 1, 0}));
	EXPECT_EQ(config_file(), before);
}

TEST_F(ServiceOnPermissiveBus, LogsWhoChangedWhat)
{
	g_autoptr(GError) error = nullptr;
	g_autoptr(GVariant) reply =
		raw_call("SetCoefficients", g_variant_new_parsed("({uint32 3: 0.5},)"), &error);
	ASSERT_NE(reply, nullptr) << error->message;
	g_autoptr(GVariant) mode = raw_call("SetMode", g_variant_new("(i)", 2), &error);
	ASSERT_NE(mode, nullptr) << error->message;
	/* The reply comes before the log line; the update signal after it. */
	ASSERT_TRUE(iterate_default_until([&] { return signals->size() >= 2; }))
		<< signals->size() << " update signals; " << daemon.output();
	const std::string me = g_dbus_connection_get_unique_name(raw);
	EXPECT_TRUE(contains(daemon.output(),
			     "SetCoefficients by uid 0 (" + me + "): c3 -0.25 to 0.5\n"))
		<< daemon.output();
	EXPECT_TRUE(contains(daemon.output(), "SetMode by uid 0 (" + me + "): mode 1 to 2\n"))
		<< daemon.output();
}

} /* namespace */
