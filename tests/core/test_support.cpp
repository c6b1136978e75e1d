/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* The test harness itself: private bus, scripted service, captured log. */
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <math.h>
#include <syslog.h>
#include <unistd.h>

#include "state_snapshot.h"
#include "syslog_capture.h"
#include "temp_root.h"
#include "test_bus.h"
#include "test_service.h"

#include "core/paths.h"

using namespace lc_test;

// Exercises the helpers other tests lean on: a private bus with a service whose handler scripts
// the replies, the in-memory syslog, bitwise state snapshots and the temporary root. The captured
// log, the library state and the path root are shared by the whole process, so the tests clear or
// restore what they touch. Two tests put a root in an inner block, because its destructor does the
// work they check afterwards.
TEST(TestSupport, ServiceAnswersOverPrivateSystemBus)
{
	test_bus bus;
	test_service service(bus.address(), "com.example.Test",
			     [](const test_call &call, GVariant *) {
				     if (call.member == "Fail")
					     return test_reply::error("com.example.Error.Refused");
				     return test_reply::value(g_variant_new("(s)", "hello"));
			     });

	g_autoptr(GError) error = nullptr;
	// GLib's system bus lookup takes no address, so the private bus has to exist before this call.
	g_autoptr(GDBusConnection) c = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
	ASSERT_NE(c, nullptr) << error->message;
	g_autoptr(GVariant) r = g_dbus_connection_call_sync(
		c, "com.example.Test", "/a", "com.example.I", "Hello", g_variant_new("(u)", 7u),
		nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
	ASSERT_NE(r, nullptr) << error->message;
	EXPECT_STREQ(g_variant_get_type_string(r), "(s)");

	// The error can be passed again without clearing: the first call succeeded, so it is still
	// null, as GLib requires.
	g_autoptr(GVariant) f = g_dbus_connection_call_sync(
		c, "com.example.Test", "/a", "com.example.I", "Fail", nullptr, nullptr,
		G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
	ASSERT_EQ(f, nullptr);
	g_autofree char *remote = g_dbus_error_get_remote_error(error);
	EXPECT_STREQ(remote, "com.example.Error.Refused");

	auto calls = service.calls();
	ASSERT_EQ(calls.size(), 2u);
	EXPECT_EQ(calls[0].member, "Hello");
	// GVariant text form: the type is spelled out and a one-element tuple keeps its comma, so 7u
	// prints as "(uint32 7,)". Null parameters arrive as the empty tuple.
	EXPECT_EQ(calls[0].args, "(uint32 7,)");
	EXPECT_EQ(calls[1].args, "()");
}

TEST(TestSupport, SyslogIsCaptured)
{
	logs_clear();
	syslog(LOG_WARNING, "%s: %d", "x", 3);
	EXPECT_TRUE(logs_contain(LOG_WARNING, "x: 3")) << logs_dump();
	EXPECT_FALSE(logs_contain(LOG_ERR, "x: 3"));
}

/* As the fuzz targets run: formatted, then dropped. */
TEST(TestSupport, SyslogIsDroppedWhenNotKept)
{
	logs_clear();
	logs_keep(false);
	syslog(LOG_WARNING, "%s: %d", "x", 3);
	// The switch outlasts the test, so it goes back on first. The log stays empty because the
	// message was dropped when it was logged, not just hidden.
	logs_keep(true);
	EXPECT_TRUE(logs().empty()) << logs_dump();
}

/* Equal snapshots are the same bytes: a NaN equals itself, -0.0 is not 0.0. */
TEST(TestSupport, SnapshotComparesDoublesBitwise)
{
	reset_library_state();
	library_state.scale_cache = NAN;
	const state_snapshot nan = snapshot_library_state();
	EXPECT_EQ(nan, snapshot_library_state());

	library_state.scale_cache = 0.0;
	const state_snapshot zero = snapshot_library_state();
	library_state.scale_cache = -0.0;
	EXPECT_NE(zero, snapshot_library_state());
	reset_library_state();
}

/* A symbolic link in the tree is removed, what it points to is kept. */
TEST(TestSupport, TreeRemovalKeepsWhatLinksPointTo)
{
	temp_root outside;
	outside.write(temp_root::config_file, "kept");
	std::string tree;
	{
		temp_root root;
		tree = root.path();
		root.write("/lib/persistent/usr/share/sensor_analysis/cfe.dat", "x");
		// The link leads to a directory, so a removal that followed it would delete the kept file.
		ASSERT_EQ(symlink(outside.path().c_str(), root.path_of("/link").c_str()), 0);
	}
	EXPECT_FALSE(g_file_test(tree.c_str(), G_FILE_TEST_EXISTS));
	EXPECT_EQ(outside.read(temp_root::config_file), "kept");
}

TEST(TestSupport, TempRootRedirectsCameraPaths)
{
	std::string config;
	{
		temp_root root;
		// Copied, because the path is needed after the root has gone and the function names
		// another file.
		config = lc_path_config_file();
		EXPECT_EQ(config, root.path() + "/etc/lens_correction/lens_correction.conf");
		root.write(temp_root::config_file, "[a]\n");
		EXPECT_EQ(root.read(temp_root::config_file), "[a]\n");
	}
	EXPECT_STREQ(lc_path_config_file(), "/etc/lens_correction/lens_correction.conf");
	EXPECT_FALSE(g_file_test(config.c_str(), G_FILE_TEST_EXISTS));
}
