/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * lens-correction-tool: the lens correction of the camera from the command
 * line, for camera-firmware and calibration engineers.
 */
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <syslog.h>

#include <string>
#include <utility>
#include <vector>

#include "cli/tool_error.h"
#include "commands/commands.h"
#include "common/text_output.h"

namespace lct {
namespace {

struct command {
	const char *name;
	int (*run)(const std::vector<std::string> &args);
	const char *summary;
};

constexpr command commands[] = {
	{"table", run_table, "the hardware transformation table (bin, hex, csv or json)"},
	{"point", run_point, "where the correction puts one pixel"},
	{"fov", run_fov, "the field of view left after the correction"},
	{"crop-factor", run_crop_factor, "the mode-2 scale factor of four coefficients"},
	{"get", run_get, "every setting of the configuration"},
	{"set", run_set, "change a setting and save the configuration"},
	{"monitor", run_monitor, "print each update of the running lens-correctiond"},
	{"check", run_check, "list the problems of a configuration file"},
	{"preview", run_preview, "a picture of the correction (PNG)"},
#ifdef LC_TOOL_CALIBRATION
	{"calibrate", run_calibrate, "fit the lens model to photos of a chessboard"},
	{"import-opencv", run_import_opencv, "fit the lens model to an OpenCV calibration"},
#endif
};

void usage(FILE *out)
{
	fprintf(out, "Usage: lens-correction-tool COMMAND [--root DIR] [OPTIONS] [ARGUMENTS]\n"
		     "Commands:\n");
	for (const command &c : commands)
		fprintf(out, "  %-14s %s\n", c.name, c.summary);
	fprintf(out, "'lens-correction-tool --help COMMAND' tells more; --version prints the\n"
		     "version. --root DIR reads the camera's directories below DIR instead of\n"
		     "/. Only 'set', 'calibrate' and 'import-opencv' write them; the other\n"
		     "commands read a private copy and leave them as they are.\n"
		     "With --service, get and set go through the running lens-correctiond,\n"
		     "and set on the files refuses while it runs. The rules are the\n"
		     "service's: coefficients c1 to cN (from 1), the later of two values,\n"
		     "alignment 0 to 1 (others refused), image sides 1 to 32767 pixels.\n"
		     "Exit status: 0 done, 1 failed, 2 wrong command line.\n");
}

} /* namespace */
} /* namespace lct */

int main(int argc, char **argv)
{
	using namespace lct;

	openlog("lens-correction-tool", 0, LOG_USER);
	/* A closed pipe is a write error (EPIPE) that the commands end on
	 * quietly, not a signal that kills the tool. */
	signal(SIGPIPE, SIG_IGN);
	std::vector<std::string> args(argv + 1, argv + argc);

	/* --root may also stand before the command. */
	std::vector<std::string> leading;
	while (!args.empty() && args.front() == "--root" && args.size() >= 2) {
		leading.insert(leading.end(), args.begin(), args.begin() + 2);
		args.erase(args.begin(), args.begin() + 2);
	}
	if (args.empty()) {
		usage(stderr);
		return exit_usage_status;
	}
	if (args.front() == "--version") {
		fputs("lens-correction-tool " LC_VERSION "\n", stdout);
		return 0;
	}
	/* --help alone, or --help COMMAND as COMMAND --help. */
	if (args.front() == "--help" || args.front() == "-h") {
		if (args.size() == 1) {
			usage(stdout);
			return 0;
		}
		std::swap(args[0], args[1]);
	}

	for (const command &c : commands) {
		if (args.front() != c.name)
			continue;
		std::vector<std::string> rest(leading);
		rest.insert(rest.end(), args.begin() + 1, args.end());
		try {
			return c.run(rest);
		} catch (const tool_error &e) {
			if (!e.message.empty())
				fprintf(stderr, "lens-correction-tool: %s\n",
					printable(e.message).c_str());
			return e.status;
		} catch (const std::exception &e) {
			fprintf(stderr, "lens-correction-tool: %s\n", printable(e.what()).c_str());
			return exit_failure_status;
		}
	}
	fprintf(stderr, "lens-correction-tool: unknown command '%s'\n", args.front().c_str());
	usage(stderr);
	return exit_usage_status;
}
