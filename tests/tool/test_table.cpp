/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* table: every format against a small golden table, and csv against bin. */
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "text_match.h"
#include "tool_process.h"

using namespace lc_test;

namespace {

/*
 * The 3 x 3 grid of a 64 x 40 image with the optical axis at (32, 20) and
 * P(r) = 1 - 0.25 r^2, r in units of 20 pixels: each source is the axis
 * plus |P| times the offset, rounded down (checked against a plain double
 * evaluation of the model).
 */
struct golden_entry {
	// Grid points are 32 pixels apart and may lie past the image, as y = 64 does for a height of
	// 40.
	int x, y;   /* output grid point */
	int sx, sy; /* source pixel */
};
// Listed row by row with x running fastest, the order in which the tests expect the output. For
// (0, 0) the offset is (-32, -20), r^2 = 1424 / 400 = 3.56 and P = 0.11, giving 28.48 and 17.8, so
// (28, 17). For (0, 64) P is -0.85; its absolute value gives 4.8 and 57.4, so (4, 57).
constexpr golden_entry golden[] = {
	{0, 0, 28, 17},	  {32, 0, 32, 5}, {64, 0, 35, 17},  {0, 32, 23, 23},  {32, 32, 32, 30},
	{64, 32, 40, 23}, {0, 64, 4, 57}, {32, 64, 32, 29}, {64, 64, 59, 57},
};
constexpr int hw_frac_bits = 4;

/* The 18-bit field of x << 4, two's complement, in a little-endian word. */
uint32_t field(int v)
{
	// Multiplies instead of shifting because v may be negative. The cast wraps modulo 2^32 and the
	// mask keeps the low 18 bits: 28 gives 448 = 0x1c0, and -3 gives -48 = 0x3ffd0.
	return static_cast<uint32_t>(v * (1 << hw_frac_bits)) & 0x3ffffu;
}

// The golden table holds for this size only; change both together.
const std::vector<std::string> small_size = {"--width", "64", "--height", "40"};

TEST(ToolTable, BinIsTheGoldenTable)
{
	tool_root root;
	const tool_result r = root.run("table", with(small_size, {"--format", "bin"}));
	ASSERT_EQ(r.status, 0) << r.err;

	std::string expected;
	for (const golden_entry &e : golden) {
		// The x word comes before the y word, and the bytes are taken lowest first by shifting, so
		// the expectation does not depend on the host's byte order. Nine entries of two 4-byte
		// words make the 72 bytes named in the message.
		for (uint32_t word : {field(e.sx), field(e.sy)})
			for (int b = 0; b < 4; b++)
				expected += static_cast<char>((word >> (8 * b)) & 0xff);
	}
	EXPECT_EQ(r.out, expected);
	// The summary is expected on standard error, as standard output must hold nothing but table
	// bytes.
	EXPECT_NE(r.err.find("grid 3 x 3 (9 entries, 72 bytes)"), std::string::npos) << r.err;
}

TEST(ToolTable, HexIsTheGoldenTable)
{
	tool_root root;
	const tool_result r = root.run("table", with(small_size, {"--format", "hex"}));
	ASSERT_EQ(r.status, 0) << r.err;

	std::string expected;
	for (const golden_entry &e : golden) {
		// A line needs 18 characters and the terminating null, which fits. Words are printed as
		// numbers, highest digit first, unlike the byte order of bin.
		char line[32];
		snprintf(line, sizeof(line), "%08x %08x\n", field(e.sx), field(e.sy));
		expected += line;
	}
	EXPECT_EQ(r.out, expected);
}

TEST(ToolTable, CsvIsTheGoldenTable)
{
	tool_root root;
	const tool_result r = root.run("table", with(small_size, {"--format", "csv"}));
	ASSERT_EQ(r.status, 0) << r.err;

	std::string expected = "row,column,x,y,source_x,source_y\n";
	// Sources are whole pixels here, without the fraction bits: 28 where hex shows 1c0. Row and
	// column are the grid position divided by 32.
	for (const golden_entry &e : golden)
		expected += std::to_string(e.y / 32) + "," + std::to_string(e.x / 32) + "," +
			    std::to_string(e.x) + "," + std::to_string(e.y) + "," +
			    std::to_string(e.sx) + "," + std::to_string(e.sy) + "\n";
	EXPECT_EQ(r.out, expected);
}

TEST(ToolTable, OutputFileHoldsWhatStandardOutputGets)
{
	tool_root root;
	const std::string file = root.path() + "/table.bin";
	const tool_result to_file = root.run("table", with(small_size, {"-o", file}));
	// Neither run names a format, so both use the same default and their bytes can be compared.
	const tool_result to_stdout = root.run("table", small_size);
	ASSERT_EQ(to_file.status, 0) << to_file.err;
	EXPECT_TRUE(to_file.out.empty());
	EXPECT_EQ(root.read("/table.bin"), to_stdout.out);
}

/* Sign-extends the 18 bits of a word. */
int decode(const std::string &bytes, size_t at)
{
	uint32_t w = 0;
	// The cast to uint8_t comes first because a plain char may be negative and would fill the
	// upper bits of the word with ones.
	for (int b = 0; b < 4; b++)
		w |= uint32_t{static_cast<uint8_t>(bytes[at + b])} << (8 * b);
	w &= 0x3ffffu;
	// Flipping bit 17 and subtracting its weight extends the sign: 0x3ffd0 becomes 0x1ffd0, and
	// 131024 - 131072 = -48. Positive values come back unchanged.
	return static_cast<int>(w ^ 0x20000u) - 0x20000;
}

/* Over whole tables, with negative sources and grids past the edge. */
struct size_case {
	const char *width, *height, *mode;
};
// 33x31 has sides just above and just below one 32-pixel cell, giving 3 columns and 2 rows.
constexpr size_case sizes[] = {
	{"1920", "1080", "0"},
	{"1280", "720", "0"},
	{"33", "31", "0"},
	{"1000", "600", "2"},
};

TEST(ToolTable, CsvDecodingAgreesWithBin)
{
	for (const size_case &c : sizes) {
		SCOPED_TRACE(std::string(c.width) + "x" + c.height + " mode " + c.mode);
		std::string config = tool_config();
		tool_root root(config);
		if (std::string(c.mode) == "2") {
			// Saved in this root's configuration, so it has to run before both table commands for
			// them to use mode 2.
			ASSERT_EQ(root.run("set", {"mode", "2"}).status, 0);
		}
		const std::vector<std::string> size = {"--width", c.width, "--height", c.height};
		const tool_result bin = root.run("table", size);
		const tool_result csv = root.run("table", with(size, {"--format", "csv"}));
		ASSERT_EQ(bin.status, 0) << bin.err;
		ASSERT_EQ(csv.status, 0) << csv.err;

		// The width is rounded up to whole cells, plus one closing point: 1920 gives 60 + 1 = 61
		// and 33 gives 2 + 1 = 3.
		const uint32_t cols = (std::stoul(c.width) + 31) / 32 + 1;
		const std::vector<std::string> lines = lines_of_text(csv.out);
		// The header line is not an entry, and an entry takes 8 bytes. This must hold before the
		// loop, which indexes bin.out by line number.
		ASSERT_EQ(lines.size() - 1, bin.out.size() / 8);
		bool negative_seen = false;
		for (size_t i = 1; i < lines.size(); i++) {
			unsigned row, col, x, y;
			int sx, sy;
			ASSERT_EQ(sscanf(lines[i].c_str(), "%u,%u,%u,%u,%d,%d", &row, &col, &x, &y,
					 &sx, &sy),
				  6)
				<< lines[i];
			const size_t entry = (i - 1) * 8;
			EXPECT_EQ(row * cols + col, i - 1);
			EXPECT_EQ(x, col * 32);
			EXPECT_EQ(y, row * 32);
			// The factor 16 stands for the 4 fraction bits: csv has whole pixels, bin has pixels
			// shifted left by 4.
			EXPECT_EQ(sx * 16, decode(bin.out, entry)) << lines[i];
			EXPECT_EQ(sy * 16, decode(bin.out, entry + 4)) << lines[i];
			negative_seen |= sx < 0 || sy < 0;
		}
		// Makes sure the sign handling was really exercised; the other sizes are not required to
		// have a negative source.
		if (std::string(c.width) == "1920") {
			EXPECT_TRUE(negative_seen);
		}
	}
}

TEST(ToolTable, EdgeValuesOfModeTwoGoToStderr)
{
	tool_root root;
	ASSERT_EQ(root.run("set", {"mode", "2"}).status, 0);
	const tool_result two = root.run("table", small_size);
	ASSERT_EQ(two.status, 0) << two.err;
	EXPECT_NE(two.err.find("edges: top "), std::string::npos) << two.err;

	// Switching back in the same root shows that the edge line follows the current mode.
	ASSERT_EQ(root.run("set", {"mode", "0"}).status, 0);
	const tool_result zero = root.run("table", small_size);
	EXPECT_EQ(zero.err.find("edges:"), std::string::npos) << zero.err;
}

} /* namespace */
