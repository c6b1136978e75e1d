/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>

#include "test_service.h"

/*
 * The camera's image-control service as the block-type query sees it: the
 * property "Get" is answered by `get`, and the GetAll that a new proxy
 * sends gets an empty property list.
 */
namespace lc_test {

inline std::unique_ptr<test_service> image_control_service(const std::string &address,
							   std::function<test_reply()> get)
{
	return std::make_unique<test_service>(
		address, "com.tovo.ImageControl", [get](const test_call &call, GVariant *) {
			if (call.member == "Get")
				return get();
			return test_reply::value(g_variant_new_parsed("(@a{sv} {},)"));
		});
}

/* Answers Get with the block type as the service does: "(v)" holding "s". */
inline std::unique_ptr<test_service> image_control_service(const std::string &address,
							   const std::string &block_type)
{
	return image_control_service(address, [block_type] {
		return test_reply::value(
			g_variant_new("(v)", g_variant_new_string(block_type.c_str())));
	});
}

} /* namespace lc_test */
