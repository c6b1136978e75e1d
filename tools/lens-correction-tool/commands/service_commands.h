/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

/* get and set with --service: through the running lens-correctiond, with
 * the library's client family, instead of on the camera's files. */

#include "cli/args.h"
#include "commands/set_request.h"

namespace lct {

int get_through_service(const parsed_args &args);
int set_through_service(const parsed_args &args, const set_request &q);

/* Refuses what --service does not go with (--root); sets --address. */
void prepare_service_use(const parsed_args &args);

} /* namespace lct */
