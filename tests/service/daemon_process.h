/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace lc_service_test {

/*
 * lens-correctiond as a real process, started by the test with the given
 * options; its stdout and stderr go to a file that output() reads. The
 * process ends with the test at the latest.
 */
class daemon_process {
public:
	daemon_process() = default;
	~daemon_process();
	daemon_process(const daemon_process &) = delete;
	daemon_process &operator=(const daemon_process &) = delete;

	void start(const std::vector<std::string> &args);
	bool running();
	pid_t pid() const { return pid_; }

	/* Sends sig and waits for the end: the exit status, or 128 + the
	 * signal that ended it. */
	int stop(int sig);
	/* Waits for the end without sending anything; -1 when it still runs
	 * after timeout_ms. */
	int wait_exit(int timeout_ms = 20000);
	std::string output() const;

private:
	int reap(int options);

	std::string dir_;
	std::string log_;
	pid_t pid_ = -1;
	int status_ = -1;
};

/* The exit status of a wait status as daemon_process reports it. */
int exit_code_of(int wait_status);

} /* namespace lc_service_test */
