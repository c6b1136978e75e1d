/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* preview for an engineer: side by side, the output frame on the input, a legend. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/image.h"
#include "config_text.h"
#include "tool_process.h"

using namespace lct;

using namespace lc_test;

namespace {

image read_back(const std::string &path)
{
	image out;
	std::string error;
	EXPECT_TRUE(read_image_file(path, out, error)) << error;
	return out;
}

bool same_pixels(const image &a, uint32_t ax, const image &b, uint32_t width, uint32_t height)
{
	for (uint32_t y = 0; y < height; y++)
		for (uint32_t x = 0; x < width * 3; x++)
			if (a.row(y)[ax * 3 + x] != b.row(y)[x])
				return false;
	return true;
}

/* Pixels of exactly that colour in the rows from y0 to y1. */
size_t count_colour(const image &img, uint32_t y0, uint32_t y1, uint8_t r, uint8_t g, uint8_t b)
{
	size_t n = 0;
	for (uint32_t y = y0; y < y1; y++)
		for (uint32_t x = 0; x < img.width; x++) {
			const uint8_t *p = img.row(y) + size_t{x} * img.channels;
			n += p[0] == r && p[1] == g && p[2] == b;
		}
	return n;
}

class ToolPreviewPicture : public ::testing::Test {
protected:
	tool_root root;
	const std::vector<std::string> size = {"--width", "64", "--height", "40"};
	image make(const std::vector<std::string> &extra)
	{
		std::vector<std::string> args = size;
		args.insert(args.end(), extra.begin(), extra.end());
		args.insert(args.end(), {"-o", root.path() + "/p.png"});
		const tool_result r = root.run("preview", args);
		EXPECT_EQ(r.status, 0) << r.err;
		return read_back(root.path() + "/p.png");
	}
};

/* The input on the left, the plain corrected picture on the right, a
 * legend below; the default picture stays the plain corrected one. */
TEST_F(ToolPreviewPicture, SideBySideShowsInputAndOutput)
{
	const image plain = make({});
	EXPECT_EQ(plain.width, 64u);
	EXPECT_EQ(plain.height, 40u);
	tool_root identity(identity_config());
	const tool_result chart = identity.run(
		"preview", {"--width", "64", "--height", "40", "-o", root.path() + "/chart.png"});
	ASSERT_EQ(chart.status, 0) << chart.err;
	const image input = read_back(root.path() + "/chart.png");

	const image both = make({"--side-by-side"});
	ASSERT_EQ(both.channels, 3u);
	EXPECT_EQ(both.width, 64u + 8u + 64u);
	EXPECT_GT(both.height, 40u);
	EXPECT_TRUE(same_pixels(both, 0, input, 64, 40));
	EXPECT_TRUE(same_pixels(both, 72, plain, 64, 40));
	EXPECT_GT(count_colour(both, 40, both.height, 0, 0, 0), 100u) << "no legend text";
}

/* The grid on a light background, and the output frame's outline in red. */
TEST_F(ToolPreviewPicture, GridDrawsTheOutputFrame)
{
	const image grid = make({"--grid"});
	ASSERT_EQ(grid.width, 64u);
	EXPECT_GT(count_colour(grid, 0, 40, 220, 0, 0), 50u) << "no outline";
	EXPECT_GT(count_colour(grid, 0, 40, 20, 40, 150), 10u) << "no grid lines";
	size_t dark = 0;
	for (uint32_t y = 0; y < 40; y++)
		for (uint32_t x = 0; x < 64; x++) {
			const uint8_t *p = grid.row(y) + size_t{x} * 3;
			const bool line = (p[0] == 220 && p[1] == 0) || (p[0] == 20 && p[1] == 40);
			dark += !line && p[0] < 190;
		}
	EXPECT_EQ(dark, 0u) << "the background is not plain";
}

/* The legend names the mode, the coefficients and, in mode 2, the edges:
 * four lines of text in mode 2, three otherwise. */
TEST_F(ToolPreviewPicture, LegendGrowsWithTheEdgeValues)
{
	const image manual = make({"--legend"});
	tool_root automatic(config_set(tool_config(), "Control", "Mode", "2"));
	const tool_result r =
		automatic.run("preview", {"--width", "64", "--height", "40", "--legend", "-o",
					  automatic.path() + "/p.png"});
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_NE(r.err.find("with a legend"), std::string::npos) << r.err;
	const image mode_two = read_back(automatic.path() + "/p.png");
	EXPECT_EQ(manual.height, 40u + 3 * 9 + 4);
	EXPECT_EQ(mode_two.height, 40u + 4 * 9 + 4);
}

} /* namespace */
