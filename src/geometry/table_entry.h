/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

/*
 * One 8-byte entry of the warping hardware's table: two little-endian
 * 32-bit words whose bits 0-17 hold the source column and row with
 * hw_frac_bits fraction bits, as 18-bit two's complement. Bits 18-31 of
 * each word belong to the hardware and keep what the buffer held.
 */

#include <bit>
#include <stdint.h>
#include <string.h>

constexpr uint32_t lc_table_entry_size = 8;
constexpr uint32_t lc_table_position_mask = 0x3ffff;

/* The shift of a source position into the entry format: a count of 32 or
 * more, or a negative one taken as unsigned, shifts everything out. */
static inline uint32_t lc_table_shift(int32_t hw_frac_bits)
{
	return static_cast<uint32_t>(hw_frac_bits) < 32 ? static_cast<uint32_t>(hw_frac_bits) : 32;
}

/* A whole-pixel source coordinate in the entry format, low 32 bits. */
static inline uint32_t lc_table_position(int32_t pixel, uint32_t shift)
{
	return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<uint32_t>(pixel)) << shift);
}

static inline void lc_table_entry_write(uint8_t *entry, uint32_t x, uint32_t y)
{
	constexpr uint32_t m = lc_table_position_mask;

	if constexpr (std::endian::native == std::endian::little) {
		/* two words, read and written one by one: a merged 64-bit access
		 * costs more work to split and join again than it saves */
		uint32_t w;
		memcpy(&w, entry, sizeof(w));
		w = (w & ~m) | (x & m);
		memcpy(entry, &w, sizeof(w));
		memcpy(&w, entry + 4, sizeof(w));
		w = (w & ~m) | (y & m);
		memcpy(entry + 4, &w, sizeof(w));
	} else {
		entry[0] = static_cast<uint8_t>(x);
		entry[1] = static_cast<uint8_t>(x >> 8);
		entry[2] = static_cast<uint8_t>((entry[2] & 0xfc) | ((x >> 16) & 3));
		entry[4] = static_cast<uint8_t>(y);
		entry[5] = static_cast<uint8_t>(y >> 8);
		entry[6] = static_cast<uint8_t>((entry[6] & 0xfc) | ((y >> 16) & 3));
	}
}
