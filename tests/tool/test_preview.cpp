/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* preview: identity reproduces the input; a barrel lens moves pixels as the table says. */
#include <gtest/gtest.h>
#include <glib.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "common/image.h"
#include "config_text.h"
#include "jpeg_fixture.h"
#include "png_fixture.h"
#include "special_file.h"
#include "text_match.h"
#include "tool_process.h"

using namespace lct;

using namespace lc_test;

namespace {

// A linear congruential generator whose uint32_t arithmetic wraps by definition, so the same seed
// gives the same picture on every run and a failure can be repeated. The byte comes from bits 16
// to 23 because the low bits of such a generator repeat after a short period.
image noise_image(uint32_t width, uint32_t height, uint32_t channels, uint32_t seed)
{
	image img;
	EXPECT_TRUE(make_image(width, height, channels, img));
	uint32_t s = seed;
	for (uint8_t &p : img.pixels) {
		s = s * 1103515245u + 12345u;
		p = static_cast<uint8_t>(s >> 16);
	}
	return img;
}

// The header and the raw samples, for example "P5\n100 70\n255\n" before the bytes of a 100x70
// grey image. Whatever is not one channel is labelled P6, which means three samples a pixel, so
// callers must pass one or three channels. The rows must be packed without padding, as they are
// copied in one piece.
std::string pnm_of(const image &img)
{
	std::string text = (img.channels == 1 ? "P5\n" : "P6\n") + std::to_string(img.width) + " " +
			   std::to_string(img.height) + "\n255\n";
	text.append(img.pixels.begin(), img.pixels.end());
	return text;
}

image read_back(const std::string &path)
{
	image out;
	std::string error;
	// EXPECT rather than ASSERT, because googletest's fatal checks can only be used in functions
	// that return void. After a failed read the caller still gets an image.
	EXPECT_TRUE(read_image_file(path, out, error)) << error;
	return out;
}

TEST(ToolPreview, IdentityReproducesTheInput)
{
	struct input_case {
		uint32_t width, height, channels;
		bool png;
	};
	// The cases with two and four channels must be PNG, since pnm_of can only describe one or
	// three.
	constexpr input_case cases[] = {
		{64, 40, 3, true}, {100, 70, 1, false}, {97, 33, 3, false},
		{50, 50, 4, true}, {31, 17, 2, true},
	};
	tool_root root(identity_config());
	for (const input_case &c : cases) {
		SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + ", " +
			     std::to_string(c.channels) + " channels");
		const image in = noise_image(c.width, c.height, c.channels, c.width);
		const std::string input = root.path() + (c.png ? "/in.png" : "/in.pnm");
		if (c.png) {
			std::string error;
			ASSERT_TRUE(write_png_file(input, in, error)) << error;
		} else {
			root.write(c.png ? "/in.png" : "/in.pnm", pnm_of(in));
		}
		// Each case overwrites the same output. The sizes all differ, so a picture left by the
		// case before would fail the size checks.
		const std::string output = root.path() + "/out.png";
		/* The saved axis (32, 20) lies outside the smaller inputs; the
		 * identity does not depend on where the axis is. */
		const tool_result r =
			root.run("preview", {"--input", input, "--axis", "centre", "-o", output});
		ASSERT_EQ(r.status, 0) << r.err;
		const image out = read_back(output);
		EXPECT_EQ(out.width, in.width);
		EXPECT_EQ(out.height, in.height);
		EXPECT_EQ(out.channels, in.channels);
		EXPECT_TRUE(out.pixels == in.pixels);
	}
}

/* The source of grid point (x, y) in the tool's own CSV table. */
void table_source(const tool_root &root, uint32_t width, uint32_t height, uint32_t x, uint32_t y,
		  int &sx, int &sy)
{
	const tool_result t =
		root.run("table", {"--format", "csv", "--width", std::to_string(width), "--height",
				   std::to_string(height)});
	ASSERT_EQ(t.status, 0) << t.err;
	for (const std::string &line : lines_of_text(t.out)) {
		unsigned row, col, gx, gy;
		// The count must be tested first: a line without six numbers leaves gx and gy unset. Each
		// full line overwrites sx and sy, so they hold the right source only because the search
		// returns at the match. They are read as signed since a source may lie left of or above
		// the image.
		if (sscanf(line.c_str(), "%u,%u,%u,%u,%d,%d", &row, &col, &gx, &gy, &sx, &sy) ==
			    6 &&
		    gx == x && gy == y)
			return;
	}
	FAIL() << "no grid point " << x << ", " << y;
}

TEST(ToolPreview, BarrelMovesAMarkedPixelWhereTheTableSays)
{
	struct mark_case {
		uint32_t x, y; /* output grid point */
	};
	// Each mark must be a point the table lists, or table_source fails. The width of 65 makes
	// column 64 the last one of the picture.
	constexpr mark_case marks[] = {{0, 0}, {64, 0}, {32, 32}, {0, 32}};
	tool_root root;
	for (const mark_case &m : marks) {
		SCOPED_TRACE(std::to_string(m.x) + ", " + std::to_string(m.y));
		// These need a value here: an ASSERT in table_source ends only that function, and the
		// lines below would still read them.
		int sx = 0;
		int sy = 0;
		table_source(root, 65, 40, m.x, m.y, sx, sy);
		// The source is used as a pixel index below, so it must lie inside the 65x40 input.
		ASSERT_TRUE(sx >= 0 && sy >= 0 && sx < 65 && sy < 40);
		// A point that maps onto itself would also pass with no correction at all, and so would
		// prove nothing.
		EXPECT_FALSE(static_cast<uint32_t>(sx) == m.x && static_cast<uint32_t>(sy) == m.y);

		image in;
		ASSERT_TRUE(make_image(65, 40, 1, in));
		in.row(static_cast<uint32_t>(sy))[sx] = 255;
		root.write("/mark.pgm", pnm_of(in));
		const std::string output = root.path() + "/out.png";
		const tool_result r =
			root.run("preview", {"--input", root.path() + "/mark.pgm", "-o", output});
		ASSERT_EQ(r.status, 0) << r.err;
		const image out = read_back(output);
		// The table gives whole pixels at grid points, so the mark must arrive there unblended, at
		// its full 255.
		EXPECT_EQ(out.row(m.y)[m.x], 255);
		/* Elsewhere the mark fades; it is brightest at the grid point. */
		uint32_t brightest = 0;
		for (uint32_t i = 0; i < out.pixels.size(); i++)
			if (out.pixels[i] > out.pixels[brightest])
				brightest = i;
		// The index counts through a one-channel picture row by row: the mark at (32, 32) is 32 *
		// 65 + 32 = 2112.
		EXPECT_EQ(brightest, m.y * out.width + m.x);
	}
}

TEST(ToolPreview, ChartAndGridAreWritten)
{
	tool_root root;
	for (const char *grid : {"", "--grid"}) {
		SCOPED_TRACE(grid);
		// Without --input the size of the picture comes from --width and --height.
		std::vector<std::string> args = {"--width", "200", "--height",
						 "120",	    "-o",  root.path() + "/chart.png"};
		if (*grid)
			args.push_back(grid);
		const tool_result r = root.run("preview", args);
		ASSERT_EQ(r.status, 0) << r.err;
		const image out = read_back(root.path() + "/chart.png");
		EXPECT_EQ(out.width, 200u);
		EXPECT_EQ(out.height, 120u);
		EXPECT_EQ(out.channels, 3u);
	}
}

TEST(ToolPreview, BlackOutsideTheInput)
{
	/* With P(r) = 1 - r^2 the corner factor normalises the top left
	 * corner onto itself, and the bottom right's source lies far outside. */
	tool_root root(config_set(tool_config(), "Coefficients", "c3", "-1.0"));
	image in;
	ASSERT_TRUE(make_image(64, 40, 1, in));
	// With one grey everywhere, blending between input pixels still gives 200, so a 0 in the
	// output can only come from outside the input.
	for (uint8_t &p : in.pixels)
		p = 200;
	root.write("/grey.pgm", pnm_of(in));
	const tool_result r = root.run(
		"preview", {"--input", root.path() + "/grey.pgm", "-o", root.path() + "/o.png"});
	ASSERT_EQ(r.status, 0) << r.err;
	const image out = read_back(root.path() + "/o.png");
	EXPECT_EQ(out.row(39)[63], 0);
	// This is the saved axis (32, 20), where the radius is 0 and a radial correction moves
	// nothing.
	EXPECT_EQ(out.row(20)[32], 200);
	EXPECT_EQ(out.row(0)[0], 200);
}

TEST(ToolPreview, JpegPhotoIsCorrected)
{
	struct jpeg_case {
		uint32_t width, height, channels;
		bool identity;
	};
	constexpr jpeg_case cases[] = {
		{64, 40, 3, true}, {97, 33, 1, true}, {64, 40, 1, false}, {120, 90, 3, false}};
	for (const jpeg_case &c : cases) {
		SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + ", " +
			     std::to_string(c.channels) +
			     (c.identity ? " channels, identity" : " channels, barrel"));
		tool_root root(c.identity ? identity_config() : tool_config());
		const std::string jpeg =
			jpeg_of(noise_image(c.width, c.height, c.channels, c.height));
		ASSERT_FALSE(jpeg.empty());
		root.write("/photo.jpg", jpeg);
		const std::string input = root.path() + "/photo.jpg";
		const std::string output = root.path() + "/corrected.png";
		const tool_result r =
			root.run("preview", {"--input", input, "--axis", "centre", "-o", output});
		ASSERT_EQ(r.status, 0) << r.err;
		const image out = read_back(output);
		EXPECT_EQ(out.width, c.width);
		EXPECT_EQ(out.height, c.height);
		EXPECT_EQ(out.channels, c.channels);
		/* The identity gives back the photo as the tool decodes it. */
		if (c.identity) {
			// JPEG is lossy, so the output is compared with the decoded photo and not with the
			// noise it was made from. The barrel cases check only size and channels.
			EXPECT_TRUE(out.pixels == read_back(input).pixels);
		}
	}
}

/* OpenCV's sample chessboard photo (opencv-doc), a real camera's JPEG. */
TEST(ToolPreview, SampleChessboardPhotoIsCorrected)
{
	const char *sample = "/usr/share/doc/opencv-doc/examples/data/left01.jpg";
	// The skip also leaves the test, so nothing below runs without the photo.
	if (!g_file_test(sample, G_FILE_TEST_EXISTS))
		GTEST_SKIP() << sample << " is absent: install opencv-doc for this test";
	tool_root root;
	const std::string output = root.path() + "/left01-corrected.png";
	const tool_result r =
		root.run("preview", {"--input", sample, "--axis", "centre", "-o", output});
	ASSERT_EQ(r.status, 0) << r.err;
	const image out = read_back(output);
	EXPECT_EQ(out.width, 640u);
	EXPECT_EQ(out.height, 480u);
	EXPECT_EQ(out.channels, 1u);
}

TEST(ToolPreview, BrokenJpegIsOneErrorLine)
{
	const std::string jpeg = jpeg_of(noise_image(64, 40, 3, 7));
	// Guards the cuts below: half of the data has to be long enough to still start like a real
	// photo.
	ASSERT_GT(jpeg.size(), 100u);
	struct broken_case {
		const char *name;
		std::string text;
	};
	// The corrupt case keeps the first three bytes, the start-of-image marker and the first byte
	// of the next marker, so the file still begins as a JPEG does. The rest is overwritten at the
	// same length.
	const broken_case cases[] = {
		{"truncated", jpeg.substr(0, jpeg.size() / 2)},
		{"corrupt", jpeg.substr(0, 3) + std::string(jpeg.size() - 3, '\x55')},
	};
	for (const broken_case &c : cases) {
		SCOPED_TRACE(c.name);
		// A new root for each case, so an out.png found at the end could only come from this run.
		tool_root root;
		root.write("/photo.jpg", c.text);
		const tool_result r = root.run("preview", {"--input", root.path() + "/photo.jpg",
							   "-o", root.path() + "/out.png"});
		EXPECT_EQ(r.status, 1);
		const std::vector<std::string> lines = lines_of_text(r.err);
		// Fatal, because lines[0] is read next and does not exist when stderr is empty.
		ASSERT_EQ(lines.size(), 1u) << r.err;
		EXPECT_NE(lines[0].find("photo.jpg: broken JPEG: "), std::string::npos) << r.err;
		EXPECT_FALSE(root.exists("/out.png"));
	}
}

/*
 * An input is refused from what its header declares, before its pixels
 * take any memory, and inputs are regular files: one line that names the
 * file (and the size it declares), exit status 1, soon.
 */
TEST(ToolPreview, InputsAreBoundedBeforeDecoding)
{
	struct bounded_case {
		const char *name;
		std::string data;    /* written as the input; "" for a special file */
		special_kind kind;   /* when data is "" */
		const char *message; /* after "cannot read the input: " */
	};
	const bounded_case cases[] = {
		{"bomb", png_declaring(16000, 16000), special_kind::fifo,
		 "in.png: image size 16000x16000 is 256000000 pixels, more than the 33554432 an "
		 "image may have here"},
		{"wide", png_declaring(40000, 64), special_kind::fifo,
		 "in.png: image size 40000x64 is not 1 to 16384 a side"},
		{"dev_zero", "", special_kind::dev_zero_link, "in.png' is not a regular file"},
		{"fifo", "", special_kind::fifo, "in.png' is not a regular file"},
	};
	for (const bounded_case &c : cases) {
		SCOPED_TRACE(c.name);
		tool_root root;
		const std::string input = root.path() + "/in.png";
		if (c.data.empty())
			ASSERT_TRUE(make_special_file(input, c.kind));
		else
			root.write("/in.png", c.data);
		tool_process tool({"preview", "--root", root.path(), "--input", input, "-o",
				   root.path() + "/out.png"});
		const tool_result r = tool.wait();
		EXPECT_EQ(r.status, 1) << r.err;
		const std::vector<std::string> lines = lines_of_text(r.err);
		ASSERT_EQ(lines.size(), 1u) << r.err;
		EXPECT_TRUE(g_str_has_prefix(lines[0].c_str(),
					     "lens-correction-tool: cannot read the input: "))
			<< lines[0];
		EXPECT_TRUE(g_str_has_suffix(lines[0].c_str(), c.message)) << lines[0];
		EXPECT_FALSE(root.exists("/out.png"));
	}
}

/*
 * An input within the image limits whose size the table cannot hold is
 * refused from its header too, before its pixels are decoded (this one
 * declares 16384 x 2048 and holds none), and as the input's fault: status
 * 1, not that of a wrong command line.
 */
TEST(ToolPreview, InputSizeTheTableCannotHoldIsRefusedFromTheHeader)
{
	tool_root root;
	const std::string input = root.path() + "/in.png";
	root.write("/in.png", png_declaring(16384, 2048));
	tool_process tool({"preview", "--root", root.path(), "--input", input, "-o",
			   root.path() + "/out.png", "--axis", "centre"});
	const tool_result r = tool.wait();
	EXPECT_EQ(r.status, 1) << r.err;
	EXPECT_TRUE(contains(r.err, "image size 16384x2048 is too large for the table")) << r.err;
	EXPECT_FALSE(root.exists("/out.png"));
}

} /* namespace */
