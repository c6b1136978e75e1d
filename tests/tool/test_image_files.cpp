/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* Reading and writing images: PNG both ways, JPEG, PGM and PPM in, and broken files. */
#include <glib.h>
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/image.h"
#include "common/output_file.h"
#include "jpeg_fixture.h"
#include "temp_root.h"

using namespace lct;

using namespace lc_test;

namespace {

// Sends pictures through the image reader and writer and compares what comes back. The inputs are
// generated pixels, PNG files made directly with libpng, JPEG data from a fixture and PGM or PPM
// text written by hand; read_text passes such bytes to the reader from memory. Lossless forms must
// match exactly, while JPEG and grey conversion have a tolerance. Damaged data must be refused
// with a reason that begins as expected. The last test checks that an output file appears under
// its name only after a commit.
image pattern(uint32_t width, uint32_t height, uint32_t channels)
{
	image img;
	// A helper that returns a value cannot use the ASSERT macros, which return without one.
	EXPECT_TRUE(make_image(width, height, channels, img));
	// Bytes next to each other differ, so swapped channels or shifted rows show up. The i / 7 term
	// keeps the sequence from simply repeating every 256 bytes. For example, i = 7 gives 259 + 1 =
	// 260, stored as 4.
	for (size_t i = 0; i < img.pixels.size(); i++)
		img.pixels[i] = static_cast<uint8_t>(i * 37 + i / 7);
	return img;
}

// A file that cannot be read gives an empty string, the same as an empty file, so callers notice
// it only when they compare or decode the text.
std::string file_text(const std::string &path)
{
	g_autofree char *content = nullptr;
	gsize length = 0;
	if (!g_file_get_contents(path.c_str(), &content, &length, nullptr))
		return "";
	// The length is needed because image data may hold zero bytes.
	return std::string(content, length);
}

// Success and reason go back through the references, so tests of good and of broken data can both
// use this and decide for themselves what to expect.
image read_text(const std::string &text, bool &ok, std::string &error)
{
	image img;
	ok = read_image_data(reinterpret_cast<const uint8_t *>(text.data()), text.size(), img,
			     error);
	return img;
}

TEST(ImageFiles, PngRoundTripForEveryChannelCount)
{
	temp_root root;
	for (uint32_t channels = 1; channels <= 4; channels++) {
		SCOPED_TRACE(channels);
		// At 37 pixels, rows of one to three channels are 37, 74 and 111 bytes, none a multiple of
		// 4, so a reader or writer that pads its rows would be caught.
		const image in = pattern(37, 11, channels);
		const std::string path = root.path() + "/round.png";
		std::string error;
		ASSERT_TRUE(write_png_file(path, in, error)) << error;
		image out;
		ASSERT_TRUE(read_image_file(path, out, error)) << error;
		EXPECT_EQ(out.width, in.width);
		EXPECT_EQ(out.height, in.height);
		EXPECT_EQ(out.channels, channels);
		EXPECT_TRUE(out.pixels == in.pixels);
	}
}

/* A PNG written by libpng directly, in a form the tool does not write. */
std::string png_with(int color_type, int bit_depth, uint32_t width, uint32_t height,
		     const std::vector<uint8_t> &rows_data, bool palette = false,
		     bool transparent = false)
{
	// The file serves only to collect what libpng writes; its bytes are returned, so callers never
	// need the path.
	temp_root root;
	const std::string path = root.path() + "/in.png";
	FILE *f = fopen(path.c_str(), "wb");
	png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
	png_infop info = png_create_info_struct(png);
	// No error handling is set up for libpng here, so callers must pass a colour type and bit
	// depth that PNG allows together.
	png_init_io(png, f);
	png_set_IHDR(png, info, width, height, bit_depth, color_type, PNG_INTERLACE_NONE,
		     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
	png_color colours[2] = {{10, 20, 30}, {200, 210, 220}};
	if (palette)
		png_set_PLTE(png, info, colours, 2);
	// Only palette entry 0 gets an alpha value; PNG treats entries without one as opaque.
	png_byte alpha[1] = {0x80}; /* the first colour half transparent */
	if (transparent)
		png_set_tRNS(png, info, alpha, 1, nullptr);
	// This call writes the chunks that come before the pixels, so the palette and the transparency
	// must be set by now.
	png_write_info(png, info);
	// The rows are packed one after another, so the data must divide evenly by a height that is
	// not 0. Two 16-bit grey pixels in one row give 4 bytes.
	const size_t row_bytes = rows_data.size() / height;
	for (uint32_t y = 0; y < height; y++)
		png_write_row(png, rows_data.data() + y * row_bytes);
	png_write_end(png, nullptr);
	png_destroy_write_struct(&png, &info);
	// Closing flushes the stream's buffer; read any earlier, the file could still lack its end.
	fclose(f);
	return file_text(path);
}

TEST(ImageFiles, PngFormsAreBroughtToEightBits)
{
	bool ok = false;
	std::string error;

	/* 16-bit grey: rounded to 8 bits. */
	const image grey16 = read_text(
		png_with(PNG_COLOR_TYPE_GRAY, 16, 2, 1, {0xff, 0xff, 0x80, 0x80}), ok, error);
	ASSERT_TRUE(ok) << error;
	EXPECT_EQ(grey16.channels, 1u);
	// 0xffff is 255 x 257 and 0x8080 is 128 x 257, so both samples have an exact 8-bit value.
	EXPECT_EQ(grey16.pixels, (std::vector<uint8_t>{255, 128}));

	/* A palette becomes RGB. */
	const image pal =
		read_text(png_with(PNG_COLOR_TYPE_PALETTE, 8, 2, 1, {1, 0}, true), ok, error);
	ASSERT_TRUE(ok) << error;
	EXPECT_EQ(pal.channels, 3u);
	// The indices are 1 then 0, so the second colour comes first and a reader that ignored them
	// would fail.
	EXPECT_EQ(pal.pixels, (std::vector<uint8_t>{200, 210, 220, 10, 20, 30}));

	/* Read as grey, each form has one channel, also a palette with
	 * transparency, which its expansion would give an alpha channel. */
	const std::string forms[] = {
		png_with(PNG_COLOR_TYPE_PALETTE, 8, 2, 1, {1, 0}, true, true),
		png_with(PNG_COLOR_TYPE_RGB_ALPHA, 8, 2, 1, {200, 210, 220, 9, 10, 20, 30, 9}),
		png_with(PNG_COLOR_TYPE_GRAY_ALPHA, 8, 2, 1, {208, 9, 19, 9}),
	};
	for (const std::string &form : forms) {
		image grey;
		ASSERT_TRUE(read_image_data(reinterpret_cast<const uint8_t *>(form.data()),
					    form.size(), grey, error, default_image_limits,
					    image_colour::grey))
			<< error;
		EXPECT_EQ(grey.channels, 1u);
		ASSERT_EQ(grey.pixels.size(), 2u);
		// The luma of (200, 210, 220) is 59.8 + 123.3 + 25.1, about 208, and that of (10, 20, 30)
		// about 18, within 1 of the 19 expected below. Alpha must be dropped, not blended:
		// blending the half-transparent colour with black would give about 9.
		EXPECT_NEAR(grey.pixels[0], 208, 1);
		EXPECT_NEAR(grey.pixels[1], 19, 1);
	}

	/* 1-bit grey is spread over 0..255. */
	const image bits = read_text(png_with(PNG_COLOR_TYPE_GRAY, 1, 8, 1, {0xa0}), ok, error);
	ASSERT_TRUE(ok) << error;
	// 0xa0 is 1010 0000 in binary and the highest bit is the leftmost pixel, so pixels 0 and 2 are
	// white.
	EXPECT_EQ(bits.pixels, (std::vector<uint8_t>{255, 0, 255, 0, 0, 0, 0, 0}));
}

TEST(ImageFiles, PgmAndPpm)
{
	struct pnm_case {
		std::string text;
		uint32_t width, height, channels;
		std::vector<uint8_t> pixels;
	};
	// Samples are scaled from the file's maximum to 255: with 15, a 5 becomes 5 x 255 / 15 = 85.
	// Above 255 each sample takes two bytes, high byte first: 0x0200 is 512, and 512 x 255 / 1023
	// = 127.6 rounds to 128. That string needs its length because it ends in a zero byte.
	const pnm_case cases[] = {
		{std::string("P5\n3 1\n255\n") + "\x01\x02\xff", 3, 1, 1, {1, 2, 255}},
		{std::string("P5 # a comment\n# another\n2 1 15\n") + "\x0f\x05",
		 2,
		 1,
		 1,
		 {255, 85}},
		{std::string("P6\n1 2\n255\n") + "abcdef", 1, 2, 3, {'a', 'b', 'c', 'd', 'e', 'f'}},
		{std::string("P5\n2 1\n1023\n") + std::string("\x03\xff\x02\x00", 4),
		 2,
		 1,
		 1,
		 {255, 128}},
	};
	for (const pnm_case &c : cases) {
		SCOPED_TRACE(c.text.substr(0, 12));
		bool ok = false;
		std::string error;
		const image img = read_text(c.text, ok, error);
		ASSERT_TRUE(ok) << error;
		EXPECT_EQ(img.width, c.width);
		EXPECT_EQ(img.height, c.height);
		EXPECT_EQ(img.channels, c.channels);
		EXPECT_EQ(img.pixels, c.pixels);
	}
}

TEST(ImageFiles, BrokenFilesAreRefusedWithAReason)
{
	temp_root root;
	const image good = pattern(20, 20, 3);
	std::string error;
	ASSERT_TRUE(write_png_file(root.path() + "/good.png", good, error));
	const std::string png = file_text(root.path() + "/good.png");

	struct broken_case {
		const char *name;
		std::string text;
		const char *reason;
	};
	// The corrupt PNG keeps 40 bytes: the 8-byte signature, the 25-byte header chunk and the start
	// of the next chunk, so the damage is met only after a valid size. The short PPM has 3 of the
	// 12 bytes that 2 x 2 colour pixels need.
	const broken_case cases[] = {
		{"empty", "", "not a PNG, JPEG, binary PGM or binary PPM image"},
		{"text", "hello world", "not a PNG, JPEG, binary PGM or binary PPM image"},
		{"ASCII PGM", "P2\n1 1\n255\n0\n",
		 "not a PNG, JPEG, binary PGM or binary PPM image"},
		{"truncated PNG", png.substr(0, png.size() / 2), "broken PNG: "},
		{"PNG header only", png.substr(0, 8), "broken PNG: "},
		{"corrupt PNG", png.substr(0, 40) + std::string(png.size() - 40, 'x'),
		 "broken PNG: "},
		{"PPM data ends early", "P6\n2 2\n255\nabc", "PGM/PPM data ends early"},
		{"PGM without size", "P5\n", "broken PGM/PPM header"},
		{"PGM size 0", "P5\n0 4\n255\n", "image size 0x4 is not 1 to 16384 a side"},
		{"PGM too wide", "P5\n100000 1\n255\n", "image size 100000x1 is not 1 to 16384"},
		{"PGM maxval 0", "P5\n1 1\n0\n\x01", "PGM/PPM maximum value 0 is not 1 to 65535"},
	};
	for (const broken_case &c : cases) {
		SCOPED_TRACE(c.name);
		bool ok = true;
		std::string reason;
		read_text(c.text, ok, reason);
		EXPECT_FALSE(ok);
		// rfind from position 0 tests that the reason begins with the text, which leaves the
		// wording after it to the decoder.
		EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
	}

	image none;
	EXPECT_FALSE(read_image_file(root.path() + "/missing.png", none, error));
	EXPECT_FALSE(error.empty());
}

/* A smooth picture, which JPEG keeps to within a few levels. */
image smooth(uint32_t width, uint32_t height, uint32_t channels)
{
	image img;
	EXPECT_TRUE(make_image(width, height, channels, img));
	// The largest value used here, for 64 x 48 in three channels, is 20 + 63 + 47 + 60 = 190.
	// Going past 255 would wrap to 0 and make a sharp edge, which JPEG does not keep closely.
	for (uint32_t y = 0; y < height; y++)
		for (uint32_t x = 0; x < width; x++)
			for (uint32_t c = 0; c < channels; c++)
				img.row(y)[x * channels + c] =
					static_cast<uint8_t>(20 + x + y + c * 30);
	return img;
}

TEST(ImageFiles, JpegGreyAndColourAreRead)
{
	struct jpeg_case {
		uint32_t width, height, channels;
	};
	// JPEG works in blocks of 8 x 8 pixels. Only 64 x 40 fills its blocks; the other sizes check
	// that the padding of partial blocks is cut off again.
	constexpr jpeg_case cases[] = {{64, 40, 1}, {61, 37, 3}, {8, 1, 1}, {1, 9, 3}};
	for (const jpeg_case &c : cases) {
		SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + ", " +
			     std::to_string(c.channels) + " channels");
		const image in = smooth(c.width, c.height, c.channels);
		const std::string jpeg = jpeg_of(in);
		ASSERT_FALSE(jpeg.empty());
		bool ok = false;
		std::string error;
		const image out = read_text(jpeg, ok, error);
		ASSERT_TRUE(ok) << error;
		EXPECT_EQ(out.width, in.width);
		EXPECT_EQ(out.height, in.height);
		EXPECT_EQ(out.channels, in.channels);
		// The loop below indexes both pictures by the input's size, so a shorter output has to
		// stop the test here.
		ASSERT_EQ(out.pixels.size(), in.pixels.size());
		int worst = 0;
		for (size_t i = 0; i < in.pixels.size(); i++)
			worst = std::max(worst, std::abs(int{out.pixels[i]} - int{in.pixels[i]}));
		EXPECT_LE(worst, 12);
	}
}

TEST(ImageFiles, BrokenJpegIsRefusedWithAReason)
{
	const std::string jpeg = jpeg_of(smooth(64, 48, 3));
	// The cuts and the overwriting below use fixed distances from the markers and need a file long
	// enough for them.
	ASSERT_GT(jpeg.size(), 400u);
	const size_t sof = jpeg_frame_header(jpeg);
	ASSERT_NE(sof, std::string::npos);
	/* The entropy-coded data, after the last header segment. */
	const size_t scan = jpeg.find("\xff\xda");
	ASSERT_NE(scan, std::string::npos);
	std::string scrambled = jpeg;
	// The first 20 bytes from the marker leave the scan header whole, and the last two keep the
	// end marker, so the picture data alone is damaged.
	for (size_t i = scan + 20; i < scrambled.size() - 2; i++)
		scrambled[i] = static_cast<char>(0xff);

	struct broken_case {
		const char *name;
		std::string text;
		const char *reason;
	};
	// The size cases change only what the frame header claims; 16385 is the first width over the
	// limit.
	const broken_case cases[] = {
		{"signature only", jpeg.substr(0, 3), "broken JPEG: "},
		{"ends in the headers", jpeg.substr(0, sof + 4), "broken JPEG: "},
		{"ends in the picture", jpeg.substr(0, jpeg.size() / 2), "broken JPEG: "},
		{"ends in the scan", jpeg.substr(0, scan + 40), "broken JPEG: the data ends early"},
		{"no end marker", jpeg.substr(0, jpeg.size() - 2), "broken JPEG: "},
		{"corrupt picture data", scrambled, "broken JPEG: "},
		{"too wide", jpeg_claiming(jpeg, 16385, 48),
		 "image size 16385x48 is not 1 to 16384"},
		{"too high", jpeg_claiming(jpeg, 64, 20000),
		 "image size 64x20000 is not 1 to 16384"},
		{"height 0", jpeg_claiming(jpeg, 64, 0), "broken JPEG: "},
	};
	for (const broken_case &c : cases) {
		SCOPED_TRACE(c.name);
		bool ok = true;
		std::string reason;
		read_text(c.text, ok, reason);
		EXPECT_FALSE(ok);
		EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
		// The reason must stay on one line, whatever text the decoder adds.
		EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
	}
}

TEST(ImageFiles, OutputFileAppearsOnlyWhenCommitted)
{
	temp_root root;
	const std::string path = root.path() + "/out.bin";
	{
		// The inner block ends the object's life without a commit, so its cleanup has run before
		// the check that no file exists.
		output_file out;
		std::string error;
		ASSERT_TRUE(out.open(path, error)) << error;
		fputs("half", out.stream());
	}
	EXPECT_FALSE(g_file_test(path.c_str(), G_FILE_TEST_EXISTS));

	std::string error;
	ASSERT_TRUE(write_whole_file(path, "whole", 5, error)) << error;
	EXPECT_EQ(file_text(path), "whole");

	/* Nothing else is left in the directory. */
	g_autoptr(GDir) dir = g_dir_open(root.path().c_str(), 0, nullptr);
	std::vector<std::string> names;
	while (const char *name = g_dir_read_name(dir))
		names.push_back(name);
	// Directory entries come in no fixed order, so they are sorted before the comparison. A
	// temporary file left by either write would add a name to the list.
	std::sort(names.begin(), names.end());
	EXPECT_EQ(names, (std::vector<std::string>{"etc", "lib", "out.bin", "usr"}));

	// A missing parent directory is an error; it is not created.
	EXPECT_FALSE(write_whole_file(root.path() + "/no/such/dir/x", "x", 1, error));
}

} /* namespace */
