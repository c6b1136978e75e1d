/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * Images are bounded by what their headers declare, before any pixel is
 * decoded: a few bytes that declare a huge picture are refused with its
 * size, files are regular and of bounded size, and a header far into a
 * file is still found.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/image.h"
#include "jpeg_fixture.h"
#include "png_fixture.h"
#include "special_file.h"
#include "temp_root.h"

using namespace lct;
using namespace lc_test;

namespace {

// Checks that a picture is judged by its header before it is decoded. Fixtures and short texts
// declare sizes that their data does not hold; read_image_header reports the size,
// check_image_limits refuses it, and read_image_data must then fail with the same words and no
// pixels. Other tests pass a caller's own limits, try files that are not regular, and put large
// segments before a JPEG frame header. The last one compares grey reading across PPM, PNG and
// JPEG.
image grey_pattern(uint32_t width, uint32_t height, uint32_t channels)
{
	image img;
	EXPECT_TRUE(make_image(width, height, channels, img));
	for (uint32_t y = 0; y < height; y++)
		for (uint32_t x = 0; x < width * channels; x++)
			img.row(y)[x] = static_cast<uint8_t>(40 + x + 2 * y);
	return img;
}

// The pointer is into the string itself, so the string must outlive its use and stay unchanged.
const uint8_t *bytes(const std::string &s)
{
	return reinterpret_cast<const uint8_t *>(s.data());
}

TEST(ImageLimits, TheHeaderGivesTheSizeAndTheLimitsRefuseIt)
{
	const std::string jpeg = jpeg_of(grey_pattern(64, 48, 3));
	ASSERT_FALSE(jpeg.empty());
	struct declared_case {
		const char *name;
		std::string data;
		uint32_t width, height;
		const char *refusal;
	};
	// The wide PNG has only 2560000 pixels, so the limit on a side must refuse it. The others keep
	// both sides within 16384 and fail on the pixel count: 33554432 is 8192 x 4096, and 8193 x
	// 4097 is just above it.
	const declared_case cases[] = {
		{"wide PNG", png_declaring(40000, 64), 40000, 64,
		 "image size 40000x64 is not 1 to 16384 a side"},
		{"PNG bomb", png_declaring(16000, 16000), 16000, 16000,
		 "image size 16000x16000 is 256000000 pixels, more than the 33554432 an image may "
		 "have here"},
		{"JPEG bomb", jpeg_claiming(jpeg, 16000, 16000), 16000, 16000,
		 "image size 16000x16000 is 256000000 pixels, more than the 33554432 an image may "
		 "have here"},
		{"PGM bomb", "P5\n16000 16000\n255\n" + std::string(100, '\0'), 16000, 16000,
		 "image size 16000x16000 is 256000000 pixels, more than the 33554432 an image may "
		 "have here"},
		{"PPM of 8193 x 4097", "P6\n8193 4097\n255\n" + std::string(100, '\0'), 8193, 4097,
		 "image size 8193x4097 is 33566721 pixels, more than the 33554432 an image may "
		 "have here"},
	};
	for (const declared_case &c : cases) {
		SCOPED_TRACE(c.name);
		image_header h{};
		std::string error;
		// Reading the header must succeed even for a size over the limits; the refusal belongs to
		// the check that follows.
		ASSERT_TRUE(read_image_header(bytes(c.data), c.data.size(), h, error)) << error;
		EXPECT_EQ(h.width, c.width);
		EXPECT_EQ(h.height, c.height);
		EXPECT_FALSE(check_image_limits(h, default_image_limits, error));
		EXPECT_EQ(error, c.refusal);
		/* The whole read stops there, not in the decoder. */
		image out;
		EXPECT_FALSE(read_image_data(bytes(c.data), c.data.size(), out, error));
		EXPECT_EQ(error, c.refusal);
		// No pixels may be left in the image after a refusal, so the declared size never turns
		// into a buffer of that size.
		EXPECT_TRUE(out.pixels.empty());
	}
}

TEST(ImageLimits, ACallersLimitsBoundWhatIsDecoded)
{
	temp_root root;
	const image in = grey_pattern(64, 48, 1);
	std::string error;
	const std::string path = root.path() + "/small.png";
	ASSERT_TRUE(write_png_file(path, in, error)) << error;

	image out;
	// 64 x 48 is 3072 pixels, just over the 3000 allowed, while the side and the file size stay
	// within their limits.
	const image_limits few_pixels{16384, 3000, image_max_file_bytes};
	EXPECT_FALSE(read_image_file(path, out, error, few_pixels));
	EXPECT_EQ(error, path + ": image size 64x48 is 3072 pixels, more than the 3000 an "
				"image may have here");
	const image_limits few_bytes{16384, image_max_pixels, 100};
	EXPECT_FALSE(read_image_file(path, out, error, few_bytes));
	EXPECT_EQ(error, path + ": the file is larger than 100 bytes, the most an image file "
				"may have here");
	// The limit on file size also holds when only the header is wanted.
	image_header h{};
	EXPECT_FALSE(read_image_file_header(path, few_bytes, h, error));
	EXPECT_EQ(error, path + ": the file is larger than 100 bytes, the most an image file "
				"may have here");
	// The same file reads well with the default limits, so the refusals above came from the limits
	// and not from the file.
	ASSERT_TRUE(read_image_file(path, out, error)) << error;
	EXPECT_EQ(out.pixels, in.pixels);
}

TEST(ImageLimits, OnlyRegularFilesAreRead)
{
	temp_root root;
	for (const special_file &s : special_files) {
		SCOPED_TRACE(s.name);
		const std::string path = root.path() + "/" + s.name;
		ASSERT_TRUE(make_special_file(path, s.kind));
		// The guard needs a name: an unnamed temporary would be destroyed at the end of this
		// statement, before the reads it is meant to cover.
		const hang_guard guard;
		image out;
		image_header h{};
		std::string error;
		EXPECT_FALSE(read_image_file(path, out, error));
		EXPECT_EQ(error, "'" + path + "' is not a regular file");
		EXPECT_FALSE(read_image_file_header(path, default_image_limits, h, error));
		EXPECT_EQ(error, "'" + path + "' is not a regular file");
	}
}

/* A photo's Exif and colour profile may come before the frame header,
 * beyond the first bytes that a header read looks at. */
TEST(ImageLimits, AHeaderBehindLargeSegmentsIsFound)
{
	temp_root root;
	const image in = grey_pattern(40, 24, 3);
	std::string jpeg = jpeg_of(in);
	ASSERT_FALSE(jpeg.empty());
	std::string segments;
	// A JPEG segment's length counts its own two bytes but not the marker: 0xfff0 is 65520, so
	// 65518 bytes of filling follow. With the marker each segment takes 65522 bytes, and the three
	// together 196566.
	for (int i = 0; i < 3; i++) {
		segments += "\xff\xe2";
		segments += static_cast<char>(0xff);
		segments += static_cast<char>(0xf0);
		segments += std::string(0xfff0 - 2, 'x');
	}
	// Offset 2 is just after the start-of-image marker, which must stay first for the file to
	// count as a JPEG.
	jpeg.insert(2, segments);
	const std::string path = root.path() + "/profile.jpg";
	ASSERT_TRUE(g_file_set_contents(path.c_str(), jpeg.data(), gssize(jpeg.size()), nullptr));

	image_header h{};
	std::string error;
	ASSERT_TRUE(read_image_file_header(path, default_image_limits, h, error)) << error;
	EXPECT_EQ(h.format, image_format::jpeg);
	EXPECT_EQ(h.width, 40u);
	EXPECT_EQ(h.height, 24u);
	image out;
	ASSERT_TRUE(read_image_file(path, out, error)) << error;
	EXPECT_EQ(out.width, 40u);

	/* Cut within those segments, the file has no header to find. */
	const std::string cut = root.path() + "/cut.jpg";
	// The first segment ends at byte 65524 and the second at 131046, so a cut at 100000 falls
	// inside the second, before any frame header.
	ASSERT_TRUE(g_file_set_contents(cut.c_str(), jpeg.data(), 100000, nullptr));
	EXPECT_FALSE(read_image_file_header(cut, default_image_limits, h, error));
	EXPECT_EQ(error, cut + ": broken JPEG: the data ends before the frame header");
}

/* Grey is the luma of ITU-R BT.601 whatever the format: a colour photo
 * gives the board's corners that its grey copy would. */
TEST(ImageLimits, GreyIsTheLumaOfEveryFormat)
{
	// The largest byte is 40 + 47 + 14 = 101, so nothing wraps and the picture stays smooth enough
	// for the JPEG tolerance below.
	const image rgb = grey_pattern(16, 8, 3);
	auto luma = [&](size_t i) {
		const uint8_t *p = rgb.pixels.data() + 3 * i;
		// The weights add up to 16384, or 1 << 14, and 8192 is half of that, for rounding. The
		// first pixel (40, 41, 42) gives 668713 + 8192 = 676905, which shifts down to 41.
		return (p[0] * 4899 + p[1] * 9617 + p[2] * 1868 + 8192) >> 14;
	};
	temp_root root;
	std::string error;
	const std::string png = root.path() + "/rgb.png";
	ASSERT_TRUE(write_png_file(png, rgb, error)) << error;
	const std::string ppm_path = root.path() + "/rgb.ppm";
	std::string ppm = "P6\n16 8\n255\n";
	ppm.append(reinterpret_cast<const char *>(rgb.pixels.data()), rgb.pixels.size());
	ASSERT_TRUE(g_file_set_contents(ppm_path.c_str(), ppm.data(), gssize(ppm.size()), nullptr));
	const std::string jpeg_path = root.path() + "/rgb.jpg";
	const std::string jpeg = jpeg_of(rgb, 100);
	ASSERT_TRUE(
		g_file_set_contents(jpeg_path.c_str(), jpeg.data(), gssize(jpeg.size()), nullptr));

	struct grey_case {
		std::string path;
		int tolerance; /* libpng's rounding; JPEG's loss */
	};
	// Tolerance 0 for the PPM means that the reader must round exactly as the lambda above does,
	// so a change to its weights or rounding has to be made in both places.
	for (const grey_case &c :
	     {grey_case{ppm_path, 0}, grey_case{png, 1}, grey_case{jpeg_path, 4}}) {
		SCOPED_TRACE(c.path);
		image out;
		ASSERT_TRUE(read_image_file(c.path, out, error, default_image_limits,
					    image_colour::grey))
			<< error;
		ASSERT_EQ(out.channels, 1u);
		// One byte per pixel is required before the loop, since luma(i) reads the colour pixel
		// with the same index.
		ASSERT_EQ(out.pixels.size(), size_t{16} * 8);
		for (size_t i = 0; i < out.pixels.size(); i++)
			EXPECT_NEAR(out.pixels[i], luma(i), c.tolerance) << i;
	}
}

} /* namespace */
