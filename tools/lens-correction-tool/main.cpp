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

#include "cli/args.h"
#include "cli/tool_error.h"
#include "commands/commands.h"
#include "common/text_output.h"

namespace lct {
namespace {

// The return value of run becomes the exit status of the tool. Errors do not come back through it
// but as exceptions, which main() catches.
struct command {
	const char *name;
	int (*run)(const std::vector<std::string> &args);
	const char *summary;
};

// Both usage() and the dispatch loop in main() walk this table, so an entry added here is listed
// and callable at once. The last two exist only in builds with LC_TOOL_CALIBRATION.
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

/*
 * The options the commands share may also stand before the command:
 * "lens-correction-tool -v fov ...", "--address ADDR get --service". Each
 * is handed to the command as if given after its name, so that its meaning
 * and its checks are the command's own (monitor says that -v is not one of
 * its options, either way).
 */
constexpr option_spec leading_options[] = {
	{"root", 0, true},
	{"address", 0, true},
	{"verbose", 'v', false},
};

const option_spec *leading_option(const std::string &a, bool &inline_value)
{
	for (const option_spec &o : leading_options) {
		const std::string name = std::string("--") + o.long_name;
		inline_value = o.takes_value && a.rfind(name + "=", 0) == 0;
		if (a == name || inline_value ||
		    (o.short_name && a == std::string("-") + o.short_name))
			return &o;
	}
	return nullptr;
}

/* Moves the leading shared options off the front of args. */
std::vector<std::string> take_leading_options(std::vector<std::string> &args)
{
	std::vector<std::string> taken;
	bool inline_value = false;
	while (!args.empty()) {
		const option_spec *o = leading_option(args.front(), inline_value);
		if (!o)
			break;
		const size_t words = o->takes_value && !inline_value ? 2 : 1;
		if (args.size() < words)
			usage_error(args.front() + " needs a value");
		for (size_t i = 0; i < words; i++) {
			taken.push_back(std::move(args.front()));
			args.erase(args.begin());
		}
	}
	return taken;
}

void usage(FILE *out)
{
	fprintf(out, "Usage: lens-correction-tool COMMAND [--root DIR] [OPTIONS] [ARGUMENTS]\n"
		     "Commands:\n");
	for (const command &c : commands)
		fprintf(out, "  %-14s %s\n", c.name, c.summary);
	fprintf(out, "'lens-correction-tool --help COMMAND' tells more; --version prints the\n"
		     "version. --root DIR reads the camera's directories below DIR instead of\n"
		     "/. Only 'set', 'calibrate' and 'import-opencv' write them; the other\n"
		     "commands read a private copy and leave them as they are. --root DIR,\n"
		     "--address ADDR and -v (--verbose) may also stand before COMMAND.\n"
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

	std::vector<std::string> leading;
	try {
		leading = take_leading_options(args);
	} catch (const tool_error &e) {
		fprintf(stderr, "lens-correction-tool: %s\n", printable(e.message).c_str());
		return e.status;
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
	if (args.front().size() > 1 && args.front()[0] == '-') {
		fprintf(stderr,
			"lens-correction-tool: %s goes after the command; before it only --root "
			"DIR, --address ADDR and -v\n",
			printable(args.front()).c_str());
		return exit_usage_status;
	}
	fprintf(stderr, "lens-correction-tool: unknown command '%s'\n", args.front().c_str());
	usage(stderr);
	return exit_usage_status;
}
