/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * The manual page against the tool's own --help: every command and every
 * option the tool lists is described in lens-correction-tool(1), and the
 * page names no option that no command takes. Cheap, and it catches the
 * page drifting from the code.
 */
#include <gtest/gtest.h>

#include <glib.h>

#include <set>
#include <string>

#include "man_page.h"
#include "tool_process.h"

using namespace lc_test;

namespace {

std::string man_page()
{
	g_autofree char *text = nullptr;
	g_autoptr(GError) error = nullptr;
	if (!g_file_get_contents(LC_TOOL_MAN_PAGE, &text, nullptr, &error))
		ADD_FAILURE() << LC_TOOL_MAN_PAGE << ": " << error->message;
	return text ? text : "";
}

/* The commands of the usage text: the indented lines below "Commands:". */
std::set<std::string> help_commands(const std::string &usage)
{
	std::set<std::string> names;
	bool in_list = false;
	for (const std::string &line : lines_of_text(usage)) {
		if (line == "Commands:") {
			in_list = true;
			continue;
		}
		if (in_list && line.rfind("  ", 0) != 0)
			break;
		if (in_list)
			names.insert(line.substr(2, line.find(' ', 2) - 2));
	}
	return names;
}

/* Options a text names: -x or --word, after a space, a bracket or a bar. */
constexpr char help_option[] = R"((?:^|[\s\[|(])(--?[a-z][a-z-]*)\b)";
/* In scdoc an option is set in bold: *--root*. */
constexpr char page_option[] = R"(\*(--?[a-z][a-z-]*)\*)";
constexpr char page_command[] = R"((?:^|\n)\*([a-z][a-z-]*)\*)";

} /* namespace */

TEST(ToolManPage, DescribesEveryCommandAndOptionOfTheHelp)
{
	const tool_result usage = run_tool({"--help"});
	ASSERT_EQ(usage.status, 0) << usage.err;
	const std::set<std::string> commands = help_commands(usage.out);
	ASSERT_GE(commands.size(), 9u) << usage.out;

	const std::string page = man_page();
	const std::set<std::string> page_options = options_in(page, page_option);
	const std::set<std::string> page_commands = options_in(page, page_command);
	std::set<std::string> help_options = options_in(usage.out, help_option);
	for (const std::string &name : commands) {
		EXPECT_TRUE(page_commands.count(name))
			<< "lens-correction-tool(1) does not describe the command " << name;
		const tool_result help = run_tool({"--help", name});
		ASSERT_EQ(help.status, 0) << name << ": " << help.err;
		for (const std::string &option : options_in(help.out, help_option)) {
			EXPECT_TRUE(page_options.count(option))
				<< "lens-correction-tool(1) does not describe " << option << " of "
				<< name;
			help_options.insert(option);
		}
	}
	/* A build without calibrate and import-opencv still ships the whole
	 * page; the other way round holds only for a tool with every command. */
	bool every_command = true;
	for (const char *name : {"calibrate", "import-opencv"})
		every_command = every_command && commands.count(name);
	if (!every_command)
		return;
	help_options.insert("-h"); /* --help's short form, which no help lists */
	for (const std::string &option : page_options)
		EXPECT_TRUE(help_options.count(option))
			<< "lens-correction-tool(1) names " << option
			<< ", which no command's --help lists";
}
