/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "tool_process.h"

#include <gio/gio.h>
#include <glib.h>
#include <stdlib.h>

#include <sstream>
#include <stdexcept>

#include "config_text.h"
#include "sample_config.h"

namespace lc_test {

namespace {

/* No system bus: the camera block query fails at once, in the tool and in
 * the test's own library alike. */
struct no_system_bus {
	// Runs during static initialization, so the variable is already in this process's environment
	// when a launcher copies that environment for the tool.
	no_system_bus() { g_setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/bus", TRUE); }
} const no_bus;

} /* namespace */

namespace {

tool_result run_tool_on(const std::vector<std::string> &args, int stdout_fd,
			const std::vector<tool_variable> &environment = {})
{
	// The pointers borrow from args, which must stay alive and unchanged until the spawn; the
	// closing nullptr marks the end for spawnv.
	std::vector<const char *> argv;
	argv.push_back(LC_TOOL_PATH);
	for (const std::string &a : args)
		argv.push_back(a.c_str());
	argv.push_back(nullptr);

	/* Binary output: the streams are taken whole, NUL bytes and all. */
	g_autoptr(GError) error = nullptr;
	// Standard output is piped only when no descriptor is given, since a launcher takes one or the
	// other. 0 counts as a descriptor; only a negative value asks for the pipe.
	g_autoptr(GSubprocessLauncher) launcher =
		g_subprocess_launcher_new(static_cast<GSubprocessFlags>(
			G_SUBPROCESS_FLAGS_STDERR_PIPE |
			(stdout_fd < 0 ? G_SUBPROCESS_FLAGS_STDOUT_PIPE : 0)));
	if (stdout_fd >= 0)
		g_subprocess_launcher_take_stdout_fd(launcher, stdout_fd);
	// TRUE replaces an inherited value, so a test can override even the bus address set above; of
	// duplicate names the last wins.
	for (const tool_variable &v : environment)
		g_subprocess_launcher_setenv(launcher, v.first.c_str(), v.second.c_str(), TRUE);
	g_autoptr(GSubprocess) process =
		g_subprocess_launcher_spawnv(launcher, argv.data(), &error);
	g_autoptr(GBytes) out = nullptr;
	g_autoptr(GBytes) err = nullptr;
	// Communicate drains both pipes together, so a tool that fills one cannot block while the
	// other is read. A nonzero exit is no error here: it is returned in status.
	if (!process || !g_subprocess_communicate(process, nullptr, nullptr, &out, &err, &error))
		throw std::runtime_error(std::string("cannot run the tool: ") + error->message);
	const int status =
		g_subprocess_get_if_exited(process) ? g_subprocess_get_exit_status(process) : -1;
	auto text = [](GBytes *b) {
		gsize size = 0;
		// A stream that was not piped arrives as null and becomes an empty string, as size is
		// still 0.
		const char *data = b ? static_cast<const char *>(g_bytes_get_data(b, &size)) : "";
		return std::string(data, size);
	};
	return {status, text(out), text(err)};
}

} /* namespace */

tool_result run_tool(const std::vector<std::string> &args,
		     const std::vector<tool_variable> &environment)
{
	return run_tool_on(args, -1, environment);
}

tool_result run_tool_with_stdout(const std::vector<std::string> &args, int stdout_fd)
{
	return run_tool_on(args, stdout_fd);
}

std::string tool_config()
{
	std::string c = sample_config;
	c = config_set(c, "Coefficients", "c3", "-0.25");
	c = config_set(c, "Coefficients", "c4", "0.0");
	c = config_set(c, "Control", "Mode", "0");
	c = config_set(c, "OpticalAxis", "x", "32");
	c = config_set(c, "OpticalAxis", "y", "20");
	return c;
}

std::string identity_config()
{
	// c4 is already 0 in tool_config(), so clearing c3 leaves P(r) = 1 at every radius.
	std::string c = tool_config();
	c = config_set(c, "Coefficients", "c3", "0.0");
	return c;
}

tool_root::tool_root(const std::string &config)
{
	write(config_file, config);
}

tool_result tool_root::run(const std::string &command, std::vector<std::string> args,
			   const std::vector<tool_variable> &environment) const
{
	// args is a copy, so the caller's vector is untouched. Command "table" with {"--format",
	// "csv"} becomes table --root PATH --format csv.
	args.insert(args.begin(), {command, "--root", path()});
	return run_tool(args, environment);
}

tool_result tool_root::run_with_stdout(const std::string &command, std::vector<std::string> args,
				       int stdout_fd) const
{
	args.insert(args.begin(), {command, "--root", path()});
	return run_tool_with_stdout(args, stdout_fd);
}

std::vector<std::string> lines_of_text(const std::string &text)
{
	std::vector<std::string> lines;
	std::istringstream in(text);
	// A final newline adds no empty line, but inner ones are kept: "a\n\nb\n" gives "a", "", "b",
	// and empty text gives no lines.
	for (std::string line; std::getline(in, line);)
		lines.push_back(line);
	return lines;
}

} /* namespace lc_test */
