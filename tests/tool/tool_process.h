/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <string>
#include <utility>
#include <vector>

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

/* Lines of a text. */
std::vector<std::string> lines_of_text(const std::string &text);

} /* namespace lc_test */
