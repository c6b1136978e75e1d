/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * lens-correction-sandbox as a developer uses it: the example program, on
 * the public library alone, run against a camera root in a temporary
 * directory (its path with a space in it), as this user and, when this is
 * root, as nobody through a user namespace. Where no namespace can be made
 * the sandbox says why with 125, and the test skips with that reason.
 */
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "as_nobody.h"
#include "temp_root.h"

namespace {

constexpr int no_namespace = 125;

struct run_result {
	int status = -1; /* exit status, or 128 + signal */
	std::string out;
	std::string err;
};

std::vector<std::string> environment_with(const std::vector<std::string> &settings)
{
	g_auto(GStrv) env = g_get_environ();
	/* No system bus: the example's block-type query fails at once. */
	env = g_environ_setenv(env, "DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/lc-no-bus",
			       TRUE);
	for (const std::string &s : settings) {
		const size_t eq = s.find('=');
		env = g_environ_setenv(env, s.substr(0, eq).c_str(), s.substr(eq + 1).c_str(),
				       TRUE);
	}
	std::vector<std::string> out;
	for (char **e = env; *e; e++)
		out.emplace_back(*e);
	return out;
}

run_result run(const std::vector<std::string> &command, const std::vector<std::string> &env = {},
	       bool as_nobody = false)
{
	std::vector<char *> argv;
	for (const std::string &word : command)
		argv.push_back(const_cast<char *>(word.c_str()));
	argv.push_back(nullptr);
	const std::vector<std::string> environment = environment_with(env);
	std::vector<char *> envp;
	for (const std::string &e : environment)
		envp.push_back(const_cast<char *>(e.c_str()));
	envp.push_back(nullptr);

	run_result r;
	g_autofree char *out = nullptr;
	g_autofree char *err = nullptr;
	int wait_status = 0;
	g_autoptr(GError) error = nullptr;
	if (!g_spawn_sync(nullptr, argv.data(), envp.data(), G_SPAWN_SEARCH_PATH,
			  as_nobody ? lc_test::become_nobody : nullptr, nullptr, &out, &err,
			  &wait_status, &error)) {
		ADD_FAILURE() << error->message;
		return r;
	}
	r.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
	r.out = out ? out : "";
	r.err = err ? err : "";
	return r;
}

std::string read_file(const std::string &path)
{
	g_autofree char *text = nullptr;
	gsize length = 0;
	if (!g_file_get_contents(path.c_str(), &text, &length, nullptr))
		return "";
	return std::string(text, length);
}

void write_file(const std::string &path, const std::string &text, int mode = 0644)
{
	ASSERT_TRUE(g_file_set_contents(path.c_str(), text.data(), static_cast<gssize>(text.size()),
					nullptr))
		<< path;
	ASSERT_EQ(g_chmod(path.c_str(), mode), 0);
}

/* A directory of its own that every user may enter, removed with the object. */
struct open_dir {
	std::string path;
	open_dir()
	{
		g_autofree char *p = g_dir_make_tmp("lc-sandbox test XXXXXX", nullptr);
		path = p ? p : "";
		if (!path.empty())
			g_chmod(path.c_str(), 0755);
	}
	~open_dir()
	{
		if (!path.empty())
			lc_test::remove_tree(path);
	}
	open_dir(const open_dir &) = delete;
	open_dir &operator=(const open_dir &) = delete;
};

/* A copy of the example camera below dir/name, every file readable by all. */
std::string example_root(const std::string &dir, const std::string &name = "camera root")
{
	const std::string root = dir + "/" + name;
	const run_result copied = run({"cp", "-R", LC_SOURCE_DIR "/data/example", root});
	EXPECT_EQ(copied.status, 0) << copied.err;
	const run_result opened = run({"chmod", "-R", "a+rX", root});
	EXPECT_EQ(opened.status, 0) << opened.err;
	return root;
}

/* The emulator that starts the example in a cross build; empty otherwise. */
std::vector<std::string> emulator()
{
	g_auto(GStrv) words = g_strsplit(LC_EMULATOR, " ", -1);
	std::vector<std::string> out;
	for (char **w = words; *w; w++)
		if (**w)
			out.emplace_back(*w);
	return out;
}

std::vector<std::string> example_program()
{
	std::vector<std::string> command = emulator();
	command.emplace_back(LC_EXAMPLE_TABLE);
	return command;
}

std::vector<std::string> sandbox(std::vector<std::string> args,
				 const std::vector<std::string> &program = {})
{
	args.insert(args.begin(), LC_SANDBOX);
	args.insert(args.end(), program.begin(), program.end());
	return args;
}

constexpr char example_table[] = "grid 61 x 35, mode 0\n00000c70 00000700\n00000d70 000006a0\n";

#define SKIP_WITHOUT_NAMESPACE(r)                                                                  \
	do {                                                                                       \
		if ((r).status == no_namespace)                                                    \
			GTEST_SKIP() << (r).err;                                                   \
	} while (0)

TEST(Sandbox, ExampleProgramReadsTheRootAtTheCameraPaths)
{
	open_dir dir;
	const std::string root = example_root(dir.path);
	const run_result r = run(sandbox({root, "--"}, example_program()));
	SKIP_WITHOUT_NAMESPACE(r);
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.out.rfind(example_table, 0), 0u) << r.out;
}

/* Init takes a calibration file over and saves the configuration: into the
 * root itself, or with --copy into a copy that goes with the program. */
TEST(Sandbox, SavesReachTheRootUnlessCopied)
{
	for (const bool copy : {false, true}) {
		SCOPED_TRACE(copy ? "--copy" : "the root itself");
		open_dir dir;
		const std::string root = example_root(dir.path);
		const std::string config = root + "/etc/lens_correction/lens_correction.conf";
		std::string text = read_file(config);
		const std::string read = "SensorAnalysisRead=1";
		ASSERT_NE(text.find(read), std::string::npos);
		text.replace(text.find(read), read.size(), "SensorAnalysisRead=0");
		write_file(config, text);

		std::vector<std::string> args = {root};
		if (copy)
			args.insert(args.begin(), "--copy");
		const run_result r = run(sandbox(args, example_program()));
		SKIP_WITHOUT_NAMESPACE(r);
		ASSERT_EQ(r.status, 0) << r.err;
		EXPECT_EQ(r.out.rfind("grid 61 x 35, mode 0\n", 0), 0u) << r.out;
		const std::string after = read_file(config);
		if (copy)
			EXPECT_EQ(after, text);
		else
			EXPECT_NE(after.find(read), std::string::npos) << after;
	}
}

TEST(Sandbox, ExitStatusIsTheProgramsOrSaysWhatIsWrong)
{
	open_dir dir;
	const std::string root = example_root(dir.path);
	const struct {
		const char *name;
		std::vector<std::string> args;
		int status;
		const char *said; /* on stderr */
	} cases[] = {
		{"the program's status", {root, "--", "sh", "-c", "exit 7"}, 7, ""},
		{"no root", {}, 2, "no ROOT given"},
		{"root not a directory",
		 {root + "/nothing", "true"},
		 2,
		 "nothing: not a directory"},
		{"no program", {root, "--"}, 2, "no PROGRAM given"},
		{"unknown option", {"--bind", root, "true"}, 2, "unknown option '--bind'"},
		{"no such program",
		 {root, "lc-no-such-program"},
		 127,
		 "lc-no-such-program: command not found"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		const run_result r = run(sandbox(c.args));
		SKIP_WITHOUT_NAMESPACE(r);
		EXPECT_EQ(r.status, c.status) << r.err;
		EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
	}
}

/* A machine that allows neither: unshare(1) refuses, as it does there. */
TEST(Sandbox, WithoutANamespaceItSaysWhy)
{
	open_dir dir;
	const std::string root = example_root(dir.path);
	const std::string bin = dir.path + "/bin";
	ASSERT_EQ(g_mkdir(bin.c_str(), 0755), 0);
	write_file(
		bin + "/unshare",
		"#!/bin/sh\necho 'unshare: unshare failed: Operation not permitted' >&2\nexit 1\n",
		0755);
	const char *path = g_getenv("PATH");
	const run_result r = run(sandbox({root, "--"}, example_program()),
				 {"PATH=" + bin + ":" + (path ? path : "/usr/bin:/bin")});
	EXPECT_EQ(r.status, no_namespace);
	EXPECT_NE(r.err.find("lens-correction-sandbox: no private mount namespace can be made "
			     "here: neither root"),
		  std::string::npos)
		<< r.err;
	EXPECT_EQ(r.out, "");
}

/* The sandbox, the example program and the library it loads staged where
 * nobody reaches them, whatever the modes above the build tree. */
TEST(Sandbox, AsAUserWhoIsNotRoot)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "runs as this user, not root, in the other tests";
	open_dir dir;
	const std::string root = example_root(dir.path);
	for (const std::string &file : {std::string(LC_SANDBOX), std::string(LC_EXAMPLE_TABLE),
					std::string(LC_LIBRARY_FILE)}) {
		g_autofree char *base = g_path_get_basename(file.c_str());
		const std::string to =
			dir.path + "/" + (file == LC_LIBRARY_FILE ? LC_LIBRARY_SONAME : base);
		write_file(to, read_file(file), 0755);
	}
	g_autofree char *sandbox_name = g_path_get_basename(LC_SANDBOX);
	g_autofree char *program_name = g_path_get_basename(LC_EXAMPLE_TABLE);
	std::vector<std::string> command = {dir.path + "/" + sandbox_name, root, "--"};
	for (const std::string &word : emulator())
		command.push_back(word);
	command.push_back(dir.path + "/" + program_name);

	const run_result r = run(command, {"LD_LIBRARY_PATH=" + dir.path, "TMPDIR=/tmp"}, true);
	SKIP_WITHOUT_NAMESPACE(r);
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.out.rfind(example_table, 0), 0u) << r.out;
}

} /* namespace */
