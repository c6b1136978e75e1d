/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* Where the tool writes: -o - , devices and FIFOs in place, symbolic links
 * followed, regular files replaced with their mode and owner; closed pipes,
 * terminals and text from the files. */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "config_text.h"
#include "text_match.h"
#include "tool_process.h"

using namespace lc_test;

namespace {

const std::vector<std::string> hex_table = {"--width", "64", "--height", "40", "--format", "hex"};

std::string content_of(const std::string &path)
{
	g_autofree char *content = nullptr;
	gsize length = 0;
	if (!g_file_get_contents(path.c_str(), &content, &length, nullptr))
		return "(unreadable)";
	return std::string(content, length);
}

struct read_command {
	const char *command;
	std::vector<std::string> args;
};

class ToolOutput : public ::testing::Test {
protected:
	tool_root root;
	std::string table = root.run("table", hex_table).out;
	std::string dir = root.path() + "/out";
	void SetUp() override
	{
		ASSERT_FALSE(table.empty());
		ASSERT_EQ(g_mkdir(dir.c_str(), 0755), 0);
	}
};

TEST_F(ToolOutput, DashIsTheStandardOutput)
{
	const tool_result r = root.run("table", with(hex_table, {"-o", "-"}));
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.out, table);
	EXPECT_FALSE(g_file_test((root.path() + "/-").c_str(), G_FILE_TEST_EXISTS));
}

/*
 * A FIFO is written in place: the reader gets the table, the FIFO stays.
 * The read end is open before the tool starts, and the small table fits in
 * the FIFO's buffer, so nothing waits for anything.
 */
TEST_F(ToolOutput, FifoIsWrittenInPlace)
{
	const std::string fifo = dir + "/fifo";
	ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
	const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
	ASSERT_GE(fd, 0);
	const tool_result r = root.run("table", with(hex_table, {"-o", fifo}));
	EXPECT_EQ(r.status, 0) << r.err;
	std::string got;
	char buf[4096];
	for (ssize_t n; (n = read(fd, buf, sizeof(buf))) > 0;)
		got.append(buf, static_cast<size_t>(n));
	close(fd);
	EXPECT_EQ(got, table);
	struct stat st;
	ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
	EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

/*
 * The memory devices null (1, 3) and full (1, 7) as nodes of the test's
 * own, so that a tool that replaced them would not break the machine's.
 */
bool make_memory_device(const std::string &path, unsigned minor)
{
	if (mknod(path.c_str(), S_IFCHR | 0666, makedev(1, minor)) != 0)
		return false;
	const int fd = open(path.c_str(), O_WRONLY);
	if (fd < 0)
		return false; /* a file system mounted nodev */
	close(fd);
	return true;
}

TEST_F(ToolOutput, DevicesAreWrittenInPlace)
{
	const std::string null_device = dir + "/null";
	const std::string full_device = dir + "/full";
	if (!make_memory_device(null_device, 3) || !make_memory_device(full_device, 7))
		GTEST_SKIP() << "device nodes cannot be made here (not root, or nodev)";

	const tool_result r = root.run("table", with(hex_table, {"-o", null_device}));
	EXPECT_EQ(r.status, 0) << r.err;

	/* A write error is one line and status 1. */
	for (const char *command : {"table", "preview"}) {
		SCOPED_TRACE(command);
		const tool_result full =
			root.run(command, {"--width", "64", "--height", "40", "-o", full_device});
		EXPECT_EQ(full.status, 1);
		EXPECT_EQ(lines_of_text(full.err).size(), 1u) << full.err;
		EXPECT_TRUE(contains(full.err, "lens-correction-tool: cannot write " + full_device +
						       ": No space left on device"))
			<< full.err;
	}
	for (const std::string &device : {null_device, full_device}) {
		struct stat st;
		ASSERT_EQ(lstat(device.c_str(), &st), 0);
		EXPECT_TRUE(S_ISCHR(st.st_mode)) << device;
	}
}

/* Relative and absolute links, a chain of two: the final target is
 * replaced, every link stays a link. */
TEST_F(ToolOutput, SymlinkTargetIsReplaced)
{
	ASSERT_EQ(g_mkdir((dir + "/sub").c_str(), 0755), 0);
	const std::string target = dir + "/sub/table.txt";
	ASSERT_TRUE(g_file_set_contents(target.c_str(), "old", -1, nullptr));
	ASSERT_EQ(symlink("sub/table.txt", (dir + "/relative").c_str()), 0);
	ASSERT_EQ(symlink((dir + "/relative").c_str(), (dir + "/chain").c_str()), 0);

	for (const char *link : {"relative", "chain"}) {
		SCOPED_TRACE(link);
		ASSERT_TRUE(g_file_set_contents(target.c_str(), "old", -1, nullptr));
		const tool_result r = root.run("table", with(hex_table, {"-o", dir + "/" + link}));
		EXPECT_EQ(r.status, 0) << r.err;
		EXPECT_EQ(content_of(target), table);
		EXPECT_TRUE(g_file_test((dir + "/" + link).c_str(), G_FILE_TEST_IS_SYMLINK));
	}
	g_autoptr(GDir) d = g_dir_open((dir + "/sub").c_str(), 0, nullptr);
	int names = 0;
	while (g_dir_read_name(d))
		names++;
	EXPECT_EQ(names, 1) << "a temporary file is left";
}

TEST_F(ToolOutput, SymlinkIntoAMissingDirectoryIsRefused)
{
	const std::string link = dir + "/dangling";
	ASSERT_EQ(symlink("no/such/dir/table.txt", link.c_str()), 0);
	const tool_result r = root.run("table", with(hex_table, {"-o", link}));
	EXPECT_EQ(r.status, 1);
	EXPECT_TRUE(contains(r.err, "cannot write " + dir +
					    "/no/such/dir/table.txt (the target of the link " +
					    link + "): No such file or directory"))
		<< r.err;
	EXPECT_TRUE(g_file_test(link.c_str(), G_FILE_TEST_IS_SYMLINK));
}

TEST_F(ToolOutput, RegularFileKeepsItsModeAndOwner)
{
	const std::string file = dir + "/table.txt";
	ASSERT_TRUE(g_file_set_contents(file.c_str(), "old", -1, nullptr));
	ASSERT_EQ(chmod(file.c_str(), 0604), 0);
	/* Another owner only where the test may give one. */
	const bool root_user = geteuid() == 0;
	if (root_user) {
		ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
	}

	const tool_result r = root.run("table", with(hex_table, {"-o", file}));
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(content_of(file), table);
	struct stat st;
	ASSERT_EQ(stat(file.c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0604u);
	if (root_user) {
		EXPECT_EQ(st.st_uid, 65534u);
		EXPECT_EQ(st.st_gid, 65534u);
	}
}

/* `| head`: the reader has gone before anything is written. */
TEST_F(ToolOutput, ClosedPipeEndsQuietlyWithStatus0)
{
	const read_command commands[] = {
		{"table", hex_table},
		{"get", {}},
		{"preview", {"--width", "64", "--height", "40", "-o", "-"}},
	};
	for (const read_command &c : commands) {
		SCOPED_TRACE(c.command);
		int fds[2];
		ASSERT_EQ(pipe(fds), 0);
		close(fds[0]);
		const tool_result r = root.run_with_stdout(c.command, c.args, fds[1]);
		EXPECT_EQ(r.status, 0) << r.err;
		EXPECT_FALSE(contains(r.err, "cannot write")) << r.err;
	}
}

/* A terminal, as the tool's standard output. */
struct terminal {
	int master = -1;
	int slave = -1;
	terminal()
	{
		master = posix_openpt(O_RDWR | O_NOCTTY);
		if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
			return;
		slave = open(ptsname(master), O_RDWR | O_NOCTTY);
	}
	~terminal()
	{
		if (master >= 0)
			close(master);
	}
};

TEST_F(ToolOutput, BinRefusesATerminalUnlessDashSaysSo)
{
	terminal t;
	if (t.slave < 0)
		GTEST_SKIP() << "no pseudo-terminal on this machine";
	const std::vector<std::string> bin = {"--width", "64", "--height", "40"};
	const tool_result refused = root.run_with_stdout("table", bin, t.slave);
	EXPECT_EQ(refused.status, 2);
	EXPECT_TRUE(contains(refused.err, "the bin format is not for a terminal")) << refused.err;

	terminal t2;
	const tool_result dash = root.run_with_stdout("table", with(bin, {"-o", "-"}), t2.slave);
	EXPECT_EQ(dash.status, 0) << dash.err;
}

/* Text from the file cannot drive the terminal: ESC, BEL and C1 controls
 * are shown as \xNN, in check's report and in the tool's messages. */
TEST(ToolText, ControlCharactersAreEscaped)
{
	tool_root root(tool_config() + "\x1b]0;owned\x07\xc2\x9b"
				       "31m\n");
	for (const char *command : {"check", "get"}) {
		SCOPED_TRACE(command);
		const tool_result r = root.run(command);
		EXPECT_EQ(r.status, 1) << r.out << r.err;
		const std::string all = r.out + r.err;
		EXPECT_TRUE(contains(all, "\\x1b]0;owned\\x07\\xc2\\x9b31m")) << all;
		EXPECT_FALSE(contains(all, "\x1b")) << all;
		EXPECT_FALSE(contains(all, "\x07")) << all;
		EXPECT_FALSE(contains(all, "\xc2\x9b")) << all;
	}
	const tool_result j = root.run("check", {"--json"});
	EXPECT_TRUE(contains(j.out, "\\u001b]0;owned\\u0007\\u009b31m")) << j.out;

	/* A value that is not UTF-8 keeps the JSON valid, and its bytes are
	 * shown in the text. */
	tool_root latin(config_set(tool_config(), "Coefficients", "c2", "caf\xe9"));
	const tool_result bad = latin.run("check", {"--json"});
	EXPECT_TRUE(g_utf8_validate(bad.out.data(), static_cast<gssize>(bad.out.size()), nullptr))
		<< bad.out;
	EXPECT_TRUE(contains(bad.out, "\"value\":\"caf\\ufffd\"")) << bad.out;
}

} /* namespace */
