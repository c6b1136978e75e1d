/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "digest_cases.h"

#include <glib.h>
#include <string.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "lens_correction.h"
#include "temp_root.h"

#include "geometry/geometry.h"

namespace lc_target {

namespace {

/* Sentinel for the mode-2 edge values: shows whether they were written. */
constexpr int32_t untouched = 0x5a5a5a5a;
// Reduces the library's geometry results for one configuration to SHA-256 strings that can be
// compared across machines. compute_digests() writes the case as a configuration file under a
// temporary root, initialises the library from it, and passes through the table, point, field of
// view and crop factor functions, which feed their results to a byte_sink. The library's calls
// take no handle, so the configuration is process-wide state and the order of set-up, calculation
// and freeing matters. The last two functions read and write the text form in which digests are
// kept.
constexpr size_t guard_bytes = 16;

/* Bytes in a fixed order, independent of the machine. */
class byte_sink {
public:
	// Shifts instead of copying memory, so the low byte comes first on any host: 0x01020304 is
	// stored as 04 03 02 01.
	void add_u32(uint32_t v)
	{
		for (int i = 0; i < 4; i++)
			bytes_.push_back(static_cast<unsigned char>(v >> (8 * i)));
	}
	void add_i32(int32_t v) { add_u32(static_cast<uint32_t>(v)); }
	// Takes the exact bit pattern, low half first. Results that differ in the last bit, or 0.0 and
	// -0.0, therefore give different digests.
	void add_double(double v)
	{
		uint64_t bits;
		memcpy(&bits, &v, sizeof bits);
		add_u32(static_cast<uint32_t>(bits));
		add_u32(static_cast<uint32_t>(bits >> 32));
	}
	void add_bytes(const unsigned char *p, size_t n) { bytes_.insert(bytes_.end(), p, p + n); }
	std::string sha256() const
	{
		g_autofree char *hex = g_compute_checksum_for_data(G_CHECKSUM_SHA256, bytes_.data(),
								   bytes_.size());
		return hex;
	}

private:
	std::vector<unsigned char> bytes_;
};

// Independent of the locale, with '.' as the decimal point, and precise enough that parsing the
// text gives back the same double.
std::string format_double(double v)
{
	char buf[G_ASCII_DTOSTR_BUF_SIZE];
	return g_ascii_dtostr(buf, sizeof buf, v);
}

std::string configuration_text(const geometry_case &c)
{
	std::ostringstream s;
	s << "# digest case " << c.name << "\n"
	  << "[Fixmath]\nMathFracBits=" << c.math_frac_bits << "\nHWFracBits=" << c.hw_frac_bits
	  << "\n\n[Coefficients]\nNbrCoeffs=4\n";
	for (int i = 0; i < 4; i++)
		s << "c" << i + 1 << "=" << format_double(c.manual[i]) << "\n";
	s << "\n[Control]\nMode=" << c.mode << "\nDisableImageStabilization=0\n\n";
	/* Wide limits: every automatic value of the table is accepted. */
	for (int i = 0; i < 4; i++)
		s << "[CoefficientControlData.c" << i + 1
		  << "]\nReadOnly=false\nDefaultValue=" << format_double(c.manual[i])
		  << "\nMax=1000000000\nMin=-1000000000\n"
		  << "Resolution=0.001\n\n";
	s << "[Alignment]\nCropFactor=" << format_double(c.alignment) << "\n\n"
	  << "[SensorAnalysisReadStatus]\nSensorAnalysisRead=1\n\n"
	  << "[OpticalAxis]\nx=" << c.axis_x << "\ny=" << c.axis_y << "\nr=" << c.axis_r
	  << "\nReadOnly=false\n";
	return s.str();
}

std::string table_digest(const geometry_case &c)
{
	// One grid point per 32 pixels, rounded up, plus the closing one, at 8 bytes each. 1920x1080
	// gives 61 columns and 35 rows, so 17080 bytes; an odd width of 1001 gives 33 columns.
	const size_t cols = (c.width + 31) / 32 + 1;
	const size_t rows = (c.height + 31) / 32 + 1;
	const size_t size = cols * rows * 8;

	/* A pattern, not zeros: the bits the table must keep are seen too. */
	std::vector<unsigned char> table(size + guard_bytes);
	// 37 is odd, so the byte values repeat only after 256 entries.
	for (size_t i = 0; i < table.size(); i++)
		table[i] = static_cast<unsigned char>(i * 37 + 11);
	// The library is not told the buffer's length, so a copy of the bytes behind the table is the
	// only way to notice an overrun.
	const std::vector<unsigned char> before(table.begin() + static_cast<long>(size),
						table.end());

	int32_t top = untouched, bottom = untouched, left = untouched, right = untouched;
	const int rc = lens_correction_calculate_transformation_table(table.data(), &top, &bottom,
								      &left, &right);
	if (!std::equal(before.begin(), before.end(), table.begin() + static_cast<long>(size)))
		throw std::runtime_error(std::string(c.name) + ": table written past its end");

	byte_sink sink;
	// The return code and the edges are hashed too, so a change in whether an edge is written
	// changes the digest even when the table stays the same.
	sink.add_i32(rc);
	sink.add_i32(top);
	sink.add_i32(bottom);
	sink.add_i32(left);
	sink.add_i32(right);
	sink.add_bytes(table.data(), size);
	return sink.sha256();
}

std::string points_digest(const geometry_case &c)
{
	byte_sink sink;
	auto map = [&sink](int x, int y) {
		// A fixed start value keeps the digest repeatable should the call leave an output
		// unwritten.
		int ox = -7, oy = -7;
		lens_correction_calculate_lens_corrected_point_i(x, y, &ox, &oy);
		sink.add_i32(ox);
		sink.add_i32(oy);
	};
	/* The corner first: it sets the corner factor of every later point. */
	map(0, 0);
	// Signed on purpose: compared with an unsigned limit, the start value -40 would become huge
	// and the loops would end at once.
	const int w = static_cast<int>(c.width), h = static_cast<int>(c.height);
	// Starts outside the image. The steps are not multiples of 32, so the points fall at varying
	// places within the grid cells.
	for (int y = -40; y <= h + 40; y += 47)
		for (int x = -40; x <= w + 40; x += 59)
			map(x, y);
	// The steps can miss the far corner: at width 1920 the last x is -40 + 33 * 59 = 1907, not
	// 1919.
	map(w - 1, h - 1);
	map(c.axis_x, c.axis_y);
	return sink.sha256();
}

std::string fov_digest()
{
	static constexpr double angles[][2] = {
		{90.0, 60.0}, {120.0, 70.0}, {60.0, 40.0}, {100.5, 56.25}, {10.0, 5.0},
	};
	byte_sink sink;
	// The angles are the same for all cases; only the configuration loaded by compute_digests()
	// differs.
	for (const auto &a : angles) {
		double h = -1.0, v = -1.0;
		lens_correction_calculate_lens_corrected_fov(a[0], a[1], &h, &v);
		sink.add_double(h);
		sink.add_double(v);
	}
	return sink.sha256();
}

std::string crop_factor_digest()
{
	static constexpr double coefficients[][4] = {
		{1.0, 0.0, 0.0, 0.0},	   {1.0, 0.0, -0.1, 0.0},      {1.0, 0.0, 0.1, 0.0},
		{0.3097, 0.1, -0.2, 0.05}, {1.02, -0.05, 0.08, -0.03}, {0.0, 0.0, 0.0, 0.0},
		{0.9, 0.2, -0.35, 0.1},	   {1.0, 0.0, -0.3, 0.0},
	};
	byte_sink sink;
	for (const auto &k : coefficients)
		sink.add_double(lens_correction_calculate_crop_factor(k[0], k[1], k[2], k[3]));
	return sink.sha256();
}

} /* namespace */

// The table is built on the first call and lives until the program ends, so references to its
// cases stay valid. A name is the key in the digest file, so it must be unique and free of white
// space; it also serves as the gtest parameter name, which allows only letters, digits and
// underscores.
const std::vector<geometry_case> &geometry_cases()
{
	/* name, size, frac bits (math, hw), axis (x, y, r), mode, alignment,
	 * manual c1..c4, automatic c1..c4 */
	/* clang-format off */
	static const std::vector<geometry_case> cases = {
		{"hd_barrel_mode0",          1920, 1080, 16, 4, 960,  540, 800,  0, 0.0,  {1.0, 0.0, -0.1, 0.0},              {1.0, 0.0, 0.0, 0.0}},
		{"hd_pincushion_mode1",      1920, 1080, 16, 4, 960,  540, 800,  1, 0.0,  {1.0, 0.0, 0.1, 0.0},               {1.0, 0.0, 0.0, 0.0}},
		{"hd_auto_mode2",            1920, 1080, 16, 4, 960,  540, 800,  2, 0.0,  {1.0, 0.0, 0.0, 0.0},               {1.0, 0.0, -0.1, 0.0}},
		{"hd_auto_mode2_align_full", 1920, 1080, 16, 4, 960,  540, 800,  2, 1.0,  {1.0, 0.0, 0.0, 0.0},               {1.0, 0.0, -0.1, 0.0}},
		{"hd_auto_mode2_align_half", 1920, 1080, 16, 5, 955,  547, 790,  2, 0.5,  {1.0, 0.0, 0.0, 0.0},               {1.02, -0.05, 0.08, -0.03}},
		{"hd_pincushion_mode2",      1920, 1080, 16, 4, 960,  540, 800,  2, 0.0,  {1.0, 0.0, 0.0, 0.0},               {1.0, 0.0, 0.1, 0.0}},
		{"p720_off_axis_mode2",      1280, 720,  14, 5, 600,  380, 700,  2, 0.25, {1.0, 0.0, 0.0, 0.0},               {0.98, 0.01, -0.12, 0.02}},
		{"mp4_frac12_mode0",         2688, 1520, 12, 3, 1344, 760, 1500, 0, 0.0,  {1.0, 0.02, -0.2, 0.05},            {1.0, 0.0, 0.0, 0.0}},
		{"vga_frac0_mode0",          640,  480,  0,  4, 320,  240, 300,  0, 0.0,  {1.0, 0.0, 1.0, 0.0},               {1.0, 0.0, 0.0, 0.0}},
		{"odd_size_frac18_mode2",    1001, 777,  18, 6, 500,  388, 600,  2, 0.3,  {1.0, 0.0, 0.0, 0.0},               {1.0, 0.0, -0.25, 0.05}},
		{"hd_frac20_mode2",          1920, 1080, 20, 2, 960,  540, 800,  2, 0.0,  {1.0, 0.0, 0.0, 0.0},               {0.97, 0.03, -0.15, 0.04}},
		{"strong_barrel_mode0",      1920, 1080, 16, 4, 960,  540, 800,  0, 0.0,  {1.0, -0.2, -0.6, 0.3},             {1.0, 0.0, 0.0, 0.0}},
		{"saturated_mode0",          1920, 1080, 16, 4, 960,  540, 800,  0, 0.0,  {40000.0, -40000.0, 1.0e9, -1.0e9}, {1.0, 0.0, 0.0, 0.0}},
		{"saturated_mode2",          1920, 1080, 16, 4, 960,  540, 800,  2, 0.0,  {1.0, 0.0, 0.0, 0.0},               {40000.0, 0.0, -40000.0, 0.0}},
		{"axis_at_corner_mode0",     1920, 1080, 16, 4, 2,    2,   800,  0, 0.0,  {1.0, 0.0, -0.1, 0.0},              {1.0, 0.0, 0.0, 0.0}},
	};
	/* clang-format on */
	return cases;
}

void PrintTo(const geometry_case &c, std::ostream *os)
{
	*os << c.name;
}

case_digests compute_digests(const geometry_case &c)
{
	// Must outlive the library calls below, since the library's paths point into it only while it
	// lives.
	lc_test::temp_root root;
	root.write(lc_test::temp_root::config_file, configuration_text(c));

	// Drops what an earlier case left in this process, so that a case gives the same digests alone
	// or after others.
	lens_correction_free();
	reset_scale_cache();
	if (lens_correction_init() != 0)
		throw std::runtime_error(std::string(c.name) + ": lens_correction_init failed");
	// table_digest() sizes its buffer from the same width and height; the two must agree or the
	// library would write past the end.
	lens_correction_init_table(c.width, c.height);

	// Indices count from 0 here: index 0 is c1 of the configuration and index 3 is c4.
	const uint32_t indices[4] = {0, 1, 2, 3};
	if (lens_correction_set_auto_coefficients(4, indices, c.automatic) != 0)
		throw std::runtime_error(std::string(c.name) + ": automatic coefficients refused");

	case_digests d;
	// The order is kept fixed because these calls share the library's state, such as the corner
	// factor set in points_digest().
	d["table"] = table_digest(c);
	d["points"] = points_digest(c);
	d["fov"] = fov_digest();
	d["crop_factor"] = crop_factor_digest();

	// Skipped when something above throws; the call at the start of the next case then does this
	// work.
	lens_correction_free();
	return d;
}

std::map<std::string, case_digests> read_digest_file(const std::string &path)
{
	std::ifstream in(path);
	if (!in)
		throw std::runtime_error("cannot read " + path);
	std::map<std::string, case_digests> all;
	std::string line;
	while (std::getline(in, line)) {
		if (line.empty() || line[0] == '#')
			continue;
		std::istringstream fields(line);
		std::string name, kind, digest;
		// Fields are split at white space and text after the third is ignored; fewer than three is
		// an error.
		if (!(fields >> name >> kind >> digest))
			throw std::runtime_error("bad line in " + path + ": " + line);
		// For a repeated name and kind the last line wins.
		all[name][kind] = digest;
	}
	return all;
}

std::string format_digest_lines(const std::string &name, const case_digests &d)
{
	std::string out;
	// The map iterates in key order, so the lines come out as crop_factor, fov, points, table on
	// each run.
	for (const auto &[kind, digest] : d)
		out += name + " " + kind + " " + digest + "\n";
	return out;
}

} /* namespace lc_target */
