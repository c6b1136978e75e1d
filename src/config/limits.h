/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <stdint.h>

/*
 * What the configuration reader accepts at most, shared by the library,
 * the tool and the service. The counts and the file come from a file that
 * anyone with write access to the configuration controls; unbounded, a
 * count drives one allocation and one message per entry, and the file is
 * read whole, enough to have a 32-bit camera's owner process killed for
 * want of memory. Each bound is far above any camera's (4 coefficients, a
 * few devices, a file of a few kilobytes).
 */
inline constexpr uint32_t lc_max_config_file_bytes = 1048576; /* 1 MiB */
inline constexpr uint32_t lc_max_coefficients = 1024;	      /* NbrCoeffs */
inline constexpr uint32_t lc_max_devices = 64;		      /* NbrDevices */
