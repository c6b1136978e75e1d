/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "daemon_process.h"

#include <errno.h>
#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "temp_root.h"

namespace lc_service_test {

// Runs a program as a child process, keeps what it prints and reports how it ended. start() forks
// and stores the child in pid_; the other calls learn of its end through reap(), which collects it
// once, resets pid_ to -1 and keeps the translated status in status_. A later stop() or
// wait_exit() then returns that kept status. An exit with 3 is reported as 3, a death by SIGKILL
// (9) as 137.
int exit_code_of(int wait_status)
{
	if (WIFEXITED(wait_status))
		return WEXITSTATUS(wait_status);
	if (WIFSIGNALED(wait_status))
		return 128 + WTERMSIG(wait_status);
	return -1;
}

daemon_process::~daemon_process()
{
	if (pid_ > 0) {
		kill(pid_, SIGKILL);
		// Options of 0 make this wait block, so the child is gone before its directory is removed.
		reap(0);
	}
	if (!dir_.empty())
		lc_test::remove_tree(dir_);
}

void daemon_process::start(const std::vector<std::string> &args)
{
	if (pid_ > 0)
		throw std::runtime_error("the daemon runs already");
	if (dir_.empty()) {
		g_autofree char *dir = g_dir_make_tmp("lc-daemon-XXXXXX", nullptr);
		if (!dir)
			throw std::runtime_error(
				"cannot create a directory for the daemon's output");
		dir_ = dir;
		log_ = dir_ + "/output";
	}
	/* Each start appends to the one file. */
	const int fd = open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
	if (fd < 0)
		throw std::runtime_error("cannot open the daemon's output file");

	std::vector<const char *> argv{LC_DAEMON_PATH};
	for (const std::string &a : args)
		argv.push_back(a.c_str());
	// execve() needs the closing null; the other pointers borrow from args, which outlives the
	// fork.
	argv.push_back(nullptr);
	/* As its unit starts it: GLib's slice allocator would keep the memory
	 * of a refused large message out of malloc_trim's reach. */
	g_auto(GStrv) env = g_environ_setenv(g_get_environ(), "G_SLICE", "always-malloc", FALSE);

	const pid_t pid = fork();
	if (pid < 0) {
		close(fd);
		throw std::runtime_error("cannot fork");
	}
	if (pid == 0) {
		/* Only async-signal-safe calls from here to exec. */
		prctl(PR_SET_PDEATHSIG, SIGKILL);
		// The duplicates do not inherit O_CLOEXEC, so they survive the exec while fd itself
		// closes.
		dup2(fd, STDOUT_FILENO);
		dup2(fd, STDERR_FILENO);
		execve(argv[0], const_cast<char **>(argv.data()), env);
		_exit(127);
	}
	close(fd);
	pid_ = pid;
	status_ = -1;
}

int daemon_process::reap(int options)
{
	int status = 0;
	pid_t r;
	do {
		r = waitpid(pid_, &status, options);
	} while (r < 0 && errno == EINTR);
	// With WNOHANG a child that still runs gives 0, which leaves pid_ untouched.
	if (r == pid_) {
		pid_ = -1;
		status_ = exit_code_of(status);
		return status_;
	}
	return -1;
}

bool daemon_process::running()
{
	if (pid_ <= 0)
		return false;
	reap(WNOHANG);
	return pid_ > 0;
}

int daemon_process::stop(int sig)
{
	if (pid_ <= 0)
		return status_;
	kill(pid_, sig);
	// Uses the default limit, so -1 comes back if the process outlasts sig by 20 seconds.
	return wait_exit();
}

int daemon_process::wait_exit(int timeout_ms)
{
	const gint64 end = g_get_monotonic_time() + gint64{timeout_ms} * 1000;
	while (running()) {
		if (g_get_monotonic_time() > end)
			return -1;
		g_usleep(5000);
	}
	return status_;
}

std::string daemon_process::output() const
{
	g_autofree char *text = nullptr;
	if (log_.empty() || !g_file_get_contents(log_.c_str(), &text, nullptr, nullptr))
		return "";
	return text;
}

} /* namespace lc_service_test */
