/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <string>

/*
 * Small file systems for fault tests. They need root (CAP_SYS_ADMIN); each
 * test program first moves into a mount namespace of its own, so that its
 * mounts go away with it however it ends.
 */
namespace lc_test {

/* Empty when mounts can be made here, else why not (for GTEST_SKIP). */
std::string mounts_unavailable();
/* A tmpfs of `bytes` over `dir`. Throws std::runtime_error. */
void mount_tmpfs(const std::string &dir, size_t bytes);
void remount_read_only(const std::string &dir, bool read_only);
void unmount(const std::string &dir);
/* Writes `path` until the file system is full; returns the bytes written. */
size_t fill_file_system(const std::string &path);

} /* namespace lc_test */
