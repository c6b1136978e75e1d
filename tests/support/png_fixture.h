/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <stdint.h>
#include <zlib.h>

#include <string>

namespace lc_test {

inline void put_be32(std::string &s, uint32_t v)
{
	for (int shift = 24; shift >= 0; shift -= 8)
		s += static_cast<char>((v >> shift) & 0xff);
}

/* One PNG chunk: length, type, data and CRC. */
inline std::string png_chunk(const char *type, const std::string &data)
{
	std::string c;
	put_be32(c, static_cast<uint32_t>(data.size()));
	const std::string body = type + data;
	c += body;
	put_be32(c, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(body.data()),
						static_cast<uInt>(body.size()))));
	return c;
}

/*
 * A PNG of a few hundred bytes whose IHDR declares width x height 8-bit
 * grey, followed by 4 KiB of compressed zero rows: what a decompression
 * bomb looks like to a reader that trusts the header.
 */
inline std::string png_declaring(uint32_t width, uint32_t height)
{
	std::string ihdr;
	put_be32(ihdr, width);
	put_be32(ihdr, height);
	ihdr += std::string("\x08\x00\x00\x00\x00", 5);
	const std::string zeros(4096, '\0');
	uLongf packed_size = compressBound(static_cast<uLong>(zeros.size()));
	std::string packed(packed_size, '\0');
	compress(reinterpret_cast<Bytef *>(packed.data()), &packed_size,
		 reinterpret_cast<const Bytef *>(zeros.data()), static_cast<uLong>(zeros.size()));
	packed.resize(packed_size);
	return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) +
	       png_chunk("IDAT", packed) + png_chunk("IEND", "");
}

} /* namespace lc_test */
