/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * Savers killed in the middle of a save, beside one that keeps saving (the
 * service, say, while a tool is killed): each leaves a temporary file,
 * which a later save of the steady one removes once its writer is dead,
 * and never while it lives. Each killed saver is stopped in the flush of
 * its temporary file, the middle of its save, by this program's fsync().
 */
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "lens_correction.h"
#include "sample_config.h"
#include "syslog_capture.h"
#include "temp_root.h"

#include "core/state.h"

using namespace lc_test;

namespace {

/* In a saver to be killed: the pipe on which its first fsync() reports the
 * file it flushes, before it stops there for good. -1 elsewhere. */
int stop_in_fsync = -1;

} /* namespace */

extern "C" int fsync(int fd)
{
	if (stop_in_fsync >= 0) {
		char link[32];
		char name[PATH_MAX] = "";
		snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
		const ssize_t n = readlink(link, name, sizeof(name) - 1);
		const char *base = strrchr(name, '/');
		base = n > 0 && base ? base + 1 : "?";
		if (write(stop_in_fsync, base, strlen(base)) < 0)
			_exit(4);
		close(stop_in_fsync);
		for (;;)
			pause();
	}
	return static_cast<int>(syscall(SYS_fsync, fd));
}

namespace {

/* The saves of the steady saver so far, counted across fork(). */
struct shared_count {
	std::atomic<int> *value;
	shared_count()
	{
		void *p = mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE,
			       MAP_SHARED | MAP_ANONYMOUS, -1, 0);
		value = p == MAP_FAILED ? nullptr : new (p) std::atomic<int>(0);
	}
	~shared_count()
	{
		if (value)
			munmap(value, sizeof(std::atomic<int>));
	}
	shared_count(const shared_count &) = delete;
	shared_count &operator=(const shared_count &) = delete;
};

/* Waits until the steady saver has finished `more` saves after now. */
::testing::AssertionResult saves_go_on(const shared_count &saves, int more)
{
	const int target = saves.value->load() + more;
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
	while (saves.value->load() < target) {
		if (std::chrono::steady_clock::now() > deadline)
			return ::testing::AssertionFailure() << "the steady saver stopped saving";
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	return ::testing::AssertionSuccess();
}

bool listed(const std::vector<std::string> &names, const std::string &name)
{
	return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(KilledSavers, TheirFilesGoWithALaterSaveOnceTheyAreDead)
{
	temp_root root;
	root.write(temp_root::config_file, sample_config);
	shared_count saves;
	ASSERT_NE(saves.value, nullptr);

	/* The steady saver: saves until the parent closes `stop`, then once more. */
	int stop[2];
	ASSERT_EQ(pipe(stop), 0);
	const pid_t steady = fork();
	ASSERT_GE(steady, 0);
	if (steady == 0) {
		close(stop[1]);
		library_state.force_bdc_off = 1; /* no bus in the children */
		if (lens_correction_init() != 0)
			_exit(2);
		for (uint32_t k = 0;; k++) {
			if (lens_correction_set_mode(k % 2) != 0)
				_exit(3);
			saves.value->fetch_add(1);
			struct timeval now = {0, 0};
			fd_set fds;
			FD_ZERO(&fds);
			FD_SET(stop[0], &fds);
			if (select(stop[0] + 1, &fds, nullptr, nullptr, &now) > 0)
				break;
		}
		_exit(lens_correction_set_mode(0) == 0 ? 0 : 3);
	}
	close(stop[0]);

	constexpr int killed = 6;
	for (int i = 0; i < killed; i++) {
		SCOPED_TRACE("killed saver " + std::to_string(i));
		int report[2];
		ASSERT_EQ(pipe(report), 0);
		const pid_t saver = fork();
		ASSERT_GE(saver, 0);
		if (saver == 0) {
			close(report[0]);
			library_state.force_bdc_off = 1;
			if (lens_correction_init() != 0)
				_exit(2);
			stop_in_fsync = report[1];
			lens_correction_set_mode(2);
			_exit(5); /* not reached: the save stops in fsync() */
		}
		close(report[1]);
		char name[PATH_MAX] = "";
		const ssize_t n = read(report[0], name, sizeof(name) - 1);
		close(report[0]);
		ASSERT_GT(n, 0) << "the saver did not reach its flush";
		const std::string tmp(name, static_cast<size_t>(n));
		ASSERT_EQ(tmp.rfind("lens_correction.conf.", 0), 0u) << tmp;

		/* Alive, in the middle of its save: its file stays. */
		ASSERT_TRUE(saves_go_on(saves, 3));
		EXPECT_TRUE(listed(root.list(temp_root::config_dir), tmp));

		kill(saver, SIGKILL);
		int status = 0;
		ASSERT_EQ(waitpid(saver, &status, 0), saver);
		ASSERT_TRUE(WIFSIGNALED(status)) << status;

		/* Dead: a later save of the steady saver removes it. */
		ASSERT_TRUE(saves_go_on(saves, 3));
		EXPECT_FALSE(listed(root.list(temp_root::config_dir), tmp));
	}

	close(stop[1]);
	int status = 0;
	ASSERT_EQ(waitpid(steady, &status, 0), steady);
	ASSERT_TRUE(WIFEXITED(status)) << status;
	EXPECT_EQ(WEXITSTATUS(status), 0) << "a save of the steady saver failed";
	EXPECT_EQ(root.list(temp_root::config_dir),
		  std::vector<std::string>{"lens_correction.conf"});
}

} /* namespace */
