/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * The saved configuration survives a full file system, a read-only
 * configuration directory and a writer killed at any moment: the file on
 * disk is always a complete configuration that reads with 0, and a setter
 * whose save failed says so with -1.
 */
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "lens_correction.h"
#include "mounts.h"
#include "syslog_capture.h"
#include "temp_root.h"
#include "test_bus.h"
#include "test_service.h"

#include "config/file_replace.h"
#include "core/paths.h"
#include "core/state.h"

using namespace lc_test;

namespace {

constexpr char configuration[] =
	"# Configuration of the fault tests\n"
	"[Fixmath]\n"
	"MathFracBits=16\n"
	"HWFracBits=4\n"
	"\n"
	"[Coefficients]\n"
	"NbrCoeffs=4\n"
	"c1=1.0\n"
	"c2=0.0\n"
	"c3=-0.1\n"
	"c4=0.0\n"
	"\n"
	"[Control]\n"
	"Mode=0\n"
	"DisableImageStabilization=1\n"
	"\n"
	"[CoefficientControlData.c1]\n"
	"ReadOnly=false\nDefaultValue=1.0\nMax=1000\nMin=-1000\nResolution=0.001\n"
	"[CoefficientControlData.c2]\n"
	"ReadOnly=false\nDefaultValue=0.0\nMax=1000\nMin=-1000\nResolution=0.001\n"
	"[CoefficientControlData.c3]\n"
	"ReadOnly=false\nDefaultValue=0.0\nMax=1000\nMin=-1000\nResolution=0.001\n"
	"[CoefficientControlData.c4]\n"
	"ReadOnly=false\nDefaultValue=0.0\nMax=1000\nMin=-1000\nResolution=0.001\n"
	"\n"
	"[Alignment]\n"
	"CropFactor=0.0\n"
	"\n"
	"[OpticalAxis]\n"
	"x=960\n"
	"y=540\n"
	"r=800\n"
	"ReadOnly=false\n";

bool logged_write_failure()
{
	for (const log_message &m : logs())
		if (m.priority == LOG_ERR && m.text.rfind("write_configuration_file: ", 0) == 0)
			return true;
	return false;
}

/* The configuration directory's own file system, unmounted again before
 * the temporary root goes. */
struct mounted_dir {
	std::string dir;
	mounted_dir(const std::string &d, size_t bytes) : dir(d) { mount_tmpfs(dir, bytes); }
	~mounted_dir() { unmount(dir); }
	mounted_dir(const mounted_dir &) = delete;
	mounted_dir &operator=(const mounted_dir &) = delete;
};

struct setter_case {
	const char *name;
	std::function<int()> call;
	bool reports_failed_save; /* returns -1 when the save fails */
};

const uint32_t first_index[] = {0};
const double new_c1[] = {1.015625};

const std::vector<setter_case> &setter_cases()
{
	static const std::vector<setter_case> cases = {
		{"mode", [] { return lens_correction_set_mode(2); }, true},
		{"coefficients",
		 [] { return lens_correction_set_coefficients(1, first_index, new_c1); }, true},
		{"optical_axis", [] { return lens_correction_set_optical_axis(900, 500, 700); },
		 true},
		{"alignment", [] { return lens_correction_set_alignment(0.25); }, true},
		/* Whether it reports a failed save is the parameter API's to say;
		 * the file must stay intact either way. */
		{"default_coefficients", [] { return lens_correction_set_default_coefficients(); },
		 false},
	};
	return cases;
}

/* gtest would otherwise print the record's bytes, padding included. */
[[maybe_unused]] void PrintTo(const setter_case &c, std::ostream *os)
{
	*os << c.name;
}

std::string case_name(const testing::TestParamInfo<setter_case> &p)
{
	return p.param.name;
}

/* A loaded configuration on a private bus whose image-control service
 * reports a camera block with alignment support. */
class ConfiguredCamera : public testing::TestWithParam<setter_case> {
protected:
	void start_library()
	{
		bus_ = std::make_unique<test_bus>();
		image_control_ = std::make_unique<test_service>(
			bus_->address(), "com.tovo.ImageControl",
			[](const test_call &, GVariant *) {
				return test_reply::value(
					g_variant_new("(v)", g_variant_new_string("tovo-test")));
			});
		ASSERT_EQ(lens_correction_init(), 0) << logs_dump();
		lens_correction_init_table(1920, 1080);
		uint32_t support = 0;
		ASSERT_EQ(lens_correction_get_alignment_support(&support), 0);
		ASSERT_EQ(support, 1u);
	}

	void TearDown() override { lens_correction_free(); }

	/* Every file in the configuration directory but the named ones. */
	std::vector<std::string> other_files(const std::vector<std::string> &known) const
	{
		std::vector<std::string> others;
		for (const std::string &name : root_.list(temp_root::config_dir))
			if (std::find(known.begin(), known.end(), name) == known.end())
				others.push_back(name);
		return others;
	}

	temp_root root_;
	std::unique_ptr<test_bus> bus_;
	std::unique_ptr<test_service> image_control_;
};

using FullFileSystem = ConfiguredCamera;

TEST_P(FullFileSystem, SetterReturnsItsFailureAndTheFileStaysIntact)
{
	if (const std::string why = mounts_unavailable(); !why.empty())
		GTEST_SKIP() << why;
	mounted_dir fs(root_.path_of(temp_root::config_dir), 64 * 1024);
	root_.write(temp_root::config_file, configuration);
	start_library();

	const std::string before = root_.read(temp_root::config_file);
	const std::string filler = root_.path_of("/etc/lens_correction/filler");
	fill_file_system(filler);

	logs_clear();
	const int rc = GetParam().call();
	if (GetParam().reports_failed_save) {
		EXPECT_EQ(rc, -1);
	}
	EXPECT_EQ(root_.read(temp_root::config_file), before);
	EXPECT_TRUE(logged_write_failure()) << logs_dump();
	/* The half-written temporary file is gone too. */
	EXPECT_EQ(other_files({"lens_correction.conf", "filler"}), std::vector<std::string>{});

	/* With room again the next save goes through. */
	g_unlink(filler.c_str());
	EXPECT_EQ(GetParam().call(), 0);
	EXPECT_EQ(lens_correction_update(), 0);
}

INSTANTIATE_TEST_SUITE_P(Setters, FullFileSystem, testing::ValuesIn(setter_cases()), case_name);

/* The same fault without root: a file-size limit stops the write. */
using FileSizeLimit = ConfiguredCamera;

TEST_P(FileSizeLimit, SetterReturnsItsFailureAndTheFileStaysIntact)
{
	root_.write(temp_root::config_file, configuration);
	start_library();
	const std::string before = root_.read(temp_root::config_file);

	struct rlimit old_limit;
	ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
	struct rlimit small = old_limit;
	small.rlim_cur = 256;
	void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
	ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
	logs_clear();
	const int rc = GetParam().call();
	setrlimit(RLIMIT_FSIZE, &old_limit);
	signal(SIGXFSZ, old_handler);

	if (GetParam().reports_failed_save) {
		EXPECT_EQ(rc, -1);
	}
	EXPECT_EQ(root_.read(temp_root::config_file), before);
	EXPECT_TRUE(logged_write_failure()) << logs_dump();
	EXPECT_EQ(other_files({"lens_correction.conf"}), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Setters, FileSizeLimit, testing::ValuesIn(setter_cases()), case_name);

using ReadOnlyDirectory = ConfiguredCamera;

TEST_P(ReadOnlyDirectory, SetterReturnsItsFailureAndTheFileStillReads)
{
	const std::string dir = root_.path_of(temp_root::config_dir);
	std::unique_ptr<mounted_dir> fs;
	const bool as_root = geteuid() == 0;
	if (as_root) {
		/* Root writes through permission bits: only a read-only mount
		 * stops it. */
		if (const std::string why = mounts_unavailable(); !why.empty())
			GTEST_SKIP() << why;
		fs = std::make_unique<mounted_dir>(dir, 64 * 1024);
	}
	root_.write(temp_root::config_file, configuration);
	start_library();
	const std::string before = root_.read(temp_root::config_file);

	if (as_root)
		remount_read_only(dir, true);
	else
		ASSERT_EQ(chmod(dir.c_str(), 0555), 0);

	logs_clear();
	const int rc = GetParam().call();
	if (GetParam().reports_failed_save) {
		EXPECT_EQ(rc, -1);
	}
	EXPECT_EQ(root_.read(temp_root::config_file), before);
	EXPECT_TRUE(logged_write_failure()) << logs_dump();
	EXPECT_EQ(lens_correction_update(), 0);

	if (as_root)
		remount_read_only(dir, false);
	else
		ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
	EXPECT_EQ(GetParam().call(), 0);
}

INSTANTIATE_TEST_SUITE_P(Setters, ReadOnlyDirectory, testing::ValuesIn(setter_cases()), case_name);

/* The coefficients of step k of the killed writer: exact in 16 fraction
 * bits, and tied to each other so that a mix of two steps shows. */
void step_coefficients(int k, double c[4])
{
	const double d = (k % 4096) / 1024.0;
	c[0] = 1.0 + d;
	c[1] = d;
	c[2] = -d;
	c[3] = d / 2;
}

int repetitions()
{
	const char *n = getenv("LC_FAULT_REPETITIONS");
	return n ? atoi(n) : 300;
}

/* In the child: save new coefficients as fast as it can until killed.
 * It tells the parent through `ready` once it is loaded ('r') and once
 * its first save is on disk ('s'). */
[[noreturn]] void write_forever(int ready)
{
	library_state.force_bdc_off = 1; /* no bus in the child */
	if (lens_correction_init() != 0)
		_exit(2);
	if (write(ready, "r", 1) != 1)
		_exit(4);
	const uint32_t indices[4] = {0, 1, 2, 3};
	for (int k = 1;; k++) {
		double c[4];
		step_coefficients(k, c);
		if (lens_correction_set_coefficients(4, indices, c) != 0)
			_exit(3);
		if (k == 1 && write(ready, "s", 1) != 1)
			_exit(4);
	}
}

TEST(KilledWriter, FileIsAlwaysOneCompleteConfigurationThatReads)
{
	temp_root root;
	/* Step 0 of the writer, so that a writer killed before its first
	 * save leaves a file that passes the same check. */
	std::string step0 = configuration;
	step0.replace(step0.find("c3=-0.1"), 7, "c3=0.0");
	root.write(temp_root::config_file, step0);
	std::mt19937 random(20261222);
	/* Counted from a point the writer reports, whatever the speed of the
	 * machine, its emulator or its disk: a save flushes twice and can take
	 * far longer than the delay on a busy disk. */
	std::uniform_int_distribution<int> delay_us(0, 3000);

	const int n = repetitions();
	for (int rep = 0; rep < n; rep++) {
		/* Every other kill lands after the first save, mostly in the
		 * middle of a later one; the others around the first save. */
		const bool after_first_save = rep % 2 == 1;
		SCOPED_TRACE("repetition " + std::to_string(rep));
		int ready[2];
		ASSERT_EQ(pipe(ready), 0);
		const pid_t pid = fork();
		ASSERT_GE(pid, 0);
		if (pid == 0) {
			close(ready[0]);
			write_forever(ready[1]);
		}
		close(ready[1]);
		char byte = 0;
		bool loaded = read(ready[0], &byte, 1) == 1 && byte == 'r';
		if (loaded && after_first_save)
			loaded = read(ready[0], &byte, 1) == 1 && byte == 's';
		close(ready[0]);
		usleep(static_cast<useconds_t>(delay_us(random)));
		kill(pid, SIGKILL);
		int status = 0;
		ASSERT_EQ(waitpid(pid, &status, 0), pid);
		ASSERT_TRUE(loaded && WIFSIGNALED(status))
			<< "the writer ended by itself: " << status;

		const std::string text = root.read(temp_root::config_file);
		ASSERT_EQ(text.rfind("# Configuration of the fault tests\n", 0), 0u) << text;
		g_autoptr(GKeyFile) k = g_key_file_new();
		ASSERT_TRUE(g_key_file_load_from_data(k, text.data(), text.size(), G_KEY_FILE_NONE,
						      nullptr))
			<< text;
		double c[4];
		for (int i = 0; i < 4; i++) {
			const std::string key = "c" + std::to_string(i + 1);
			c[i] = g_key_file_get_double(k, "Coefficients", key.c_str(), nullptr);
		}
		double want[4];
		step_coefficients(static_cast<int>(c[1] * 1024.0), want);
		ASSERT_EQ(std::vector<double>(c, c + 4), std::vector<double>(want, want + 4))
			<< text;
		if (after_first_save) {
			ASSERT_NE(c[1], 0.0) << "the first save is not on disk:\n" << text;
		}

		/* And the library reads it as it is. */
		library_state.force_bdc_off = 1;
		ASSERT_EQ(lens_correction_init(), 0) << logs_dump();
		double read[4];
		ASSERT_EQ(lens_correction_get_coefficients(4, nullptr, read), 0);
		EXPECT_EQ(std::vector<double>(read, read + 4), std::vector<double>(c, c + 4));
		lens_correction_free();
		/* Nothing of the killed save is left: init removed it. */
		ASSERT_EQ(root.list(temp_root::config_dir),
			  std::vector<std::string>{"lens_correction.conf"});
	}
}

/* The removal of stale temporary files at init (another process's init,
 * say the service's) never takes the file of a save in progress: a writer
 * saving in a loop while the removal runs in a loop never fails a save. */
TEST(StaleTemporaries, ASaveInProgressIsNeverRemoved)
{
	temp_root root;
	root.write(temp_root::config_file, configuration);
	const pid_t pid = fork();
	ASSERT_GE(pid, 0);
	if (pid == 0) {
		library_state.force_bdc_off = 1; /* no bus in the child */
		if (lens_correction_init() != 0)
			_exit(2);
		const uint32_t indices[4] = {0, 1, 2, 3};
		for (int k = 1; k <= 200; k++) {
			double c[4];
			step_coefficients(k, c);
			if (lens_correction_set_coefficients(4, indices, c) != 0)
				_exit(3);
		}
		_exit(0);
	}
	int status = 0;
	int sweeps = 0;
	while (waitpid(pid, &status, WNOHANG) == 0) {
		lc_remove_stale_temporaries(lc_path_config_file());
		sweeps++;
	}
	ASSERT_TRUE(WIFEXITED(status));
	EXPECT_EQ(WEXITSTATUS(status), 0) << "a save failed, after " << sweeps << " sweeps";
	for (const log_message &m : logs())
		EXPECT_NE(m.text.rfind("Removed '", 0), 0u) << m.text;
	EXPECT_EQ(root.list(temp_root::config_dir),
		  std::vector<std::string>{"lens_correction.conf"});
}

} /* namespace */
