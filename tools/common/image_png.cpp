/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * libpng reports errors by longjmp: the functions below keep every object
 * with a destructor outside the jump (declared before setjmp, in the frame
 * that catches it), and the callbacks hold only plain data.
 */
#include "common/image_png.h"

#include <errno.h>
#include <glib.h>
#include <png.h>
#include <string.h>

#include <vector>

#include "common/output_file.h"

namespace lct {

namespace {

// Converts between PNG data and the program's image type through libpng, and writes finished PNG
// files. read_png_header takes the size from the first 24 bytes without libpng; decode_png then
// receives that header, holds the full decode to it and turns the samples into 8 bits a channel.
// While libpng runs, a failure goes through on_error, which stores the message in a png_failure
// and jumps back to the setjmp of the running function, where the libpng structs are freed.
// write_png_file wraps write_png_stream in an output_file, so the result is committed only after
// the whole picture was written.
struct png_failure {
	char message[256];
};

// The unread rest of a PNG held in memory. The bytes stay the caller's, and at never passes size,
// which read_bytes relies on for its subtraction.
struct png_source {
	const uint8_t *data;
	size_t size;
	size_t at;
};

// libpng requires that an error handler does not return, hence the jump. The message is copied
// first, cut to 255 characters if longer, because libpng's own text may not outlive the call.
void on_error(png_structp png, png_const_charp message)
{
	auto *f = static_cast<png_failure *>(png_get_error_ptr(png));
	g_strlcpy(f->message, message, sizeof(f->message));
	png_longjmp(png, 1);
}

// Warnings are dropped: libpng goes on after them, and without this handler it would print them to
// stderr.
void on_warning(png_structp, png_const_charp)
{
}

void read_bytes(png_structp png, png_bytep out, png_size_t n)
{
	auto *src = static_cast<png_source *>(png_get_io_ptr(png));
	// Comparing with what is left, rather than adding n to at, cannot overflow. png_error jumps
	// away, so the copy below is not reached when data is short.
	if (n > src->size - src->at)
		png_error(png, "the PNG data ends early");
	memcpy(out, src->data + src->at, n);
	src->at += n;
}

} /* namespace */

bool read_png_header(const uint8_t *data, size_t size, image_header &out, bool &ends_early,
		     std::string &error)
{
	/* signature (8), then the IHDR chunk: length (4), type (4), width (4),
	 * height (4), ... */
	constexpr size_t ihdr_end = 24;
	// 24 is where the height ends: 8 + 4 + 4 + 4 + 4. Fewer bytes mean that more data may help;
	// the failures further down leave ends_early false, as more data would not change them.
	ends_early = size < ihdr_end;
	if (ends_early) {
		error = "broken PNG: the data ends before its IHDR chunk";
		return false;
	}
	// PNG stores numbers with the high byte first: 00 00 02 80 is 2 * 256 + 128 = 640. Each byte
	// is widened before its shift, since a plain int could overflow at 24 bits.
	auto be32 = [](const uint8_t *p) {
		return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
	};
	// The length of an IHDR chunk is 13 by the PNG standard. The 8 signature bytes before it are
	// not compared here.
	if (be32(data + 8) != 13 || memcmp(data + 12, "IHDR", 4) != 0) {
		error = "broken PNG: no IHDR chunk after the signature";
		return false;
	}
	const uint32_t width = be32(data + 16);
	const uint32_t height = be32(data + 20);
	/* PNG's own bound: 2^31 - 1 a side. */
	if (width == 0 || height == 0 || width > 0x7fffffff || height > 0x7fffffff) {
		error = "broken PNG: the IHDR chunk gives a size of " + std::to_string(width) +
			"x" + std::to_string(height);
		return false;
	}
	out = {image_format::png, width, height};
	return true;
}

bool decode_png(const uint8_t *data, size_t size, const image_header &header, image_colour colour,
		image &out, std::string &error)
{
	// Reading starts behind the signature, so size must be at least 8. Data that passed
	// read_png_header has 24 or more.
	constexpr size_t signature_size = 8;
	png_failure failed{};
	png_source src{data, size, signature_size};
	std::vector<png_bytep> rows;

	png_structp png =
		png_create_read_struct(PNG_LIBPNG_VER_STRING, &failed, on_error, on_warning);
	png_infop info = png ? png_create_info_struct(png) : nullptr;
	// Covers a failure of either call: png_destroy_read_struct accepts a null png. No jump target
	// is set yet, so nothing before this point may rely on the setjmp below.
	if (!info) {
		png_destroy_read_struct(&png, nullptr, nullptr);
		error = "out of memory for the PNG reader";
		return false;
	}
	// Returns 0 at first and 1 when on_error jumps back. An error in the calls below ends here,
	// and out is emptied so that no half-decoded picture gets out.
	if (setjmp(png_jmpbuf(png))) {
		png_destroy_read_struct(&png, &info, nullptr);
		error = std::string("broken PNG: ") + failed.message;
		out = image{};
		return false;
	}

	/* What the header said, which the caller has checked. */
	png_set_user_limits(png, header.width, header.height);
	// Must agree with the start offset in src: libpng then expects a chunk next instead of the
	// signature.
	png_set_sig_bytes(png, signature_size);
	png_set_read_fn(png, &src, read_bytes);
	png_read_info(png, info);

	// Type and depth as stored in the file. They choose the conversions, so they are taken before
	// png_read_update_info changes info to describe the converted rows.
	const int color_type = png_get_color_type(png, info);
	const int bit_depth = png_get_bit_depth(png, info);
	const bool grey = colour == image_colour::grey;
	if (color_type == PNG_COLOR_TYPE_PALETTE)
		png_set_palette_to_rgb(png);
	if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8)
		png_set_expand_gray_1_2_4_to_8(png);
	// The grey weights are in units of 1/100000: 29900 red, 58700 green, and libpng gives blue the
	// remaining 11400. The colour bit is also set in the palette type, so palette images are
	// converted too.
	if (grey) {
		/* The luma of ITU-R BT.601, as JPEG's Y and OpenCV's grey;
		 * no alpha. */
		if (color_type & PNG_COLOR_MASK_COLOR)
			png_set_rgb_to_gray_fixed(png, 1, 29900, 58700);
		/* A palette's transparency (tRNS) becomes an alpha channel
		 * when the palette is expanded: strip that too. */
		if ((color_type & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS))
			png_set_strip_alpha(png);
	} else if (png_get_valid(png, info, PNG_INFO_tRNS)) {
		png_set_tRNS_to_alpha(png);
	}
	// With 16-bit samples reduced and the small ones expanded, each channel takes one byte, as the
	// row size test below expects.
	if (bit_depth == 16)
		png_set_scale_16(png);
	// Has to come before png_read_update_info; png_read_image then runs all passes of an
	// interlaced file.
	png_set_interlace_handling(png);
	png_read_update_info(png, info);

	const uint32_t width = png_get_image_width(png, info);
	const uint32_t height = png_get_image_height(png, info);
	const uint32_t channels = png_get_channels(png, info);
	if (width != header.width || height != header.height) {
		png_destroy_read_struct(&png, &info, nullptr);
		error = "broken PNG: its size is not the one its header gave";
		return false;
	}
	// One byte a sample is what make_image is asked to hold. A longer libpng row would run over
	// the end of its row in out.
	if (png_get_rowbytes(png, info) != size_t{width} * channels ||
	    !make_image(width, height, channels, out)) {
		png_destroy_read_struct(&png, &info, nullptr);
		error = "the PNG image does not fit in memory";
		return false;
	}
	// libpng writes straight into the pixels of out through these pointers, without a copy.
	rows.resize(height);
	for (uint32_t y = 0; y < height; y++)
		rows[y] = out.row(y);
	png_read_image(png, rows.data());
	// Reads on to the end chunk, so a file cut off after its last row still fails, by way of
	// read_bytes and the jump.
	png_read_end(png, nullptr);
	png_destroy_read_struct(&png, &info, nullptr);
	return true;
}

bool write_png_stream(FILE *stream, const image &img, std::string &error)
{
	// Indexed by channels - 1: 1 is grey, 2 grey with alpha, 3 RGB, 4 RGB with alpha. The check
	// below keeps the index in range.
	static constexpr int color_types[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA,
					      PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA};
	if (img.channels < 1 || img.channels > 4 || img.width == 0 || img.height == 0) {
		error = "no image to write";
		return false;
	}
	png_failure failed{};
	std::vector<png_bytep> rows(img.height);
	// libpng's row type is not const, but with no transformation set the rows are only read.
	for (uint32_t y = 0; y < img.height; y++)
		rows[y] = const_cast<png_bytep>(img.row(y));

	png_structp png =
		png_create_write_struct(PNG_LIBPNG_VER_STRING, &failed, on_error, on_warning);
	png_infop info = png ? png_create_info_struct(png) : nullptr;
	if (!info) {
		png_destroy_write_struct(&png, nullptr);
		error = "out of memory for the PNG writer";
		return false;
	}
	if (setjmp(png_jmpbuf(png))) {
		png_destroy_write_struct(&png, &info);
		error = std::string("cannot write the PNG: ") + failed.message;
		return false;
	}
	// The stream stays the caller's: it is not closed here, and buffered bytes can still fail when
	// the caller flushes it.
	png_init_io(png, stream);
	png_set_IHDR(png, info, img.width, img.height, 8, color_types[img.channels - 1],
		     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
	/* A quick level: previews are looked at, not archived. */
	png_set_compression_level(png, 3);
	png_write_info(png, info);
	png_write_image(png, rows.data());
	png_write_end(png, nullptr);
	png_destroy_write_struct(&png, &info);
	return true;
}

bool write_png_file(const std::string &path, const image &img, std::string &error, int *err)
{
	output_file out;
	// Stays 0 only on success, and err receives it either way. A failure of the writer that leaves
	// errno at 0, such as an empty image, counts as EIO. Without a commit, the destructor of out
	// drops the temporary file.
	int failed = 0;
	if (!out.open(path, error)) {
		failed = out.error_number();
	} else if (errno = 0, !write_png_stream(out.stream(), img, error)) {
		/* libpng's writer stops at the first failed write, with errno set. */
		failed = errno ? errno : EIO;
		error = out.shown() + ": " + error;
	} else if (!out.commit(error)) {
		failed = out.error_number();
	}
	if (err)
		*err = failed;
	return failed == 0;
}

} /* namespace lct */
