/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * Every command that a page of doc/ shows is run, so that none goes stale.
 *
 * A page marks what a reader runs with fenced blocks:
 *   ```sh run      run here, with bash -euo pipefail, in a new temporary
 *                  directory that holds a copy of data/, the source tree's
 *                  other top-level entries as links, and `build` as a link
 *                  to this build tree; the built programs come first on
 *                  PATH, as if installed, and LC_SOURCE_DIR names the source
 *   ```text output directly after a `sh run` block: exactly what that block
 *                  prints on standard output
 *   ```sh ci       too heavy for a test (installs, whole builds): each of
 *                  its commands is part of a line of .ci/run, which CI runs
 * A block of any other kind is not a command ("text" for output shown
 * without being checked, for instance). The README's `sh run` blocks are
 * run too; of its plain set-up commands, CI runs the test command (as
 * .ci/run's readme_tests), and the first is tried on a fresh machine by
 * hand before a release.
 *
 *
 * The manual pages (scdoc) show their examples as transcripts: in a fenced
 * block, each line "$ COMMAND" is run as above, one shell for the block,
 * and the lines after it, up to the next command, are what it prints on
 * standard output and standard error together.
 *
 * Benchmarks run for a moment each (BENCHMARK_MIN_TIME): the pages show how
 * to measure, and the test keeps those commands working, not the figures.
 * A block that needs a part this build leaves out (the benchmarks, the
 * calibration) is skipped and says so.
 */
#include <gtest/gtest.h>

#include <glib.h>
#include <glib/gstdio.h>

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "temp_root.h"
#ifdef LC_DOC_TOOL
#include "common/image.h"
#endif

namespace {

/* What is wrong with the pages' fences, found while the blocks are listed
 * (before any test runs) and reported by a test of its own. */
std::vector<std::string> &page_problems()
{
	static std::vector<std::string> problems;
	return problems;
}

/* A temporary directory for one block, removed with what it holds. */
struct work_dir {
	std::string path;
	work_dir()
	{
		g_autofree char *p = g_dir_make_tmp("lc-doc-XXXXXX", nullptr);
		path = p ? p : "";
	}
	~work_dir()
	{
		if (!path.empty())
			lc_test::remove_tree(path);
	}
	work_dir(const work_dir &) = delete;
	work_dir &operator=(const work_dir &) = delete;
};

struct block {
	std::string page; /* file name in doc/ */
	int line = 0;	  /* of the opening fence */
	std::string info; /* after the fence: "sh run", "text output", ... */
	std::string text;
	std::string output; /* for "sh run": the following "text output" block */
	bool has_output = false;
};

std::string read_text(const std::string &path)
{
	g_autofree char *text = nullptr;
	g_autoptr(GError) error = nullptr;
	if (!g_file_get_contents(path.c_str(), &text, nullptr, &error)) {
		page_problems().push_back(path + ": " + error->message);
		return "";
	}
	return text;
}

std::vector<std::string> lines_of(const std::string &text)
{
	std::vector<std::string> lines;
	size_t start = 0;
	while (start < text.size()) {
		size_t end = text.find('\n', start);
		if (end == std::string::npos)
			end = text.size();
		lines.push_back(text.substr(start, end - start));
		start = end + 1;
	}
	return lines;
}

std::string trimmed(const std::string &s)
{
	const size_t first = s.find_first_not_of(" \t");
	if (first == std::string::npos)
		return "";
	const size_t last = s.find_last_not_of(" \t");
	return s.substr(first, last - first + 1);
}

/* The fenced blocks of one page, in order. */
std::vector<block> blocks_of(const std::string &page, const std::string &text)
{
	std::vector<block> found;
	const std::vector<std::string> lines = lines_of(text);
	for (size_t i = 0; i < lines.size(); i++) {
		if (lines[i].rfind("```", 0) != 0)
			continue;
		block b;
		b.page = page;
		b.line = static_cast<int>(i + 1);
		b.info = trimmed(lines[i].substr(3));
		for (i++; i < lines.size() && lines[i].rfind("```", 0) != 0; i++)
			b.text += lines[i] + "\n";
		if (i == lines.size())
			page_problems().push_back(page + ":" + std::to_string(b.line) +
						  ": the block is not closed");
		found.push_back(b);
	}
	/* Pair each "sh run" with the output shown right after it. */
	std::vector<block> paired;
	for (size_t i = 0; i < found.size(); i++) {
		if (found[i].info == "text output") {
			if (paired.empty() || paired.back().info != "sh run" ||
			    paired.back().has_output)
				page_problems().push_back(
					page + ":" + std::to_string(found[i].line) +
					": an output block follows no sh run block");
			else {
				paired.back().output = found[i].text;
				paired.back().has_output = true;
			}
			continue;
		}
		paired.push_back(found[i]);
	}
	return paired;
}

std::vector<block> doc_blocks(const char *info)
{
	std::vector<block> all;
	g_autoptr(GError) error = nullptr;
	g_autoptr(GDir) dir = g_dir_open(LC_DOC_DIR, 0, &error);
	if (!dir) {
		page_problems().push_back(std::string(LC_DOC_DIR) + ": " + error->message);
		return all;
	}
	std::vector<std::string> pages;
	while (const char *name = g_dir_read_name(dir)) {
		if (g_str_has_suffix(name, ".md"))
			pages.push_back(name);
	}
	std::sort(pages.begin(), pages.end());
	for (std::string &page : pages)
		page = std::string(LC_DOC_DIR) + "/" + page;
	pages.push_back(LC_SOURCE_DIR "/README.md");
	for (const std::string &path : pages) {
		g_autofree char *page = g_path_get_basename(path.c_str());
		for (block &b : blocks_of(page, read_text(path))) {
			if (b.info == info)
				all.push_back(b);
		}
	}
	return all;
}

/* A directory as a reader's clone would be, except that writing into data/
 * changes a copy: the writing commands of the pages work on it. */
void stage_tree(const std::string &dir)
{
	g_autoptr(GError) error = nullptr;
	g_autoptr(GDir) source = g_dir_open(LC_SOURCE_DIR, 0, &error);
	ASSERT_TRUE(source) << error->message;
	while (const char *name = g_dir_read_name(source)) {
		const std::string from = std::string(LC_SOURCE_DIR) + "/" + name;
		const std::string to = dir + "/" + name;
		if (g_strcmp0(name, "data") == 0 || g_str_has_prefix(name, "build") ||
		    g_strcmp0(name, ".git") == 0)
			continue;
		ASSERT_EQ(symlink(from.c_str(), to.c_str()), 0) << to << ": " << g_strerror(errno);
	}
	const char *copy[] = {"cp", "-R", LC_SOURCE_DIR "/data", dir.c_str(), nullptr};
	int status = 0;
	ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<char **>(copy), nullptr, G_SPAWN_SEARCH_PATH,
				 nullptr, nullptr, nullptr, nullptr, &status, &error))
		<< error->message;
	ASSERT_TRUE(g_spawn_check_wait_status(status, nullptr));
	const std::string build = dir + "/build";
	ASSERT_EQ(symlink(LC_BINARY_DIR, build.c_str()), 0) << g_strerror(errno);
}

void PrintTo(const block &b, std::ostream *os)
{
	*os << b.page << ":" << b.line;
}

class DocRun : public testing::TestWithParam<block> {};

/* What a block needs that a build may leave out, by the words that use it. */
struct part_needed {
	const char *word;
	bool built;
	const char *why;
};
constexpr part_needed parts_needed[] = {
	{"build/bench/", LC_DOC_BENCH_BUILT,
	 "the benchmarks are not built, or not meaningful here"},
	{"scripts/bench-geometry", LC_DOC_BENCH_BUILT,
	 "the benchmarks are not built, or not meaningful here"},
	{"lens-correctiond ", LC_DOC_SERVICE_BUILT, "lens-correctiond is not built"},
	{"lens-correction-web ", LC_DOC_WEB_BUILT &&LC_DOC_SERVICE_BUILT,
	 "lens-correction-web is not built (no libsoup 3 or json-glib)"},
	{"\ncc ", LC_DOC_PLAIN_CC,
	 "a program built by plain cc cannot load the library built with a sanitizer"},
	{" calibrate ", LC_DOC_CALIBRATION_BUILT, "calibrate is not built (no OpenCV)"},
	{" import-opencv ", LC_DOC_CALIBRATION_BUILT, "import-opencv is not built (no OpenCV)"},
};

/* Whether this machine lets lens-correction-sandbox make its private mount
 * namespace, as root or in a user namespace (a container or a chroot may
 * allow neither). */
bool mount_namespace_possible()
{
	static const bool possible = [] {
		const char *argv[] = {"sh", "-c", "unshare -m true || unshare -m -r true", nullptr};
		gint status = -1;
		return g_spawn_sync(nullptr, const_cast<char **>(argv), nullptr,
				    static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH |
							     G_SPAWN_STDERR_TO_DEV_NULL),
				    nullptr, nullptr, nullptr, nullptr, &status, nullptr) &&
		       g_spawn_check_wait_status(status, nullptr);
	}();
	return possible;
}

bool skipped_here(const block &b, std::string &why)
{
	for (const part_needed &part : parts_needed) {
		if (!part.built && b.text.find(part.word) != std::string::npos) {
			why = part.why;
			return true;
		}
	}
	if (b.text.find("lens-correction-sandbox ") != std::string::npos &&
	    !mount_namespace_possible()) {
		why = "this machine allows no private mount namespace (unshare -m refused, also in "
		      "a "
		      "user namespace)";
		return true;
	}
	return false;
}

struct run_result {
	bool ok = false;
	std::string out;
	std::string err;
};

/* Runs a script as a reader would, in a staged directory of its own. */
void run_script(const std::string &script, run_result &result)
{
	work_dir work;
	ASSERT_FALSE(work.path.empty());
	ASSERT_NO_FATAL_FAILURE(stage_tree(work.path));

	/* Programs as if installed; no system bus of the machine is reached
	 * by accident: a page that wants a bus starts its own. */
	g_auto(GStrv) env = g_get_environ();
	const char *path = g_environ_getenv(env, "PATH");
	const std::string search = std::string(LC_DOC_PATH) + ":" + (path ? path : "/usr/bin:/bin");
	env = g_environ_setenv(env, "PATH", search.c_str(), TRUE);
	env = g_environ_setenv(env, "LC_SOURCE_DIR", LC_SOURCE_DIR, TRUE);
	const std::string no_bus = "unix:path=" + work.path + "/no-bus";
	env = g_environ_setenv(env, "DBUS_SYSTEM_BUS_ADDRESS", no_bus.c_str(), TRUE);
	env = g_environ_unsetenv(env, "DBUS_SESSION_BUS_ADDRESS");
	env = g_environ_setenv(env, "BENCHMARK_MIN_TIME", "0.001", TRUE);

	const char *argv[] = {"bash", "-euo", "pipefail", "-c", script.c_str(), nullptr};
	g_autofree char *out = nullptr;
	g_autofree char *err = nullptr;
	int status = 0;
	g_autoptr(GError) error = nullptr;
	ASSERT_TRUE(g_spawn_sync(work.path.c_str(), const_cast<char **>(argv), env,
				 G_SPAWN_SEARCH_PATH_FROM_ENVP, nullptr, nullptr, &out, &err,
				 &status, &error))
		<< error->message;
	result.ok = g_spawn_check_wait_status(status, nullptr);
	result.out = out;
	result.err = err;
}

TEST_P(DocRun, PrintsWhatThePageShows)
{
	const block &b = GetParam();
	SCOPED_TRACE(b.page + ":" + std::to_string(b.line));
	std::string why;
	if (skipped_here(b, why))
		GTEST_SKIP() << why;
	run_result r;
	ASSERT_NO_FATAL_FAILURE(run_script(b.text, r));
	EXPECT_TRUE(r.ok) << "the block failed:\n"
			  << b.text << "stderr:\n"
			  << r.err << "stdout:\n"
			  << r.out;
	if (b.has_output) {
		EXPECT_EQ(r.out, b.output) << "stderr:\n" << r.err;
	}
}

std::string block_name(const testing::TestParamInfo<block> &info)
{
	std::string name = info.param.page + "_" + std::to_string(info.param.line);
	for (char &c : name) {
		if (!g_ascii_isalnum(c))
			c = '_';
	}
	return name;
}

INSTANTIATE_TEST_SUITE_P(Pages, DocRun, testing::ValuesIn(doc_blocks("sh run")), block_name);

/* The transcripts of the manual pages: their fenced blocks with commands. */
std::vector<block> man_transcripts()
{
	std::vector<block> all;
	g_autoptr(GDir) dir = g_dir_open(LC_DOC_DIR, 0, nullptr);
	if (!dir)
		return all;
	std::vector<std::string> pages;
	while (const char *name = g_dir_read_name(dir)) {
		if (g_str_has_suffix(name, ".scd"))
			pages.push_back(name);
	}
	std::sort(pages.begin(), pages.end());
	for (const std::string &page : pages) {
		for (block &b : blocks_of(page, read_text(std::string(LC_DOC_DIR) + "/" + page))) {
			if (b.text.rfind("$ ", 0) == 0 || b.text.find("\n$ ") != std::string::npos)
				all.push_back(b);
		}
	}
	return all;
}

/* The transcript as one script that marks where each command's output
 * starts, and the output expected of it with the same marks. */
void split_transcript(const std::string &text, std::string &script, std::string &expected)
{
	constexpr char mark[] = "=== command\n";
	for (const std::string &line : lines_of(text)) {
		if (line.rfind("$ ", 0) == 0) {
			script += "printf '%s' '" + std::string(mark) + "'\n";
			script += "( " + line.substr(2) + " ) 2>&1 || true\n";
			expected += mark;
		} else {
			expected += line + "\n";
		}
	}
}

class ManTranscript : public testing::TestWithParam<block> {};

TEST_P(ManTranscript, PrintsWhatThePageShows)
{
	const block &b = GetParam();
	SCOPED_TRACE(b.page + ":" + std::to_string(b.line));
	std::string why;
	if (skipped_here(b, why))
		GTEST_SKIP() << why;
	std::string script, expected;
	split_transcript(b.text, script, expected);
	run_result r;
	ASSERT_NO_FATAL_FAILURE(run_script(script, r));
	EXPECT_TRUE(r.ok) << r.err;
	EXPECT_EQ(r.out, expected);
}

INSTANTIATE_TEST_SUITE_P(ManPages, ManTranscript, testing::ValuesIn(man_transcripts()), block_name);

/* The command lines of a block, with continuation lines joined. */
std::vector<std::string> commands_of(const std::string &text)
{
	std::vector<std::string> commands;
	std::string current;
	for (const std::string &line : lines_of(text)) {
		std::string t = trimmed(line);
		if (current.empty() && (t.empty() || t[0] == '#'))
			continue;
		const bool continued = !t.empty() && t.back() == '\\';
		if (continued)
			t = trimmed(t.substr(0, t.size() - 1));
		current += current.empty() ? t : " " + t;
		if (!continued) {
			commands.push_back(current);
			current.clear();
		}
	}
	return commands;
}

TEST(DocCi, EveryCiCommandIsRunByTheCiScript)
{
	const std::vector<std::string> ci = commands_of(read_text(LC_SOURCE_DIR "/.ci/run"));
	for (const block &b : doc_blocks("sh ci")) {
		for (const std::string &command : commands_of(b.text)) {
			const bool run =
				std::any_of(ci.begin(), ci.end(), [&](const std::string &line) {
					return line.find(command) != std::string::npos;
				});
			EXPECT_TRUE(run)
				<< b.page << ":" << b.line << ": .ci/run does not run: " << command;
		}
	}
}

TEST(DocPages, AreWellFormed)
{
	doc_blocks("");
	for (const std::string &problem : page_problems())
		ADD_FAILURE() << problem;
}

TEST(DocPages, MarkEveryShellBlock)
{
	/* A plain "sh" block would be a command nobody runs. (The README's
	 * set-up commands are plain: a new user copies them whole.) */
	for (const char *info : {"sh", "bash", "shell", "console"}) {
		for (const block &b : doc_blocks(info)) {
			if (b.page == "README.md")
				continue;
			ADD_FAILURE() << b.page << ":" << b.line << ": a ```" << info
				      << " block: mark it `sh run` or `sh ci`, or show it as text";
		}
	}
}

#ifdef LC_DOC_TOOL
/* The README's picture is the example camera's correction as the tool draws
 * it today, pixel for pixel (the PNG's bytes may differ with zlib). */
TEST(DocPicture, IsWhatTheToolDraws)
{
	const std::string drawn = LC_BINARY_DIR "/tests/doc/example-preview.png";
	const char *argv[] = {LC_DOC_TOOL, "--root",	  LC_SOURCE_DIR "/data/example",
			      "preview",   "--grid",	  "--side-by-side",
			      "--width",   "960",	  "--height",
			      "540",	   "--axis",	  "centre",
			      "-o",	   drawn.c_str(), nullptr};
	g_auto(GStrv) env = g_get_environ();
	env = g_environ_setenv(env, "DBUS_SYSTEM_BUS_ADDRESS",
			       "unix:path=" LC_BINARY_DIR "/tests/doc/no-bus", TRUE);
	int status = 0;
	g_autofree char *err = nullptr;
	g_autoptr(GError) error = nullptr;
	ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<char **>(argv), env,
				 G_SPAWN_STDOUT_TO_DEV_NULL, nullptr, nullptr, nullptr, &err,
				 &status, &error))
		<< error->message;
	ASSERT_TRUE(g_spawn_check_wait_status(status, nullptr)) << err;

	lct::image want, got;
	std::string problem;
	ASSERT_TRUE(lct::read_image_file(LC_DOC_DIR "/example-preview.png", want, problem))
		<< problem;
	ASSERT_TRUE(lct::read_image_file(drawn, got, problem)) << problem;
	EXPECT_TRUE(want.width == got.width && want.height == got.height &&
		    want.channels == got.channels && want.pixels == got.pixels)
		<< "doc/example-preview.png is not what the tool draws now; if the change is "
		   "meant, copy "
		<< drawn << " there";
}
#endif

} /* namespace */
