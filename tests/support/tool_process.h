/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <gio/gio.h>

#include <string>
#include <utility>
#include <vector>

/* tool_config() starts from sample_config, an inline variable: defined
 * here in every file that calls it, it is made before that file's own
 * tables of configurations, which are made before main(). */
#include "sample_config.h"
#include "temp_root.h"

namespace lc_test {

struct tool_result {
	int status; /* exit status, or -1 when the tool did not exit normally */
	std::string out;
	std::string err;
};

/* NAME and value of an environment variable set for the tool only. */
using tool_variable = std::pair<std::string, std::string>;

/* Runs lens-correction-tool with args, without a system bus, and waits. */
tool_result run_tool(const std::vector<std::string> &args,
		     const std::vector<tool_variable> &environment = {});
/* The same with stdout_fd (taken over, closed here) as its standard output;
 * out stays empty. */
tool_result run_tool_with_stdout(const std::vector<std::string> &args, int stdout_fd);

/*
 * A camera root for the tool: the test configuration (64x40 pixels in
 * mind, optical axis (32, 20), P(r) = 1 - 0.25 r^2, f = 16, 4 table
 * fraction bits) with whatever edits a test makes. The test process's own
 * library reads the same root.
 */
std::string tool_config();
std::string identity_config();

class tool_root : public temp_root {
public:
	explicit tool_root(const std::string &config = tool_config());
	/* "--root", path(), then args. */
	tool_result run(const std::string &command, std::vector<std::string> args = {},
			const std::vector<tool_variable> &environment = {}) const;
	tool_result run_with_stdout(const std::string &command, std::vector<std::string> args,
				    int stdout_fd) const;
};

/*
 * lens-correction-tool in the background, for a command that waits
 * (monitor): its standard output and error are pipes that the test reads.
 * A process still running at the end is killed.
 */
class tool_process {
public:
	explicit tool_process(const std::vector<std::string> &args);
	~tool_process();
	tool_process(const tool_process &) = delete;
	tool_process &operator=(const tool_process &) = delete;

	/* The next line of its standard error, without the newline; "" when
	 * it ends, or when none comes within timeout_ms. */
	std::string read_err_line(int timeout_ms = 20000);
	/* The same for its standard output. */
	std::string read_out_line(int timeout_ms = 20000);
	void send_signal(int sig);
	/* Waits for its end, at most timeout_ms (then kills it): the status
	 * (-1 when it did not exit by itself) and what is left of its
	 * standard output and error. */
	tool_result wait(int timeout_ms = 20000);

private:
	GSubprocess *process_ = nullptr;
	GInputStream *out_ = nullptr; /* owned by process_ */
	GInputStream *err_ = nullptr;
	std::string out_buffer_;
	std::string err_buffer_;
};

/* Lines of a text. */
std::vector<std::string> lines_of_text(const std::string &text);

} /* namespace lc_test */
