/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * lens-correction-tool beside a running lens-correctiond: get, set and
 * monitor through the service, set refused on the files under it, and the
 * same rules for a change made either way. The tool runs as a process, the
 * daemon as a real process on a private bus with its shipped policy; the
 * tool's own camera, for changes made on the files, is a second bus with
 * an image-control stand-in and nothing else.
 */
#include <glib.h>
#include <glib/gstdio.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "as_nobody.h"
#include "client/client.h"
#include "config_text.h"
#include "image_control.h"
#include "saved_config.h"
#include "service_fixture.h"
#include "staged_probe_files.h"
#include "text_match.h"
#include "tool_process.h"

using namespace lc_service_test;
using lc_test::contains;
using lc_test::temp_root;
using lc_test::tool_result;
using lc_test::tool_root;

namespace {

/* Coefficients c1 to c4 and the alignment as a configuration file holds them. */
struct saved_values {
	std::vector<double> coefficients;
	double alignment = 0;
	int mode = 0;
	bool operator==(const saved_values &) const = default;
};

std::ostream &operator<<(std::ostream &out, const saved_values &v)
{
	out << "mode " << v.mode << ", alignment " << v.alignment << ", [";
	for (size_t i = 0; i < v.coefficients.size(); i++)
		out << (i ? ", " : "") << v.coefficients[i];
	return out << "]";
}

saved_values saved_in(const temp_root &root)
{
	GKeyFile *kf = lc_test::load_saved_config(root);
	saved_values v;
	for (const char *key : {"c1", "c2", "c3", "c4"})
		v.coefficients.push_back(g_key_file_get_double(kf, "Coefficients", key, nullptr));
	v.alignment = g_key_file_get_double(kf, "Alignment", "CropFactor", nullptr);
	v.mode = g_key_file_get_integer(kf, "Control", "Mode", nullptr);
	g_key_file_free(kf);
	return v;
}

class ToolWithService : public service_test {
protected:
	ToolWithService()
	{
		start_in_setup = false;
		/* The second bus took over the system bus's variable; the tool's
		 * system bus is the service's. */
		g_setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().c_str(), TRUE);
	}

	void SetUp() override
	{
		service_setup setup;
		setup.config = lc_test::tool_config();
		start_service(setup);
	}

	/* The daemon anew on a configuration. */
	void restart_with(const std::string &config)
	{
		if (daemon.running())
			stop_daemon();
		root.write(temp_root::config_file, config);
		restart_daemon();
	}

	/* lens-correction-tool COMMAND --service --address BUS ARGS... */
	tool_result through_service(const std::string &command, std::vector<std::string> args = {})
	{
		args.insert(args.begin(), {command, "--service", "--address", bus.address()});
		return lc_test::run_tool(args);
	}

	/* lens-correction-tool COMMAND --root LOCAL --address CAMERA_BUS ARGS... */
	tool_result on_files(const std::string &command, std::vector<std::string> args = {})
	{
		args.insert(args.begin(),
			    {command, "--root", local.path(), "--address", camera_bus.address()});
		return lc_test::run_tool(args);
	}

	lc_test::test_bus camera_bus;
	std::unique_ptr<lc_test::test_service> camera_image_control =
		lc_test::image_control_service(camera_bus.address(), "tovo-a8");
	tool_root local;
};

TEST_F(ToolWithService, GetShowsWhatTheServiceHolds)
{
	g_autoptr(GError) error = nullptr;
	g_autoptr(GVariant) changed =
		raw_call("SetCoefficients", g_variant_new_parsed("({uint32 2: 0.5},)"), &error);
	ASSERT_NE(changed, nullptr) << error->message;

	const tool_result text = through_service("get");
	ASSERT_EQ(text.status, 0) << text.err;
	EXPECT_EQ(text.out, "mode: 0\n"
			    "coefficients: 4\n"
			    "  c1: 1\n"
			    "  c2: 0.5\n"
			    "  c3: -0.25\n"
			    "  c4: 0\n"
			    "coefficients in use: 1, 0.5, -0.25, 0 (manual)\n"
			    "optical axis: x 32, y 20\n"
			    "alignment: 0.5\n"
			    "alignment supported: yes\n");

	/* The bus may also be named before the command. */
	const tool_result leading =
		lc_test::run_tool({"--address", bus.address(), "get", "--service"});
	EXPECT_EQ(leading.status, 0) << leading.err;
	EXPECT_EQ(leading.out, text.out);

	const tool_result json = through_service("get", {"--json"});
	ASSERT_EQ(json.status, 0) << json.err;
	EXPECT_EQ(
		json.out,
		"{\"mode\":0,\"enabled\":0,\"automatic\":0,\"coefficients\":["
		"{\"number\":1,\"key\":\"c1\",\"value\":1},{\"number\":2,\"key\":\"c2\",\"value\":"
		"0.5},{\"number\":3,\"key\":\"c3\",\"value\":-0.25},{\"number\":4,\"key\":\"c4\","
		"\"value\":0}],\"in_use\":[1,0.5,-0.25,0],\"optical_axis\":{\"x\":32,\"y\":20},"
		"\"alignment\":{\"crop_factor\":0.5,\"supported\":true}}\n");
}

/*
 * One change, made on the files and through the service: the same outcome
 * (status, and what is saved afterwards), and through the service what its
 * peers then read. A refusal names the same problems either way: through
 * the service they are the service's own.
 */
struct story_case {
	const char *name;
	std::vector<std::string> set;
	int status;
	const char *local_message;   /* part of stderr on the files; null: none */
	const char *service_message; /* part of stderr through the service */
	saved_values after;	     /* also what the service holds */
};

const saved_values untouched{{1.0, 0.0, -0.25, 0.0}, 0.5, 0};

const story_case stories[] = {
	{"numbered from 1",
	 {"coefficients", "c3=0.5"},
	 0,
	 nullptr,
	 nullptr,
	 {{1.0, 0.0, 0.5, 0.0}, 0.5, 0}},
	{"the later of two values",
	 {"coefficients", "c3=-0.5", "c3=0.25"},
	 0,
	 nullptr,
	 nullptr,
	 {{1.0, 0.0, 0.25, 0.0}, 0.5, 0}},
	{"a read-only coefficient takes its own value",
	 {"coefficients", "c1=1", "c2=0.25"},
	 0,
	 nullptr,
	 nullptr,
	 {{1.0, 0.25, -0.25, 0.0}, 0.5, 0}},
	{"a read-only coefficient refuses another",
	 {"coefficients", "c1=1.5"},
	 1,
	 "nothing changed: c1 is read-only: it stays 1",
	 "lens-correctiond refused SetCoefficients c1=1.5: nothing changed: c1 is read-only: it "
	 "stays 1\n",
	 untouched},
	{"all or nothing",
	 {"coefficients", "c2=3", "c3=0.5"},
	 1,
	 "nothing changed: c2 = 3 is outside its limits -1 to 1",
	 "lens-correctiond refused SetCoefficients c2=3 c3=0.5: nothing changed: c2 = 3 is outside "
	 "its limits -1 to 1\n",
	 untouched},
	{"the earlier of two values is checked",
	 {"coefficients", "c2=3", "c2=0.5"},
	 1,
	 "nothing changed: c2 = 3 is outside its limits -1 to 1",
	 "lens-correctiond refused SetCoefficients c2=3 c2=0.5: nothing changed: c2 = 3 is outside "
	 "its limits -1 to 1\n",
	 untouched},
	{"no such coefficient",
	 {"coefficients", "c5=0"},
	 1,
	 "nothing changed: there is no coefficient c5: the camera has c1 to c4",
	 "lens-correctiond refused SetCoefficients c5=0: nothing changed: there is no coefficient "
	 "c5: the camera has c1 to c4\n",
	 untouched},
	{"every problem is named",
	 {"coefficients", "c2=3", "c1=1.5", "c5=0", "c4=-2"},
	 1,
	 "nothing changed: c2 = 3 is outside its limits -1 to 1; c1 is read-only: it stays 1; "
	 "there is no coefficient c5: the camera has c1 to c4; c4 = -2 is outside its limits -1 "
	 "to 1\n",
	 "lens-correctiond refused SetCoefficients c2=3 c1=1.5 c5=0 c4=-2: nothing changed: "
	 "c2 = 3 is outside its limits -1 to 1; c1 is read-only: it stays 1; there is no "
	 "coefficient c5: the camera has c1 to c4; c4 = -2 is outside its limits -1 to 1\n",
	 untouched},
	{"a bare number is not a coefficient",
	 {"coefficients", "2=0.5"},
	 2,
	 "(index 2 of earlier versions is c3)",
	 "(index 2 of earlier versions is c3)",
	 untouched},
	{"alignment at its end",
	 {"alignment", "1"},
	 0,
	 nullptr,
	 nullptr,
	 {{1.0, 0.0, -0.25, 0.0}, 1.0, 0}},
	{"alignment outside 0 to 1",
	 {"alignment", "1.5"},
	 2,
	 "alignment 1.5 is outside 0 to 1",
	 "alignment 1.5 is outside 0 to 1",
	 untouched},
	{"mode", {"mode", "2"}, 0, nullptr, nullptr, {{1.0, 0.0, -0.25, 0.0}, 0.5, 2}},
	{"defaults",
	 {"defaults"},
	 0,
	 nullptr,
	 nullptr,
	 /* c4's default is 0.125 */
	 {{1.0, 0.0, -0.25, 0.125}, 0.5, 0}},
};

TEST_F(ToolWithService, ChangesFollowTheSameRulesEitherWay)
{
	for (const story_case &c : stories) {
		SCOPED_TRACE(c.name);
		restart_with(lc_test::tool_config());
		local.write(temp_root::config_file, lc_test::tool_config());

		const tool_result here = on_files("set", c.set);
		const tool_result there = through_service("set", c.set);
		EXPECT_EQ(here.status, c.status) << here.err;
		EXPECT_EQ(there.status, c.status) << there.err;
		if (c.local_message) {
			EXPECT_TRUE(contains(here.err, c.local_message)) << here.err;
		}
		if (c.service_message) {
			EXPECT_TRUE(contains(there.err, c.service_message)) << there.err;
		}
		/* What was printed is the setting as each now holds it; done
		 * again, the change is the same, in JSON too. */
		if (c.status == 0) {
			EXPECT_EQ(here.out, there.out);
			std::vector<std::string> json = c.set;
			json.push_back("--json");
			const tool_result here_json = on_files("set", json);
			EXPECT_EQ(here_json.status, 0) << here_json.err;
			EXPECT_EQ(here_json.out, through_service("set", json).out);
		}

		EXPECT_EQ(saved_in(local), c.after);
		EXPECT_EQ(saved_in(root), c.after);
		const parameter_set now = raw_get();
		EXPECT_EQ(now.values, c.after.coefficients);
		EXPECT_EQ(now.mode, static_cast<uint32_t>(c.after.mode));
		EXPECT_EQ(raw_get_alignment(), c.after.alignment);
	}
}

/* The peers' side of the alignment rule: refused, not clamped. */
TEST_F(ToolWithService, AlignmentOutsideIsRefusedOnTheBusToo)
{
	g_autoptr(GError) error = nullptr;
	g_autoptr(GVariant) reply = raw_call("SetAlignment", g_variant_new("(d)", 1.5), &error);
	ASSERT_EQ(reply, nullptr);
	g_autofree char *name = g_dbus_error_get_remote_error(error);
	EXPECT_STREQ(name, lc_error_invalid_args);
	EXPECT_EQ(raw_get_alignment(), 0.5);
}

/* The largest image: the same limit and message from the tool and the daemon. */
TEST_F(ToolWithService, ImageSizeHasOneLimit)
{
	stop_daemon();
	const std::string config =
		lc_test::config_set(lc_test::tool_config(), "Fixmath", "MathFracBits", "17");
	root.write(temp_root::config_file, config);
	local.write(temp_root::config_file, config);
	const char message[] = "image size 16384x1080 is too large for MathFracBits 17: at most "
			       "16383 pixels a side";

	const tool_result tool =
		lc_test::run_tool({"point", "--root", local.path(), "1", "1", "--width", "16384"});
	EXPECT_EQ(tool.status, 2);
	EXPECT_TRUE(contains(tool.err, message)) << tool.err;

	std::vector<std::string> args = daemon_args();
	args[5] = "16384";
	daemon.start(args);
	EXPECT_EQ(daemon.wait_exit(), 1);
	EXPECT_TRUE(contains(daemon.output(), message)) << daemon.output();

	for (const char *side : {"32768", "0"}) {
		const tool_result too_large = lc_test::run_tool(
			{"point", "--root", local.path(), "1", "1", "--height", side});
		EXPECT_EQ(too_large.status, 2);
		EXPECT_TRUE(contains(too_large.err, "is not a whole number from 1 to 32767"))
			<< too_large.err;
	}
}

/*
 * The fault this guards against: a change on the files under the running
 * service was lost with the service's next change, which saved its own
 * values over it.
 */
TEST_F(ToolWithService, SetOnTheServicesFilesIsRefused)
{
	const std::string before = config_file();
	struct refused_case {
		const char *name;
		std::vector<std::string> args;
	};
	const refused_case cases[] = {
		/* The system bus as GLib finds it. */
		{"system bus", {"set", "--root", root.path(), "coefficients", "c3=0.5"}},
		{"--address",
		 {"set", "--root", root.path(), "--address", bus.address(), "mode", "2"}},
	};
	for (const refused_case &c : cases) {
		SCOPED_TRACE(c.name);
		const tool_result r = lc_test::run_tool(c.args);
		EXPECT_EQ(r.status, 1);
		EXPECT_TRUE(
			contains(r.err, "lens-correction-tool: lens-correctiond owns "
					"com.tovo.LensCorrection on the bus at " +
						bus.address() +
						": it would write its own values back over a "
						"change of its files; use --service to make the "
						"change through it"))
			<< r.err;
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(config_file(), before);
	}

	/* Through the service the change holds, in memory and on disk. */
	const tool_result r = through_service("set", {"coefficients", "c3=0.5"});
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(raw_get().values, (std::vector<double>{1.0, 0.0, 0.5, 0.0}));
	const tool_result mode = through_service("set", {"mode", "1"});
	ASSERT_EQ(mode.status, 0) << mode.err;
	EXPECT_EQ(saved_in(root), (saved_values{{1.0, 0.0, 0.5, 0.0}, 0.5, 1}));
}

/* Where the service's name has no owner, or no bus answers, set works on
 * the files as it always did. */
TEST_F(ToolWithService, SetOnFilesGoesOnWithoutTheService)
{
	const tool_result other_bus = on_files("set", {"mode", "2"});
	ASSERT_EQ(other_bus.status, 0) << other_bus.err;
	EXPECT_EQ(saved_in(local).mode, 2);

	const tool_result no_bus =
		lc_test::run_tool({"set", "--root", local.path(), "--address",
				   "unix:path=" + local.path() + "/no-bus", "mode", "1"});
	ASSERT_EQ(no_bus.status, 0) << no_bus.err;
	EXPECT_EQ(no_bus.err, "");
	EXPECT_EQ(saved_in(local).mode, 1);

	stop_daemon();
	const tool_result stopped =
		lc_test::run_tool({"set", "--root", root.path(), "coefficients", "c2=0.5"});
	ASSERT_EQ(stopped.status, 0) << stopped.err;
	EXPECT_EQ(saved_in(root).coefficients, (std::vector<double>{1.0, 0.5, -0.25, 0.0}));
}

TEST_F(ToolWithService, ServiceCommandLines)
{
	struct bad_case {
		std::vector<std::string> args;
		int status;
		const char *message;
	};
	const bad_case cases[] = {
		{{"get", "--service", "--root", root.path()},
		 2,
		 "--root is for the camera's files: through the service its own are used"},
		{{"get", "--service", "--width", "640"},
		 2,
		 "get --service: --width and --height are for the camera's files"},
		{{"set", "--service", "optical-axis", "40", "25", "700"},
		 2,
		 "set optical-axis: the service has no method for the optical axis"},
		{{"get", "--service", "--address", "nowhere"},
		 2,
		 "--address: 'nowhere' is not a D-Bus address"},
		{{"monitor", "--count", "0"}, 2, "--count: '0' is not a whole number from 1"},
		{{"monitor", "extra"}, 2, "monitor: unexpected argument 'extra'"},
		{{"get", "--service", "--address", "unix:path=" + root.path() + "/no-bus"},
		 1,
		 "cannot reach lens-correctiond: the bus at unix:path="},
		{{"monitor", "--address", "unix:path=" + root.path() + "/no-bus"},
		 1,
		 "cannot reach lens-correctiond: the bus at unix:path="},
	};
	for (const bad_case &c : cases) {
		SCOPED_TRACE(c.message);
		const tool_result r = lc_test::run_tool(c.args);
		EXPECT_EQ(r.status, c.status);
		EXPECT_TRUE(contains(r.err, c.message)) << r.err;
	}

	stop_daemon();
	const tool_result r = through_service("get");
	EXPECT_EQ(r.status, 1);
	EXPECT_TRUE(contains(r.err, "lens-correctiond does not run on the bus at " + bus.address() +
					    " (nothing owns com.tovo.LensCorrection)"))
		<< r.err;
}

/*
 * lens-correction-tool run as nobody (in no group of the policy), from a
 * copy in a directory of its own: a build tree below a directory of mode
 * 0700 (root's home) is out of nobody's reach. Needs root to change user.
 */
tool_result run_tool_as_nobody(const lc_test::test_bus &bus, const std::vector<std::string> &args)
{
	tool_result result{-1, "", ""};
	/* The private bus's socket, for nobody to reach. */
	EXPECT_EQ(chmod(bus.directory().c_str(), 0755), 0);
	g_autofree char *dir = g_dir_make_tmp("lc-tool-XXXXXX", nullptr);
	if (!dir || g_chmod(dir, 0755) != 0) {
		ADD_FAILURE() << "cannot make a directory for the tool";
		return result;
	}
	const std::string tool = std::string(dir) + "/lens-correction-tool";
	g_autofree char *content = nullptr;
	gsize length = 0;
	g_autoptr(GError) error = nullptr;
	if (!g_file_get_contents(LC_TOOL_BINARY, &content, &length, &error) ||
	    !g_file_set_contents(tool.c_str(), content, static_cast<gssize>(length), &error) ||
	    g_chmod(tool.c_str(), 0755) != 0) {
		ADD_FAILURE() << "cannot stage the tool: " << (error ? error->message : "");
		lc_test::remove_tree(dir);
		return result;
	}

	std::vector<std::string> words;
	for (const char *const *word = lc_probe_emulator; *word; word++)
		words.emplace_back(*word);
	words.push_back(tool);
	words.insert(words.end(), args.begin(), args.end());
	std::vector<char *> argv;
	for (std::string &word : words)
		argv.push_back(word.data());
	argv.push_back(nullptr);
	g_autofree char *out = nullptr;
	g_autofree char *err = nullptr;
	int status = 0;
	if (g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, lc_test::become_nobody,
			 nullptr, &out, &err, &status, &error))
		result = {exit_code_of(status), out ? out : "", err ? err : ""};
	else
		ADD_FAILURE() << error->message;
	lc_test::remove_tree(dir);
	return result;
}

/*
 * A change from a user who may not make it says who that is, whether the
 * bus's policy refuses it (the camera's system bus) or the service itself
 * (a bus that lets everyone through).
 */
TEST_F(ToolWithService, AChangeFromAnotherUserSaysWhoIsRefused)
{
	if (getuid() != 0)
		GTEST_SKIP() << "needs root to run the tool as nobody";
	const tool_result r = run_tool_as_nobody(
		bus, {"set", "--service", "--address", bus.address(), "mode", "2"});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, "lens-correction-tool: the bus at " + bus.address() +
				 " refused SetMode 2: uid 65534 is neither root nor in the group "
				 "lens-correction (the bus's policy refuses the call)\n");
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(raw_get().mode, 0u);
}

class ToolWithServiceOnAnOpenBus : public service_test {
protected:
	ToolWithServiceOnAnOpenBus() : service_test(permissive_bus) {}
};

TEST_F(ToolWithServiceOnAnOpenBus, AChangeFromAnotherUserSaysWhoIsRefused)
{
	if (getuid() != 0)
		GTEST_SKIP() << "needs root to run the tool as nobody";
	const tool_result r = run_tool_as_nobody(
		bus, {"set", "--service", "--address", bus.address(), "coefficients", "c2=0.5"});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, "lens-correction-tool: lens-correctiond refused SetCoefficients c2=0.5: "
			 "nothing changed: uid 65534 is neither root nor in the group "
			 "lens-correction\n");
	EXPECT_EQ(raw_get().values, sample_coefficients);
}

/* Starts monitor and waits until it listens. */
std::unique_ptr<lc_test::tool_process> start_monitor(const std::vector<std::string> &args)
{
	auto monitor = std::make_unique<lc_test::tool_process>(args);
	const std::string line = monitor->read_err_line();
	EXPECT_TRUE(contains(line, "listening to LensCorrectionUpdated")) << line;
	return monitor;
}

TEST_F(ToolWithService, MonitorPrintsEachUpdate)
{
	auto monitor = start_monitor({"monitor", "--address", bus.address(), "--count", "3"});

	ASSERT_EQ(through_service("set", {"mode", "2"}).status, 0);
	/* Refused: no signal, no line. */
	ASSERT_EQ(through_service("set", {"coefficients", "c2=3"}).status, 1);
	ASSERT_EQ(through_service("set", {"coefficients", "c3=0.5", "c2=0.125"}).status, 0);
	lc_client *client = lens_correction_client_set_init(1);
	ASSERT_NE(client, nullptr);
	EXPECT_EQ(lens_correction_client_set_defaults(client), 0);
	lens_correction_client_set_free(client);

	const tool_result r = monitor->wait();
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.out, "mode 2 (enabled 1, automatic 1): c1 1, c2 0, c3 -0.25, c4 0\n"
			 "mode 2 (enabled 1, automatic 1): c1 1, c2 0.125, c3 0.5, c4 0\n"
			 "mode 2 (enabled 1, automatic 1): c1 1, c2 0, c3 -0.25, c4 0.125\n");
}

TEST_F(ToolWithService, MonitorEndsOnAStopSignal)
{
	for (int sig : {SIGINT, SIGTERM}) {
		SCOPED_TRACE(sig);
		auto monitor = start_monitor({"monitor", "--service", "--json"});
		ASSERT_EQ(through_service("set", {"mode", "1"}).status, 0);
		ASSERT_EQ(through_service("set", {"mode", "0"}).status, 0);
		EXPECT_EQ(monitor->read_out_line(), "{\"mode\":1,\"count\":4,\"coefficients\":"
						    "[1,0,-0.25,0],\"enabled\":1,\"automatic\":0}");
		EXPECT_EQ(monitor->read_out_line(), "{\"mode\":0,\"count\":4,\"coefficients\":"
						    "[1,0,-0.25,0],\"enabled\":0,\"automatic\":0}");
		monitor->send_signal(sig);
		const tool_result r = monitor->wait();
		EXPECT_EQ(r.status, 0) << r.err;
		EXPECT_EQ(r.out, "");
	}
}

} /* namespace */
