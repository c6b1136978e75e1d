/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

/* Marks the definition of an exported function; everything else is hidden
 * by -fvisibility=hidden and the version script. */
#define LC_EXPORT extern "C" __attribute__((visibility("default")))
