/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* init, init_table, update and free of the local family. */
#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config_text.h"
#include "image_control.h"
#include "log_match.h"
#include "sample_config.h"
#include "saved_config.h"
#include "state_snapshot.h"
#include "syslog_capture.h"
#include "temp_root.h"
#include "test_bus.h"
#include "test_service.h"

#include "config/config.h"
#include "core/state.h"
#include "lens_correction.h"

using namespace lc_test;

namespace {

// Runs the library's init, init_table, update and free against a temporary root directory and a
// test bus, then checks the global library_state, the log lines and the files left on disk. A test
// typically puts a service on the bus, writes a configuration under the root and calls init, since
// init takes its input from both. Because library_state and the captured logs outlive a single
// test, the fixture clears them around each one. Snapshots of the state taken before and after a
// call show that a refused or failed call changed nothing. The parameterised suite reuses the
// fixture to run a failed update with several broken configurations.
std::string calibration_bytes(int32_t x, int32_t y, int32_t r)
{
	const int32_t v[] = {x, y, r};
	return std::string(reinterpret_cast<const char *>(v), sizeof(v));
}

class Lifecycle : public ::testing::Test {
protected:
	void SetUp() override
	{
		// The state and the log capture are shared by the tests of a process, so both start clean
		// here; logs_are compares the whole capture and would otherwise see lines of an earlier
		// test.
		reset_library_state();
		logs_clear();
	}
	void TearDown() override
	{
		// Free comes before the reset, while the state still holds the pointers it has to release.
		// TearDown also runs when an ASSERT ended the test early, so tests need no cleanup of
		// their own on failure.
		lens_correction_free();
		reset_library_state();
	}

	/* Block type queries from now on answer `type`. */
	void serve_block_type(const std::string &type)
	{
		// The new service is constructed before the assignment destroys the old one. A test that
		// replaces a running service resets image_control first, so that two never answer on the
		// bus together.
		image_control = image_control_service(bus.address(), type);
	}

	size_t block_type_queries() const
	{
		// Counts only calls whose member is "Get"; other traffic to the service is ignored.
		// Without a service the answer is 0.
		size_t n = 0;
		if (image_control) {
			for (const test_call &call : image_control->calls())
				n += call.member == "Get";
		}
		return n;
	}

	GKeyFile *saved() const { return load_saved_config(root); }

	// Members are destroyed in reverse order, so the service goes before the bus it is connected
	// to, and the root directory goes last. Keep this order when adding members.
	temp_root root;
	test_bus bus;
	std::unique_ptr<test_service> image_control;
};

} /* namespace */

TEST_F(Lifecycle, InitReadsTheConfigurationOnce)
{
	serve_block_type("tovo-a8");
	root.write(temp_root::config_file, sample_config);
	ASSERT_EQ(lens_correction_init(), 0) << logs_dump();
	EXPECT_EQ(library_state.initialized, 1);
	EXPECT_NE(library_state.key_file, nullptr);
	EXPECT_EQ(library_state.camera_block_supported, 1);
	EXPECT_EQ(library_state.nbr_coefficients, 4u);
	EXPECT_EQ(block_type_queries(), 1u);

	/* A second init touches neither the file, the bus nor the state. */
	const state_snapshot before = snapshot_library_state();
	// The changed Mode is the probe: a second init that read the file would turn mode from 1 to 2
	// and break the snapshot comparison. The same edit is picked up after free below, which proves
	// that it was readable all along.
	root.write(temp_root::config_file, config_set(sample_config, "Control", "Mode", "2"));
	image_control->clear_calls();
	logs_clear();
	EXPECT_EQ(lens_correction_init(), 0);
	EXPECT_EQ(snapshot_library_state(), before);
	EXPECT_TRUE(image_control->calls().empty());
	EXPECT_TRUE(logs_are({}));

	/* After free, init reads again. */
	lens_correction_free();
	EXPECT_EQ(library_state.initialized, 0);
	EXPECT_EQ(library_state.key_file, nullptr);
	EXPECT_EQ(library_state.coefficients, nullptr);
	EXPECT_EQ(library_state.nbr_coefficients, 0u);
	EXPECT_EQ(library_state.devices, nullptr);
	EXPECT_EQ(library_state.nbr_devices, 0u);
	EXPECT_EQ(library_state.mode, 1); /* kept until the next read */
	ASSERT_EQ(lens_correction_init(), 0) << logs_dump();
	EXPECT_EQ(library_state.mode, 2);
}

TEST_F(Lifecycle, CameraBlockTypeDecidesAlignmentSupport)
{
	// Support needs a type that starts with "tovo" or "u-mk", with exact case: "tovo-a8" and
	// "u-mk2x" pass, while "tov" is too short, "Tovo" differs in case and "xtovo" has the prefix
	// in the wrong place.
	const struct {
		const char *type; /* null: no image-control service */
		int32_t supported;
	} cases[] = {
		{"tovo", 1}, {"tovo-a8", 1}, {"u-mk", 1},  {"u-mk2x", 1}, {"tov", 0},	{"u-m", 0},
		{"", 0},     {"Tovo", 0},    {"xtovo", 0}, {"u_mk", 0},	  {nullptr, 0},
	};
	root.write(temp_root::config_file, sample_config);
	for (const auto &c : cases) {
		SCOPED_TRACE(c.type ? c.type : "no service");
		// Init returns early while the library is initialised, so without this free every later
		// case would see the first case's answer. On the first pass it runs without an init before
		// it, which free allows.
		lens_correction_free();
		// Needed for the null case, where the previous case's service would otherwise still
		// answer.
		image_control.reset();
		if (c.type)
			serve_block_type(c.type);
		ASSERT_EQ(lens_correction_init(), 0) << logs_dump();
		EXPECT_EQ(library_state.camera_block_supported, c.supported);
		EXPECT_EQ(library_state.alignment_support, c.supported);
	}
}

/* Without the image-control service (a development machine) every init
 * logs the failed query; what it means for the caller is said once in the
 * process. */
TEST_F(Lifecycle, MissingImageControlIsExplainedOnce)
{
	root.write(temp_root::config_file, sample_config);
	const expected_log query = {LOG_INFO, "Dbus call failed: *"};
	const expected_log explained = {
		LOG_INFO, "lens_correction_init: no camera block type from the image-control "
			  "service (the message before says why): alignment is reported "
			  "unsupported"};
	ASSERT_EQ(lens_correction_init(), 0) << logs_dump();
	EXPECT_TRUE(logs_are({query, explained}));
	// Starts at 1 so that the 0 checked below must have been written by the getter.
	uint32_t support = 1;
	ASSERT_EQ(lens_correction_get_alignment_support(&support), 0);
	EXPECT_EQ(support, 0u);

	// Only free comes between these inits, not reset_library_state, so the loop checks that free
	// does not bring the explanation back: two more inits log the failed query and nothing else.
	for (int again = 0; again < 2; again++) {
		lens_correction_free();
		logs_clear();
		ASSERT_EQ(lens_correction_init(), 0) << logs_dump();
		EXPECT_TRUE(logs_are({query}));
	}
}

TEST_F(Lifecycle, ForceBdcOffAnswersWithoutTheService)
{
	serve_block_type("tovo-a8");
	root.write(temp_root::config_file,
		   config_set(sample_config, "Control", "ForceBdcOff", "1"));
	ASSERT_EQ(lens_correction_init(), 0) << logs_dump();
	EXPECT_EQ(library_state.camera_block_supported, 1); /* asked before the read */
	EXPECT_EQ(library_state.force_bdc_off, 1);

	// Free keeps force_bdc_off, as it keeps mode, so the second init already knows the flag before
	// it reads the file and skips the query. The first init could not know it and asked.
	lens_correction_free();
	image_control->clear_calls();
	ASSERT_EQ(lens_correction_init(), 0) << logs_dump();
	EXPECT_EQ(block_type_queries(), 0u);
	EXPECT_EQ(library_state.camera_block_supported, 0);
	EXPECT_EQ(library_state.alignment_support, 0);
}

TEST_F(Lifecycle, CalibrationIsTakenOverOnce)
{
	// SensorAnalysisRead 0 in the file marks the calibration as not yet taken over; init then
	// reads the calibration file, saves its values in the configuration and sets the key to 1.
	serve_block_type("tovo-a8");
	root.write(temp_root::config_file, config_set(sample_config, "SensorAnalysisReadStatus",
						      "SensorAnalysisRead", "0"));
	root.write(temp_root::calibration_file, calibration_bytes(958, 537, 812));
	ASSERT_EQ(lens_correction_init(), 0) << logs_dump();
	EXPECT_EQ(library_state.sensor_analysis_read, 1);
	// The state holds the axis in fixed point with 16 fraction bits, 958 * 65536 = 62783488, while
	// the saved file checked below holds the plain integer 958.
	EXPECT_EQ(library_state.optical_axis_x, 958 << 16);
	{
		g_autoptr(GKeyFile) kf = saved();
		EXPECT_EQ(g_key_file_get_integer(kf, "SensorAnalysisReadStatus",
						 "SensorAnalysisRead", nullptr),
			  1);
		EXPECT_EQ(g_key_file_get_integer(kf, "OpticalAxis", "x", nullptr), 958);
		EXPECT_EQ(g_key_file_get_integer(kf, "OpticalAxis", "r", nullptr), 812);
	}

	/* As in a new process: the calibration file is not read again. */
	lens_correction_free();
	// Free leaves some values in place, so the reset is what makes the 958 below come from the
	// saved configuration and not from memory.
	reset_library_state();
	// Other numbers than before: reading this file again would give an x of 1 << 16 instead of 958
	// << 16.
	root.write(temp_root::calibration_file, calibration_bytes(1, 2, 3));
	const std::string file = root.read(temp_root::config_file);
	ASSERT_EQ(lens_correction_init(), 0) << logs_dump();
	EXPECT_EQ(library_state.optical_axis_x, 958 << 16);
	EXPECT_EQ(root.read(temp_root::config_file), file);
}

TEST_F(Lifecycle, MissingCalibrationFileIsTakenOverAsZeroOffsets)
{
	serve_block_type("tovo-a8");
	std::string text =
		config_set(sample_config, "SensorAnalysisReadStatus", "SensorAnalysisRead", "0");
	// The flag and both offsets start non-zero, so the zeros found in the saved file show that
	// init replaced them. The status key still becomes 1, so a missing file counts as taken over.
	text = config_set(text, "OpticalAxis", "CfeValuesAreOffsets", "1");
	text = config_set(text, "OpticalAxis", "x_offset", "4");
	text = config_set(text, "OpticalAxis", "r_offset", "-6");
	root.write(temp_root::config_file, text);
	ASSERT_EQ(lens_correction_init(), 0) << logs_dump();
	EXPECT_TRUE(logs_are(
		{{LOG_INFO, "read_optical_axis_cfe: '" + root.path_of(temp_root::calibration_file) +
				    "' not found"},
		 {LOG_INFO, "Could not read Cfe file"}}));

	g_autoptr(GKeyFile) kf = saved();
	EXPECT_EQ(g_key_file_get_integer(kf, "OpticalAxis", "CfeValuesAreOffsets", nullptr), 0);
	EXPECT_EQ(g_key_file_get_integer(kf, "OpticalAxis", "x_offset", nullptr), 0);
	EXPECT_EQ(g_key_file_get_integer(kf, "OpticalAxis", "r_offset", nullptr), 0);
	EXPECT_EQ(g_key_file_get_integer(kf, "SensorAnalysisReadStatus", "SensorAnalysisRead",
					 nullptr),
		  1);
}

TEST_F(Lifecycle, FailedInitReleasesTheKeyFileAndSetsNothing)
{
	serve_block_type("tovo-a8");
	// Only the Coefficients group goes; the file still gives 16 fraction bits. A read that stored
	// values as it went would leave math_frac_bits at 16 instead of 0 after the failure.
	root.write(temp_root::config_file, config_remove_group(sample_config, "Coefficients"));
	EXPECT_EQ(lens_correction_init(), -1);
	EXPECT_TRUE(logs_are(
		{{LOG_ERR, "No Coefficients group found in configuration file"},
		 {LOG_ERR, "Failed to read lens correction configuration file"},
		 {LOG_ERR, "lens_correction_init: cannot read the configuration '" +
				   root.path_of(temp_root::config_file) + "'; nothing is set"}}));
	EXPECT_EQ(library_state.initialized, 0);
	EXPECT_EQ(library_state.key_file, nullptr);
	EXPECT_EQ(library_state.math_frac_bits, 0); /* the failed read set nothing */
	EXPECT_EQ(library_state.coefficients, nullptr);

	// No free is called in between: after a failed init, a plain retry has to work.
	root.write(temp_root::config_file, sample_config);
	ASSERT_EQ(lens_correction_init(), 0) << logs_dump();
	EXPECT_EQ(library_state.math_frac_bits, 16);
}

/* A save killed before its rename leaves "lens_correction.conf.XXXXXX";
 * init removes those, and nothing else: not other names, not a directory.
 * While a save is in progress in another process (which holds the
 * directory's lock shared) it removes nothing: the next init does. */
TEST_F(Lifecycle, InitRemovesTheTemporaryFilesOfKilledSaves)
{
	serve_block_type("tovo-a8");
	root.write(temp_root::config_file, sample_config);
	const std::string dir = temp_root::config_dir;
	const std::vector<std::string> stale = {"lens_correction.conf.Ab12Cd",
						"lens_correction.conf.ZZZZZZ"};
	for (const std::string &name : stale)
		root.write(dir + "/" + name, "[Fixmath]\n");
	// A leftover's suffix is exactly six letters or digits. "Ab12Cde" has seven and "bak" three,
	// "in-use" and "x-y_zz" have six characters but not only letters and digits, "DIR123" fits but
	// is a directory, and "other.conf" is another file's name.
	const std::vector<std::string> kept = {
		"lens_correction.conf",	       "lens_correction.conf.Ab12Cde",
		"lens_correction.conf.DIR123", "lens_correction.conf.bak",
		"lens_correction.conf.in-use", "lens_correction.conf.tmp",
		"lens_correction.conf.x-y_zz", "other.conf.Ab12Cd",
	};
	for (const std::string &name : kept) {
		if (name == "lens_correction.conf.DIR123")
			ASSERT_EQ(g_mkdir(root.path_of(dir + "/" + name).c_str(), 0755), 0);
		else if (name != "lens_correction.conf")
			root.write(dir + "/" + name, "x");
	}
	std::vector<std::string> everything = kept;
	everything.insert(everything.end(), stale.begin(), stale.end());
	std::sort(everything.begin(), everything.end());

	/* A save in progress in another process. */
	const int dir_fd = open(root.path_of(dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	ASSERT_GE(dir_fd, 0);
	// The child sends one byte once it holds the lock. The parent waits for that byte before init,
	// which could otherwise run ahead of the lock and remove the files.
	int ready[2];
	ASSERT_EQ(pipe(ready), 0);
	const pid_t saver = fork();
	ASSERT_GE(saver, 0);
	if (saver == 0) {
		if (flock(dir_fd, LOCK_SH) != 0 || write(ready[1], "l", 1) != 1)
			_exit(1);
		// The child sleeps with the lock held until it is killed. It leaves through _exit so that
		// it never runs the exit handlers or flushes the buffers it inherited from the test
		// process.
		pause();
		_exit(0);
	}
	// An flock lock belongs to the open file description, which parent and child share after fork.
	// Closing the parent's descriptor does not release the lock, but keeping it open would let the
	// lock outlive the child, and the second init would then remove nothing.
	close(dir_fd);
	char byte = 0;
	ASSERT_EQ(read(ready[0], &byte, 1), 1);
	close(ready[0]);
	close(ready[1]);
	ASSERT_EQ(lens_correction_init(), 0) << logs_dump();
	EXPECT_EQ(root.list(dir), everything);
	kill(saver, SIGKILL);
	// Waiting makes sure that the child has ended and its descriptors are closed, so the lock is
	// released before the next init tries for it.
	waitpid(saver, nullptr, 0);

	/* The saver is gone, and its lock with it. */
	lens_correction_free();
	logs_clear();
	ASSERT_EQ(lens_correction_init(), 0) << logs_dump();
	std::vector<std::string> expected = kept;
	std::sort(expected.begin(), expected.end());
	EXPECT_EQ(root.list(dir), expected);
	for (const std::string &name : stale)
		EXPECT_TRUE(
			logs_contain(LOG_INFO, "Removed '" + root.path_of(dir + "/" + name) +
						       "', left by a save that did not finish"));
}

TEST_F(Lifecycle, InitProvisionsTheDefaultOfTheHardware)
{
	serve_block_type("u-mk3");
	test_service device_info(
		bus.address(), "com.tovo.BasicDeviceInfo1", [](const test_call &, GVariant *) {
			// The trailing comma makes this a tuple of one dictionary, as a D-Bus reply body has
			// to be a tuple. Its HardwareID, 7F2.1, selects lens-7F2.1.conf among the defaults.
			return test_reply::value(
				g_variant_new_parsed("({'HardwareID': '7F2.1'},)"));
		});
	root.write(std::string(temp_root::defaults_dir) + "/lens-7F2.1.conf", sample_config);
	ASSERT_EQ(lens_correction_init(), 0) << logs_dump();
	EXPECT_EQ(root.read(temp_root::config_file), sample_config);
	EXPECT_TRUE(logs_are({{LOG_INFO, "No saved config, using default: lens-7F2.1.conf"}}));
}

TEST_F(Lifecycle, UpdateBeforeInitTouchesNothing)
{
	// The service and the default file are there so that an update that went ahead would have
	// everything it needs to create a configuration. The missing file and the empty call list then
	// show that it stopped first.
	test_service device_info(
		bus.address(), "com.tovo.BasicDeviceInfo1", [](const test_call &, GVariant *) {
			return test_reply::value(g_variant_new_parsed("({'HardwareID': '7F2'},)"));
		});
	root.write(std::string(temp_root::defaults_dir) + "/lens-7F2.conf", sample_config);
	const state_snapshot before = snapshot_library_state();

	EXPECT_EQ(lens_correction_update(), -1);
	EXPECT_TRUE(logs_are({{LOG_ERR, "lens_correction_update: library not initialised"}}));
	EXPECT_EQ(snapshot_library_state(), before);
	EXPECT_FALSE(root.exists(temp_root::config_file));
	EXPECT_TRUE(device_info.calls().empty());

	/* Nor after free. */
	serve_block_type("tovo");
	root.write(temp_root::config_file, sample_config);
	ASSERT_EQ(lens_correction_init(), 0) << logs_dump();
	lens_correction_free();
	logs_clear();
	EXPECT_EQ(lens_correction_update(), -1);
	EXPECT_TRUE(logs_are({{LOG_ERR, "lens_correction_update: library not initialised"}}));
}

TEST_F(Lifecycle, UpdateReadsNewValuesAndKeepsAutomaticOnes)
{
	serve_block_type("tovo");
	root.write(temp_root::config_file, sample_config);
	ASSERT_EQ(lens_correction_init(), 0) << logs_dump();
	ASSERT_EQ(lens_correction_init_table(1920, 1080), 0);
	// Set by hand to values that the configuration does not contain, so that an update which
	// rebuilt the entry or reset the cache would lose them.
	library_state.coefficients[1].auto_value = 77;
	library_state.scale_cache = 0.9;
	image_control->clear_calls();

	root.write(temp_root::config_file, config_set(sample_config, "Coefficients", "c2", "0.5"));
	ASSERT_EQ(lens_correction_update(), 0) << logs_dump();
	// The new c2 of 0.5 at 16 fraction bits is 32768. The neighbouring auto_value in the same
	// entry stays at 77, and norm_radius keeps half of 1080 from the earlier init_table.
	EXPECT_EQ(library_state.coefficients[1].value, 32768);
	EXPECT_EQ(library_state.coefficients[1].auto_value, 77);
	EXPECT_EQ(library_state.scale_cache, 0.9);
	EXPECT_EQ(library_state.norm_radius, 540 << 16);
	EXPECT_EQ(library_state.initialized, 1);
	EXPECT_TRUE(image_control->calls().empty());
	/* Update never writes: the file is as the test left it. */
	EXPECT_EQ(root.read(temp_root::config_file),
		  config_set(sample_config, "Coefficients", "c2", "0.5"));
}

namespace {

struct garbling {
	// Becomes the test name's suffix, so it must be unique and hold only letters and digits.
	const char *name;
	std::string (*edit)(const std::string &);
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in garbling's
// namespace; otherwise a parameter would be printed as raw bytes.
void PrintTo(const garbling &g, std::ostream *out)
{
	*out << g.name;
}

// Each edit makes the read fail at a different point. The last one offers a valid MathFracBits of
// 20 before the failure: if that were kept, an alignment of 32768 would mean 0.03125 instead of
// 0.5.
const garbling garblings[] = {
	{"NotAKeyFile", [](const std::string &) { return std::string("\x01\x02 no [groups\n"); }},
	{"NoCameraGroupKeys",
	 [](const std::string &t) { return config_remove_key(t, "Camera", "NbrDevices"); }},
	{"NoControlGroup", [](const std::string &t) { return config_remove_group(t, "Control"); }},
	{"MathFracBits20WithoutCoefficients",
	 [](const std::string &t) {
		 return config_remove_group(config_set(t, "Fixmath", "MathFracBits", "20"),
					    "Coefficients");
	 }},
};

// Lifecycle already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class FailedUpdate : public Lifecycle, public ::testing::WithParamInterface<garbling> {};

} /* namespace */

TEST_P(FailedUpdate, ChangesNothingAndTheNextSaveStillReads)
{
	serve_block_type("tovo");
	root.write(temp_root::config_file, sample_config);
	ASSERT_EQ(lens_correction_init(), 0) << logs_dump();
	lens_correction_init_table(1920, 1080);
	const state_snapshot before = snapshot_library_state();

	root.write(temp_root::config_file, GetParam().edit(sample_config));
	EXPECT_EQ(lens_correction_update(), -1);
	EXPECT_EQ(snapshot_library_state(), before);

	/* What a setter does next: change a value, save the key file. */
	library_state.mode = 2;
	// The save has to start from the key file of the last successful read. Had the failed update
	// replaced it with the broken one, the init below would fail or return other values.
	ASSERT_EQ(write_configuration_file(), 0) << logs_dump();

	lens_correction_free();
	// Clears what free keeps, so that the checks below see only what was saved. At 16 fraction
	// bits, 65536, -16384 and 8192 are 1.0, -0.25 and 0.125.
	reset_library_state();
	ASSERT_EQ(lens_correction_init(), 0) << logs_dump();
	const lc_library_state &s = library_state;
	EXPECT_EQ(s.mode, 2);
	EXPECT_EQ(s.math_frac_bits, 16);
	ASSERT_EQ(s.nbr_coefficients, 4u);
	EXPECT_EQ(s.coefficients[0].value, 65536);
	EXPECT_EQ(s.coefficients[2].value, -16384);
	EXPECT_EQ(s.coefficients[3].value, 8192);
	ASSERT_NE(s.coefficients[0].control, nullptr);
	EXPECT_EQ(s.coefficients[0].control->max_value, 2.0);
	EXPECT_EQ(s.alignment, 32768);
	EXPECT_EQ(s.optical_axis_x, 960 << 16);
	EXPECT_EQ(s.nbr_devices, 2u);
}

INSTANTIATE_TEST_SUITE_P(Core, FailedUpdate, ::testing::ValuesIn(garblings),
			 [](const auto &param) { return std::string(param.param.name); });

TEST_F(Lifecycle, InitTableHalvesTheSmallerSide)
{
	// The radius is half the smaller side in fixed point, with a half rounded up: 1081 gives 541
	// at f 0, but exactly 1081 at f 1, where 540.5 can be represented. 4095 at f 19 is the largest
	// side whose full value, 4095 << 19, still fits in an int32_t. A zero side gives 0 without an
	// error.
	const struct {
		int32_t f;
		uint32_t width, height;
		int32_t radius;
	} cases[] = {
		{16, 1920, 1080, 35389440},   {16, 1080, 1920, 35389440}, {0, 1081, 1920, 541},
		{0, 1920, 1081, 541},	      {0, 1080, 1920, 540},	  {1, 1081, 1920, 1081},
		{19, 4095, 4095, 4095 << 18}, {16, 0, 1080, 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + ", f " +
			     std::to_string(c.f));
		// Set directly, without an init: init_table needs only the number of fraction bits from
		// the state.
		library_state.math_frac_bits = c.f;
		EXPECT_EQ(lens_correction_init_table(c.width, c.height), 0);
		EXPECT_EQ(library_state.image_width, c.width);
		EXPECT_EQ(library_state.image_height, c.height);
		EXPECT_EQ(library_state.norm_radius, c.radius);
	}
}

TEST_F(Lifecycle, FreeIsHarmlessWithoutInitAndTwice)
{
	lens_correction_free();
	lens_correction_free();
	EXPECT_EQ(library_state.initialized, 0);
	EXPECT_EQ(library_state.scale_cache, 1.0);

	serve_block_type("tovo");
	root.write(temp_root::config_file, sample_config);
	ASSERT_EQ(lens_correction_init(), 0) << logs_dump();
	lens_correction_init_table(1920, 1080);
	lens_correction_free();
	lens_correction_free();
	// Free releases the arrays and the key file but leaves the image size, the radius and the
	// number of fraction bits as they were.
	EXPECT_EQ(library_state.image_width, 1920u);
	EXPECT_EQ(library_state.norm_radius, 540 << 16);
	EXPECT_EQ(library_state.math_frac_bits, 16);
}

TEST_F(Lifecycle, FreeReleasesEveryEntryOfTheArrays)
{
	/* Six coefficients with control data, then two in use: free must
	 * release the control records of all six (LeakSanitizer checks). */
	serve_block_type("tovo");
	std::string six = config_set(sample_config, "Coefficients", "NbrCoeffs", "6");
	root.write(temp_root::config_file, six);
	ASSERT_EQ(lens_correction_init(), 0) << logs_dump();
	ASSERT_NE(library_state.coefficients[5].control, nullptr);
	root.write(temp_root::config_file,
		   config_set(sample_config, "Coefficients", "NbrCoeffs", "2"));
	ASSERT_EQ(lens_correction_update(), 0) << logs_dump();
	// The update lowers the count but keeps the array, so entries 2 to 5 are out of use and still
	// own control records. Free therefore has to walk coefficients_capacity; walking
	// nbr_coefficients would miss four of them.
	ASSERT_EQ(library_state.nbr_coefficients, 2u);
	ASSERT_EQ(library_state.coefficients_capacity, 6u);

	lens_correction_free();
	EXPECT_EQ(library_state.coefficients, nullptr);
	EXPECT_EQ(library_state.coefficients_capacity, 0u);
	EXPECT_EQ(library_state.devices_capacity, 0u);
}
