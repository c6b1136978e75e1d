/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * What the public header tells its reader, held to what the library does:
 * each case makes the calls the header describes and finds the header's
 * words for the result, the messages quoted as the library logs them. And
 * the client's argument names are those of the service's interface XML.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <syslog.h>

#include <string>
#include <vector>

#include "api_fixture.h"
#include "lens_correction.h"
#include "syslog_capture.h"

using namespace lc_test;

namespace {

std::string file_text(const char *path)
{
	g_autofree char *text = nullptr;
	gsize length = 0;
	g_autoptr(GError) error = nullptr;
	if (!g_file_get_contents(path, &text, &length, &error)) {
		ADD_FAILURE() << error->message;
		return "";
	}
	return std::string(text, length);
}

/* The header's prose: comment marks gone and white space folded, so that
 * a phrase is found however the comment wraps it. */
const std::string &header_prose()
{
	static const std::string prose = [] {
		const std::string text = file_text(LC_HEADER_FILE);
		std::string folded;
		for (size_t i = 0; i < text.size(); i++) {
			const bool mark =
				text.compare(i, 2, "/*") == 0 || text.compare(i, 2, "*/") == 0;
			const bool space = g_ascii_isspace(text[i]);
			/* A comment's line starts with white space and a star. */
			const bool star = text[i] == '*' && !folded.empty() && folded.back() == ' ';
			if (mark || space || star) {
				if (!folded.empty() && folded.back() != ' ')
					folded += ' ';
				i += mark ? 1 : 0;
				continue;
			}
			folded += text[i];
		}
		return folded;
	}();
	return prose;
}

::testing::AssertionResult header_says(const std::string &phrase)
{
	if (header_prose().find(phrase) != std::string::npos)
		return ::testing::AssertionSuccess();
	return ::testing::AssertionFailure() << "the header does not say: " << phrase;
}

/* The one message logged since the last logs_clear(). */
std::string only_message()
{
	const std::vector<log_message> got = logs();
	if (got.size() != 1) {
		ADD_FAILURE() << "expected one message:\n" << logs_dump();
		return "";
	}
	return got[0].text;
}

using Header = api_test;

TEST_F(Header, AutomaticCoefficientsAreZeroAfterInit)
{
	ASSERT_NO_FATAL_FAILURE(start());
	double autos[4] = {9, 9, 9, 9};
	ASSERT_EQ(lens_correction_get_auto_coefficients(4, nullptr, autos), 0);
	EXPECT_EQ(std::vector<double>(autos, autos + 4), std::vector<double>(4, 0.0));
	EXPECT_TRUE(header_says("The automatic ones, used in mode 2, live in this process only "
				"and are 0 after lens_correction_init()"));

	/* With them, mode 2 leaves every pixel where it is. */
	ASSERT_EQ(lens_correction_set_mode(2), 0);
	for (const int p : {0, 100, 555, 1900}) {
		int x = -1;
		int y = -1;
		lens_correction_calculate_lens_corrected_point_i(p, p / 2, &x, &y);
		EXPECT_EQ(x, p);
		EXPECT_EQ(y, p / 2);
	}
	EXPECT_TRUE(header_says("mode 2 computes with P = 0, which corrects nothing"));

	/* The setter skips the read-only c1; the defaults reach it. */
	const uint32_t all[4] = {0, 1, 2, 3};
	const double defaults[4] = {1.0, 0.0, -0.05, 0.125};
	ASSERT_EQ(lens_correction_set_auto_coefficients(4, all, defaults), 0);
	ASSERT_EQ(lens_correction_get_auto_coefficients(4, nullptr, autos), 0);
	EXPECT_EQ(autos[0], 0.0);
	EXPECT_NE(autos[2], 0.0);
	EXPECT_TRUE(header_says("a read-only one (often c1, the value 1 at the centre) is skipped "
				"by it and takes its default only through "
				"lens_correction_set_default_coefficients()"));
	ASSERT_EQ(lens_correction_set_default_coefficients(), 0);
	ASSERT_EQ(lens_correction_get_auto_coefficients(4, nullptr, autos), 0);
	EXPECT_EQ(autos[0], 1.0);
}

/* Mode 0 is off for the camera, not for the library's geometry. */
TEST_F(Header, ModeZeroComputesTheManualCorrection)
{
	fixture_config config;
	config.mode = 0;
	ASSERT_NO_FATAL_FAILURE(start(config));
	int off[2] = {0, 0};
	lens_correction_calculate_lens_corrected_point_i(100, 100, &off[0], &off[1]);
	ASSERT_EQ(lens_correction_set_mode(1), 0);
	int manual[2] = {0, 0};
	lens_correction_calculate_lens_corrected_point_i(100, 100, &manual[0], &manual[1]);
	EXPECT_EQ(off[0], manual[0]);
	EXPECT_EQ(off[1], manual[1]);
	EXPECT_NE(manual[0], 100);
	EXPECT_TRUE(header_says("the library still computes the manual correction in it"));
}

TEST_F(Header, NothingChecksTheImageSize)
{
	ASSERT_NO_FATAL_FAILURE(start());
	EXPECT_EQ(lens_correction_init_table(40000, 30000), 0);
	EXPECT_TRUE(logs().empty()) << logs_dump();
	EXPECT_TRUE(header_says("Always 0: nothing checks the size."));
	EXPECT_TRUE(header_says("each side at most 2^(31 - MathFracBits) - 1 pixels (32767 with "
				"the usual MathFracBits 16)"));
	EXPECT_TRUE(header_says("-2^(17 - HWFracBits) to 2^(17 - HWFracBits) - 1 pixels (-8192 "
				"to 8191 with HWFracBits 4)"));

	/* Beyond 32767 the positions wrap: a corrected point far off the image. */
	int x = 0;
	int y = 0;
	lens_correction_calculate_lens_corrected_point_i(39000, 100, &x, &y);
	EXPECT_GT(x, 80000);
}

TEST_F(Header, ModeOneHasNoCorrectedFieldOfView)
{
	ASSERT_NO_FATAL_FAILURE(start());
	double h = 0;
	double v = 0;
	lens_correction_calculate_lens_corrected_fov(90.0, 60.0, &h, &v);
	EXPECT_EQ(h, 90.0);
	EXPECT_EQ(v, 60.0);
	EXPECT_TRUE(header_says("Mode 1 has no corrected field of view: it gives the input back "
				"too, after logging \"" +
				only_message() + "\""));
}

/* Before the image size: each geometry function as the header says. */
TEST_F(Header, GeometryBeforeInitTable)
{
	ASSERT_NO_FATAL_FAILURE(start(fixture_config{}, 0, 0));
	EXPECT_TRUE(header_says("Before the first init_table (or after one with a side of 0) "
				"there is no image size and the normalisation radius is 0"));

	std::vector<uint8_t> table(64, 0);
	EXPECT_EQ(lens_correction_calculate_transformation_table(table.data(), nullptr, nullptr,
								 nullptr, nullptr),
		  -1);
	std::string refused = only_message();
	const size_t open = refused.find('(');
	const size_t close = refused.find(')');
	ASSERT_TRUE(open != std::string::npos && close != std::string::npos) << refused;
	refused.replace(open, close - open + 1, "(X, Y)");
	EXPECT_TRUE(header_says("fails with -1 and logs \"" + refused + "\""));

	const std::string radius_zero = "\"<function>: Normalization radius is 0\"";
	logs_clear();
	int x = 0;
	int y = 0;
	lens_correction_calculate_lens_corrected_point_i(7, 9, &x, &y);
	EXPECT_EQ(x, 7);
	EXPECT_EQ(y, 9);
	EXPECT_EQ(only_message(),
		  "lens_correction_calculate_lens_corrected_point_i: Normalization radius is 0");

	logs_clear();
	EXPECT_EQ(lens_correction_calculate_crop_factor(1.0, 0.0, -0.1, 0.0), 1.0);
	EXPECT_EQ(only_message(),
		  "lens_correction_calculate_crop_factor: Normalization radius is 0");

	ASSERT_EQ(lens_correction_set_mode(2), 0);
	logs_clear();
	double h = 0;
	double v = 0;
	lens_correction_calculate_lens_corrected_fov(90.0, 60.0, &h, &v);
	EXPECT_EQ(h, 90.0);
	EXPECT_EQ(v, 60.0);
	EXPECT_EQ(only_message(), "calculate_lens_corrected_fov: Normalization radius is 0");
	EXPECT_TRUE(header_says("each after logging " + radius_zero));
}

bool in_word(char c)
{
	return g_ascii_isalnum(c) || c == '_';
}

/* The last identifier of a parameter's declaration: its name. */
std::string name_of(const std::string &declaration)
{
	size_t end = declaration.size();
	while (end > 0 && !in_word(declaration[end - 1]))
		end--;
	size_t start = end;
	while (start > 0 && in_word(declaration[start - 1]))
		start--;
	return declaration.substr(start, end - start);
}

/* The names of a prototype's (or a function type's) parameters, in order,
 * from the first "function(" or "function)(" with something inside the
 * parentheses (mentions in the comments have none). */
std::vector<std::string> parameter_names(const std::string &function)
{
	const std::string text = file_text(LC_HEADER_FILE);
	for (size_t at = text.find(function); at != std::string::npos;
	     at = text.find(function, at + 1)) {
		size_t open = at + function.size();
		if (open < text.size() && text[open] == ')')
			open++;
		if (open + 1 >= text.size() || text[open] != '(' || text[open + 1] == ')')
			continue;
		const size_t close = text.find(')', open);
		if (close == std::string::npos)
			break;
		std::vector<std::string> names;
		size_t start = open + 1;
		for (size_t comma = text.find(',', start); start <= close;
		     comma = text.find(',', start)) {
			const size_t end = comma < close ? comma : close;
			names.push_back(name_of(text.substr(start, end - start)));
			start = end + 1;
		}
		return names;
	}
	ADD_FAILURE() << function << " is not declared";
	return {};
}

struct named_call {
	const char *function;
	const char *member; /* method or signal */
	enum { in, out, signal } args;
};

/* SetCoefficients is left out: one dictionary on the bus, two arrays and a
 * count in C. */
constexpr named_call named_calls[] = {
	{"lens_correction_client_set_parameters", "SetParameters", named_call::in},
	{"lens_correction_client_get_parameters", "GetParameters", named_call::out},
	{"lens_correction_client_get_lens_correction", "GetLensCorrection", named_call::out},
	{"lens_correction_client_set_enabled", "SetEnabled", named_call::in},
	{"lens_correction_client_set_automatic", "SetAutomatic", named_call::in},
	{"lens_correction_client_set_mode", "SetMode", named_call::in},
	{"lens_correction_client_set_alignment", "SetAlignment", named_call::in},
	{"lens_correction_client_get_alignment", "GetAlignment", named_call::out},
	{"lens_correction_client_get_alignment_support", "GetAlignmentSupport", named_call::out},
	{"lens_correction_client_updated_callback", "LensCorrectionUpdated", named_call::signal},
};

TEST(HeaderNames, ClientArgumentsAreNamedAsInTheInterface)
{
	g_autoptr(GError) error = nullptr;
	g_autoptr(GDBusNodeInfo) node =
		g_dbus_node_info_new_for_xml(file_text(LC_SERVICE_XML_FILE).c_str(), &error);
	ASSERT_TRUE(node) << error->message;
	GDBusInterfaceInfo *iface =
		g_dbus_node_info_lookup_interface(node, "com.tovo.LensCorrection");
	ASSERT_TRUE(iface);

	for (const named_call &c : named_calls) {
		SCOPED_TRACE(c.function);
		GDBusArgInfo **args = nullptr;
		if (c.args == named_call::signal) {
			GDBusSignalInfo *s = g_dbus_interface_info_lookup_signal(iface, c.member);
			ASSERT_TRUE(s);
			args = s->args;
		} else {
			GDBusMethodInfo *m = g_dbus_interface_info_lookup_method(iface, c.member);
			ASSERT_TRUE(m);
			args = c.args == named_call::in ? m->in_args : m->out_args;
		}
		std::vector<std::string> wanted;
		for (GDBusArgInfo **a = args; a && *a; a++)
			wanted.push_back((*a)->name);

		/* The first parameter is the handle, or the callback's user_data. */
		std::vector<std::string> names = parameter_names(c.function);
		ASSERT_FALSE(names.empty());
		names.erase(names.begin());
		EXPECT_EQ(names, wanted);
	}
}

} /* namespace */
