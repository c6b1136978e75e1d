/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "tool_process.h"

#include <gio/gio.h>
#include <glib.h>
#include <signal.h>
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
	// Runs before main(), as a static object's constructor, and replaces an inherited value; tools
	// started later inherit the setting.
	no_system_bus() { g_setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/bus", TRUE); }
} const no_bus;

} /* namespace */

namespace {

// A negative stdout_fd means that standard output is captured through a pipe; otherwise the
// descriptor is handed to the child. Throws when the tool cannot be started or its output cannot
// be collected.
tool_result run_tool_on(const std::vector<std::string> &args, int stdout_fd,
			const std::vector<tool_variable> &environment = {})
{
	// Borrows the characters of the strings in args, which must outlive the spawn; the closing
	// null ends the list for GLib.
	std::vector<const char *> argv;
	argv.push_back(LC_TOOL_PATH);
	for (const std::string &a : args)
		argv.push_back(a.c_str());
	argv.push_back(nullptr);

	/* Binary output: the streams are taken whole, NUL bytes and all. */
	g_autoptr(GError) error = nullptr;
	g_autoptr(GSubprocessLauncher) launcher =
		g_subprocess_launcher_new(static_cast<GSubprocessFlags>(
			G_SUBPROCESS_FLAGS_STDERR_PIPE |
			(stdout_fd < 0 ? G_SUBPROCESS_FLAGS_STDOUT_PIPE : 0)));
	// The launcher owns the descriptor from here and closes it, so the caller must not close it
	// again.
	if (stdout_fd >= 0)
		g_subprocess_launcher_take_stdout_fd(launcher, stdout_fd);
	for (const tool_variable &v : environment)
		g_subprocess_launcher_setenv(launcher, v.first.c_str(), v.second.c_str(), TRUE);
	g_autoptr(GSubprocess) process =
		g_subprocess_launcher_spawnv(launcher, argv.data(), &error);
	g_autoptr(GBytes) out = nullptr;
	g_autoptr(GBytes) err = nullptr;
	// Reads both pipes to their end and waits for the child, so the exit status below is already
	// known.
	if (!process || !g_subprocess_communicate(process, nullptr, nullptr, &out, &err, &error))
		throw std::runtime_error(std::string("cannot run the tool: ") + error->message);
	// The exit status may only be asked for after a normal exit; death by a signal becomes -1.
	const int status =
		g_subprocess_get_if_exited(process) ? g_subprocess_get_exit_status(process) : -1;
	auto text = [](GBytes *b) {
		gsize size = 0;
		// Without a stdout pipe there are no bytes: size stays 0 and the text is empty.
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
	// Takes c4 from 0.125 to 0, which leaves c1 = 1 and c3 = -0.25 as the only nonzero
	// coefficients.
	c = config_set(c, "Coefficients", "c4", "0.0");
	c = config_set(c, "Control", "Mode", "0");
	c = config_set(c, "OpticalAxis", "x", "32");
	c = config_set(c, "OpticalAxis", "y", "20");
	return c;
}

std::string identity_config()
{
	std::string c = tool_config();
	// With c3 gone too, only c1 = 1 remains, so P(r) is 1 at every radius.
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
	// The command must come first: run("x", {"a"}) passes x --root <path> a.
	args.insert(args.begin(), {command, "--root", path()});
	return run_tool(args, environment);
}

namespace {

/* Reads what a pipe of the tool has within timeout_ms into out; false at
 * its end. The pipes of a GSubprocess can be polled. */
bool read_some(GInputStream *stream, std::string &out, int timeout_ms)
{
	auto *pipe = G_POLLABLE_INPUT_STREAM(stream);
	const gint64 end = g_get_monotonic_time() + gint64{timeout_ms} * 1000;
	while (!g_pollable_input_stream_is_readable(pipe)) {
		// A timeout also returns true: the result says that the stream is still open, not that
		// data arrived.
		if (g_get_monotonic_time() >= end)
			return true;
		g_usleep(1000);
	}
	char buffer[4096];
	const gssize n = g_pollable_input_stream_read_nonblocking(pipe, buffer, sizeof buffer,
								  nullptr, nullptr);
	// The end of the stream (0) and a read error (-1) both count as closed.
	if (n <= 0)
		return false;
	out.append(buffer, static_cast<size_t>(n));
	return true;
}

} /* namespace */

tool_process::tool_process(const std::vector<std::string> &args)
{
	std::vector<const char *> argv;
	argv.push_back(LC_TOOL_PATH);
	for (const std::string &a : args)
		argv.push_back(a.c_str());
	argv.push_back(nullptr);
	g_autoptr(GError) error = nullptr;
	process_ = g_subprocess_newv(argv.data(),
				     static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE |
								   G_SUBPROCESS_FLAGS_STDERR_PIPE),
				     &error);
	if (!process_)
		throw std::runtime_error(std::string("cannot run the tool: ") + error->message);
	// Both streams are borrowed from process_ and must not be unreferenced here.
	out_ = g_subprocess_get_stdout_pipe(process_);
	err_ = g_subprocess_get_stderr_pipe(process_);
}

tool_process::~tool_process()
{
	// GLib gives no identifier once the process has ended, so only the reference is left to drop.
	if (!g_subprocess_get_identifier(process_)) {
		g_object_unref(process_);
		return;
	}
	g_subprocess_force_exit(process_);
	g_subprocess_wait(process_, nullptr, nullptr);
	g_object_unref(process_);
}

namespace {

std::string read_line(GInputStream *stream, std::string &buffer, int timeout_ms)
{
	// One deadline covers the whole line, however many reads it takes.
	const gint64 end = g_get_monotonic_time() + gint64{timeout_ms} * 1000;
	for (;;) {
		// Looks in the buffer before the pipe, since one read can bring several lines: "a\nb"
		// gives "a" and keeps "b" for the next call.
		const size_t newline = buffer.find('\n');
		if (newline != std::string::npos) {
			std::string line = buffer.substr(0, newline);
			buffer.erase(0, newline + 1);
			return line;
		}
		const gint64 left = (end - g_get_monotonic_time()) / 1000;
		// An unfinished last line stays in the buffer, where wait() still returns it.
		if (left <= 0 || !read_some(stream, buffer, static_cast<int>(left)))
			return "";
	}
}

} /* namespace */

std::string tool_process::read_err_line(int timeout_ms)
{
	return read_line(err_, err_buffer_, timeout_ms);
}

std::string tool_process::read_out_line(int timeout_ms)
{
	return read_line(out_, out_buffer_, timeout_ms);
}

void tool_process::send_signal(int sig)
{
	g_subprocess_send_signal(process_, sig);
}

tool_result tool_process::wait(int timeout_ms)
{
	tool_result r{-1, "", ""};
	const gint64 end = g_get_monotonic_time() + gint64{timeout_ms} * 1000;
	/* Both pipes are drained while it runs, so that it never blocks on a
	 * full one; they end when it does. */
	bool out_open = true;
	bool err_open = true;
	while ((out_open || err_open) && g_get_monotonic_time() < end) {
		// Short turns of 10 ms keep a silent stream from holding up the other one.
		if (out_open)
			out_open = read_some(out_, out_buffer_, 10);
		if (err_open)
			err_open = read_some(err_, err_buffer_, 10);
	}
	if (out_open || err_open)
		g_subprocess_force_exit(process_);
	g_subprocess_wait(process_, nullptr, nullptr);
	// After a timeout the status stays -1, whatever the killed process reports.
	if (!out_open && !err_open && g_subprocess_get_if_exited(process_))
		r.status = g_subprocess_get_exit_status(process_);
	// Holds only what the line readers have not already taken.
	r.out = out_buffer_;
	r.err = err_buffer_;
	out_buffer_.clear();
	err_buffer_.clear();
	return r;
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
	// A final newline adds no empty line: "a\n\nb\n" gives "a", "" and "b", and an empty text
	// gives none.
	for (std::string line; std::getline(in, line);)
		lines.push_back(line);
	return lines;
}

} /* namespace lc_test */
