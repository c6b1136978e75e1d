/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* Choosing and installing the default configuration of the hardware ID. */
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "file_hooks.h"
#include "log_match.h"
#include "sample_config.h"
#include "state_snapshot.h"
#include "syslog_capture.h"
#include "temp_root.h"
#include "test_bus.h"
#include "test_service.h"

#include "config/config.h"
#include "core/state.h"

using namespace lc_test;

namespace {

// Checks how a default configuration is picked by hardware ID, copied into the configuration
// directory and then read. A test fills the defaults directory with add_default(), lets a service
// on the test bus answer the hardware-ID query, and calls provision_default_configuration(),
// get_hwid() or read_configuration(). The service must be up before that call, since the query is
// made during it. Two tables drive the parameterized suites, one for matching file names and one
// for queries that fail. The order of the log messages matters as well, as it shows which step
// gave up.
constexpr char device_info[] = "com.tovo.BasicDeviceInfo1";

// Builds the reply type the query accepts, a single string-to-string dictionary. Another entry
// comes first, so the ID has to be found by its key and not by its position.
test_reply hwid_reply(const std::string &hwid)
{
	GVariantBuilder entries;
	g_variant_builder_init(&entries, G_VARIANT_TYPE("a{ss}"));
	g_variant_builder_add(&entries, "{ss}", "SerialNumber", "ACCC8E000001");
	g_variant_builder_add(&entries, "{ss}", "HardwareID", hwid.c_str());
	// g_variant_new() takes the entries out of the builder and ends it, so the builder needs no
	// clearing.
	return test_reply::value(g_variant_new("(a{ss})", &entries));
}

class Provisioning : public ::testing::Test {
protected:
	void SetUp() override
	{
		reset_library_state();
		file_hooks_clear();
		logs_clear();
	}
	// Leaves the file hooks alone, so a test that makes renames fail has to switch that off
	// itself.
	void TearDown() override { reset_library_state(); }

	void serve_hwid(const std::string &hwid)
	{
		// The handler runs after this method has returned, so it keeps its own copy of the ID.
		service = std::make_unique<test_service>(
			bus.address(), device_info,
			[hwid](const test_call &, GVariant *) { return hwid_reply(hwid); });
	}

	/* A default file whose content names it. */
	std::string add_default(const std::string &name) const
	{
		// The first line is a comment in key file syntax: it tells the defaults apart once copied,
		// yet the text still reads as a valid configuration.
		const std::string content = "# default " + name + "\n" + sample_config;
		root.write(std::string(temp_root::defaults_dir) + "/" + name, content);
		return content;
	}

	std::string defaults_path(const std::string &name) const
	{
		return root.path_of(temp_root::defaults_dir) + "/" + name;
	}

	temp_root root;
	test_bus bus;
	// Declared after the bus and therefore destroyed before it, so the service goes away while its
	// bus object still exists.
	std::unique_ptr<test_service> service;
};

enum class kind { file, directory, symlink };

struct entry {
	const char *name;
	// The default lets the table name a plain file with {"a-7F2.conf"} alone.
	kind what = kind::file;
};

struct selection_case {
	const char *name;
	const char *hwid;
	std::vector<entry> entries;
	std::vector<std::string> chosen;	 /* any of these; none: no match */
	std::vector<expected_log> skip_messages; /* before the outcome, in any order */
};

// GoogleTest finds this by argument type and prints the case name in place of the raw bytes of the
// struct.
void PrintTo(const selection_case &c, std::ostream *out)
{
	*out << c.name;
}

// The piece after the last dash counts, split at its dots: lens-7F2.1.b.conf has major 7F2 and
// minor 1, the rest being ignored, while a-7F2.conf has no minor and fits any. The hardware ID
// splits at its first dot only, so 7F2.1.4 has minor 1.4 and does not match a file for 7F2.1.
// Names without a dash are passed over silently; a dash without a dot after it is logged. That is
// why EmptyHwid expects two messages for three files.
const std::vector<selection_case> selection_cases = {
	{"MinorFileMatchesExactly", "7F2.1", {{"a-7F2.1.conf"}}, {"a-7F2.1.conf"}, {}},
	{"MajorFileMatchesAnyMinor", "7F2.1", {{"a-7F2.conf"}}, {"a-7F2.conf"}, {}},
	{"BothMatchFirstListedWins",
	 "7F2.1",
	 {{"a-7F2.conf"}, {"a-7F2.1.conf"}},
	 {"a-7F2.conf", "a-7F2.1.conf"},
	 {}},
	{"MajorFileWithoutHwidMinor", "7F2", {{"a-7F2.conf"}}, {"a-7F2.conf"}, {}},
	{"MinorFileNeedsHwidMinor", "7F2", {{"a-7F2.1.conf"}}, {}, {}},
	{"HwidMinorIsAllAfterFirstDot",
	 "7F2.1.4",
	 {{"a-7F2.1.conf"}, {"b-7F2.conf"}},
	 {"b-7F2.conf"},
	 {}},
	{"OtherMinor", "7F2.2", {{"a-7F2.1.conf"}}, {}, {}},
	{"PieceAfterLastDash", "7F2", {{"lens-wide-7F2.conf"}}, {"lens-wide-7F2.conf"}, {}},
	{"RestAfterMinorIgnored", "7F2.1", {{"lens-7F2.1.b.conf"}}, {"lens-7F2.1.b.conf"}, {}},
	{"NoExtension",
	 "7F2",
	 {{"lens-7F2"}},
	 {},
	 {{LOG_ERR, "Unknown hwid format in file name: lens-7F2"}}},
	{"NothingAfterDash",
	 "7F2",
	 {{"lens-"}},
	 {},
	 {{LOG_ERR, "Unknown hwid format in file name: lens-"}}},
	{"NoDashSkippedSilently", "7F2", {{"7F2.conf"}}, {}, {}},
	{"DirectoryAndSymlinkSkipped",
	 "7F2",
	 {{"lens-7F2.conf", kind::directory}, {"lens-7F2.1.conf", kind::symlink}},
	 {},
	 {}},
	{"EmptyDirectory", "7F2", {}, {}, {}},
	{"OtherMajor", "7F3", {{"lens-7F2.conf"}}, {}, {}},
	{"MajorPrefixIsNoMatch", "7F", {{"lens-7F2.conf"}}, {}, {}},
	{"BytesCompareExactly", "7f2", {{"lens-7F2.conf"}}, {}, {}},
	{"EmptyHwid",
	 "",
	 {{"lens-7F2.conf"}, {"lens-7F3.1.conf"}, {"plain.conf"}},
	 {},
	 {{LOG_ERR, "Unknown format on provided hwid: "},
	  {LOG_ERR, "Unknown format on provided hwid: "}}},
};

class DefaultSelection : public Provisioning,
			 public ::testing::WithParamInterface<selection_case> {};

} /* namespace */

TEST_P(DefaultSelection, CopiesTheMatchingDefault)
{
	const selection_case &c = GetParam();
	// Runs parallel to c.entries, with an empty string for a directory or a symlink, so that one
	// index serves both.
	std::vector<std::string> contents;
	for (const entry &e : c.entries) {
		const std::string path = defaults_path(e.name);
		switch (e.what) {
		case kind::file:
			contents.push_back(add_default(e.name));
			break;
		case kind::directory:
			ASSERT_EQ(g_mkdir(path.c_str(), 0755), 0);
			contents.push_back("");
			break;
		case kind::symlink:
			// The link leads to a valid configuration, so it is skipped for being a link and not
			// for its content.
			root.write("/elsewhere.conf", sample_config);
			ASSERT_EQ(symlink(root.path_of("/elsewhere.conf").c_str(), path.c_str()),
				  0);
			contents.push_back("");
			break;
		}
	}
	serve_hwid(c.hwid);

	const int result = provision_default_configuration();

	std::vector<log_message> got = logs();
	ASSERT_FALSE(got.empty());
	// The outcome is logged last; taking it off leaves the skip messages in got.
	const log_message last = got.back();
	got.pop_back();
	if (c.chosen.empty()) {
		EXPECT_EQ(result, -1);
		EXPECT_EQ(last.priority, LOG_ERR);
		EXPECT_EQ(last.text, "Failed to determine configuration file");
		// A failed choice must not leave even a temporary file behind.
		EXPECT_EQ(root.list(temp_root::config_dir), std::vector<std::string>{});
	} else {
		ASSERT_EQ(result, 0) << logs_dump();
		EXPECT_EQ(last.priority, LOG_INFO);
		const std::string prefix = "No saved config, using default: ";
		// Searching backwards from position 0 can match only there, which makes this a test for
		// the prefix.
		ASSERT_EQ(last.text.rfind(prefix, 0), 0u) << last.text;
		const std::string name = last.text.substr(prefix.size());
		// The order of a directory listing is not fixed, so where two files match either may win;
		// the loop below then demands the content of the one that was logged.
		EXPECT_NE(std::find(c.chosen.begin(), c.chosen.end(), name), c.chosen.end())
			<< name;
		for (size_t i = 0; i < c.entries.size(); i++) {
			if (name == c.entries[i].name) {
				EXPECT_EQ(root.read(temp_root::config_file), contents[i]);
			}
		}
		EXPECT_EQ(root.list(temp_root::config_dir),
			  std::vector<std::string>{"lens_correction.conf"});
	}

	/* The skip messages, whatever the listing order. */
	ASSERT_EQ(got.size(), c.skip_messages.size()) << logs_dump();
	// Compares how often each text occurs. EmptyHwid lists the same message twice, so both passes
	// expect a count of 2; together with the equal sizes this leaves no room for other messages.
	for (const expected_log &e : c.skip_messages) {
		SCOPED_TRACE(e.text);
		EXPECT_EQ(logs_count(e.priority, e.text),
			  std::count_if(c.skip_messages.begin(), c.skip_messages.end(),
					[&](const expected_log &o) { return o.text == e.text; }));
	}
}

// The case names become part of the test names, so they must be unique and consist of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Config, DefaultSelection, ::testing::ValuesIn(selection_cases),
			 [](const auto &param) { return std::string(param.param.name); });

TEST_F(Provisioning, AsksTheDeviceInfoServiceForTheHardwareId)
{
	add_default("lens-7F2.conf");
	serve_hwid("7F2");
	ASSERT_EQ(provision_default_configuration(), 0) << logs_dump();

	const std::vector<test_call> calls = service->calls();
	// One call has to be enough, and it asks for the single property needed. The comma in the
	// expected arguments is how GVariant text marks a tuple of one.
	ASSERT_EQ(calls.size(), 1u);
	EXPECT_EQ(calls[0].path, "/com/tovo/BasicDeviceInfo1");
	EXPECT_EQ(calls[0].interface, "com.tovo.BasicDeviceInfo1");
	EXPECT_EQ(calls[0].member, "Get");
	EXPECT_EQ(calls[0].signature, "(as)");
	EXPECT_EQ(calls[0].args, "(['HardwareID'],)");
}

TEST_F(Provisioning, TemporaryFileIsFlushedThenRenamed)
{
	const std::string content = add_default("lens-7F2.conf");
	// A leftover from an interrupted run must be replaced completely: the content check below
	// would notice any of its text surviving.
	root.write(temp_root::config_tmp_file, "stale and longer than nothing\n");
	serve_hwid("7F2");
	file_hooks_clear();
	ASSERT_EQ(provision_default_configuration(), 0) << logs_dump();
	EXPECT_TRUE(logs_are({{LOG_INFO, "No saved config, using default: lens-7F2.conf"}}));

	/* The copy may rename within itself; the one into place counts. */
	std::vector<rename_record> renames;
	// Only renames onto the final path are kept.
	for (const rename_record &r : file_hooks_renames())
		if (r.to == root.path_of(temp_root::config_file))
			renames.push_back(r);
	ASSERT_EQ(renames.size(), 1u);
	EXPECT_EQ(renames[0].from, root.path_of(temp_root::config_tmp_file));
	EXPECT_TRUE(renames[0].flushed);
	EXPECT_EQ(root.read(temp_root::config_file), content);
	EXPECT_FALSE(root.exists(temp_root::config_tmp_file));
}

TEST_F(Provisioning, DefaultsDirectoryMissing)
{
	remove_tree(root.path_of(temp_root::defaults_dir));
	serve_hwid("7F2");
	EXPECT_EQ(provision_default_configuration(), -1);
	EXPECT_TRUE(
		logs_are({{LOG_ERR, "Unable to open dir " + root.path_of(temp_root::defaults_dir)},
			  {LOG_ERR, "Failed to determine configuration file"}}));
	// No call arrives, so the defaults directory is opened before the hardware ID is asked for.
	EXPECT_TRUE(service->calls().empty());
}

TEST_F(Provisioning, CopyFailureStillNamesTheDefault)
{
	add_default("lens-7F2.conf");
	serve_hwid("7F2");
	// The source is fine and the target directory is gone, so the choice succeeds and only the
	// copy fails. The chosen name is logged between the two errors.
	remove_tree(root.path_of(temp_root::config_dir));
	EXPECT_EQ(provision_default_configuration(), -1);
	EXPECT_TRUE(
		logs_are({{LOG_ERR, "Unable to copy " + defaults_path("lens-7F2.conf") + " to " +
					    root.path_of(temp_root::config_file) + ", *"},
			  {LOG_INFO, "No saved config, using default: lens-7F2.conf"},
			  {LOG_ERR, "Failed to determine configuration file"}}));
}

TEST_F(Provisioning, RenameFailureStillNamesTheDefault)
{
	add_default("lens-7F2.conf");
	serve_hwid("7F2");
	// Lets the choice succeed and fails the move into place, which is logged as a warning before
	// the name of the default.
	file_hooks_fail_renames(EIO);
	EXPECT_EQ(provision_default_configuration(), -1);
	// Switched off before the checks, so that the hook does not outlast the test.
	file_hooks_fail_renames(0);
	EXPECT_TRUE(logs_are({{LOG_WARNING, "Couldn't move to dest_file correctly"},
			      {LOG_INFO, "No saved config, using default: lens-7F2.conf"},
			      {LOG_ERR, "Failed to determine configuration file"}}));
	EXPECT_FALSE(root.exists(temp_root::config_file));
}

/* ---- the hardware-ID query ---- */

namespace {

// The member how selects the way the query is broken; reply is used for value_reply alone and is
// null otherwise.
struct hwid_failure {
	const char *name;
	enum { no_bus, no_service, error_reply, value_reply } how;
	const char *reply; /* value_reply: the reply in GVariant text form */
	std::vector<expected_log> messages;
};

void PrintTo(const hwid_failure &c, std::ostream *out)
{
	*out << c.name;
}

// A dictionary of the right type without the entry gives no message from the query itself; any
// other type is logged with its type string. The empty dictionary needs the @a{ss} prefix because
// its type cannot be inferred, and the angle brackets wrap a value in a variant, which turns the
// type into a{sv}.
const std::vector<hwid_failure> hwid_failures = {
	{"NoBus",
	 hwid_failure::no_bus,
	 nullptr,
	 {{LOG_ERR, "get_hwid: Failed to create DBus connection object (*)"}}},
	{"NoService",
	 hwid_failure::no_service,
	 nullptr,
	 {{LOG_ERR, "get_hwid: Failed to call 'Get' on com.tovo.BasicDeviceInfo1, (*)"}}},
	{"ErrorReply",
	 hwid_failure::error_reply,
	 nullptr,
	 {{LOG_ERR, "get_hwid: Failed to call 'Get' on com.tovo.BasicDeviceInfo1, (*not ready)"}}},
	{"NoHardwareIdEntry", hwid_failure::value_reply, "({'SerialNumber': 'x'},)", {}},
	{"EmptyDictionary", hwid_failure::value_reply, "(@a{ss} {},)", {}},
	{"StringReply",
	 hwid_failure::value_reply,
	 "('7F2',)",
	 {{LOG_ERR, "get_hwid: unexpected reply type (s)"}}},
	{"VariantDictionary",
	 hwid_failure::value_reply,
	 "({'HardwareID': <'7F2'>},)",
	 {{LOG_ERR, "get_hwid: unexpected reply type (a{sv})"}}},
	{"HardwareIdNotAString",
	 hwid_failure::value_reply,
	 "({'HardwareID': <uint32 7>},)",
	 {{LOG_ERR, "get_hwid: unexpected reply type (a{sv})"}}},
	{"EmptyReply",
	 hwid_failure::value_reply,
	 "()",
	 {{LOG_ERR, "get_hwid: unexpected reply type ()"}}},
	{"ExtraValue",
	 hwid_failure::value_reply,
	 "({'HardwareID': '7F2'}, 'more')",
	 {{LOG_ERR, "get_hwid: unexpected reply type (a{ss}s)"}}},
};

class HwidFailure : public Provisioning, public ::testing::WithParamInterface<hwid_failure> {};

} /* namespace */

TEST_P(HwidFailure, GivesNoHardwareId)
{
	const hwid_failure &c = GetParam();
	add_default("lens-7F2.conf");
	switch (c.how) {
	case hwid_failure::no_bus:
		bus.stop();
		break;
	case hwid_failure::no_service:
		break;
	case hwid_failure::error_reply:
		service = std::make_unique<test_service>(
			bus.address(), device_info, [](const test_call &, GVariant *) {
				return test_reply::error("com.tovo.Error.NotReady", "not ready");
			});
		break;
	case hwid_failure::value_reply: {
		const std::string text = c.reply;
		service = std::make_unique<test_service>(
			bus.address(), device_info, [text](const test_call &, GVariant *) {
				return test_reply::value(g_variant_new_parsed(text.c_str()));
			});
		break;
	}
	}

	EXPECT_EQ(get_hwid(), nullptr);
	EXPECT_TRUE(logs_are(c.messages));

	logs_clear();
	EXPECT_EQ(provision_default_configuration(), -1);
	std::vector<expected_log> expected = c.messages;
	expected.push_back({LOG_ERR, "Failed to determine HWID"});
	expected.push_back({LOG_ERR, "provision_default_configuration: without a hardware ID no "
				     "default of '" +
					     root.path_of(temp_root::defaults_dir) +
					     "' is chosen for '" +
					     root.path_of(temp_root::config_file) + "'"});
	expected.push_back({LOG_ERR, "Failed to determine configuration file"});
	EXPECT_TRUE(logs_are(expected));
	EXPECT_FALSE(root.exists(temp_root::config_file));
}

INSTANTIATE_TEST_SUITE_P(Config, HwidFailure, ::testing::ValuesIn(hwid_failures),
			 [](const auto &param) { return std::string(param.param.name); });

TEST_F(Provisioning, HardwareIdIsACopyOfTheEntry)
{
	serve_hwid("7F2.1");
	// The caller owns the string and releases it with g_free(), which g_autofree does here.
	g_autofree char *hwid = get_hwid();
	EXPECT_STREQ(hwid, "7F2.1");
	EXPECT_TRUE(logs_are({}));
}

/* ---- from the reader ---- */

TEST_F(Provisioning, ReaderProvisionsAMissingConfiguration)
{
	add_default("lens-7F2.conf");
	// Minor 3 has no file of its own, so the default for the major is taken.
	serve_hwid("7F2.3");
	ASSERT_EQ(read_configuration(), 0) << logs_dump();
	EXPECT_EQ(library_state.math_frac_bits, 16);
	EXPECT_EQ(library_state.nbr_coefficients, 4u);

	/* Once in place the configuration is read as it is. */
	service->clear_calls();
	ASSERT_EQ(read_configuration(), 0) << logs_dump();
	EXPECT_TRUE(service->calls().empty());
}

TEST_F(Provisioning, ReaderFailsWhenNothingCanBeProvisioned)
{
	add_default("lens-7F3.conf");
	serve_hwid("7F2");
	// The default is for another major, so the read fails before there is a file to parse, and the
	// state must come out exactly as it was.
	const state_snapshot before = snapshot_library_state();
	EXPECT_EQ(read_configuration(), -1);
	EXPECT_TRUE(logs_are({{LOG_ERR, "Failed to determine configuration file"}}));
	EXPECT_EQ(snapshot_library_state(), before);
}
