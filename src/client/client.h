/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

/* Internal interface of the service client: the handle, the one call that
 * every method wrapper makes, and the locks of the update callbacks. */

#include <gio/gio.h>

#include "client/service_names.h"
#include "lens_correction.h"

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

/* No interface description: neither arguments nor replies are type-checked
 * by GDBus, so the wrappers check every reply themselves. */
inline constexpr GDBusProxyFlags lc_proxy_flags = G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES;
inline constexpr int lc_call_timeout_ms = 10000;

/* Source name of the client's fatal assertions. */
inline constexpr char lc_client_source[] = "lens_correction_client";

struct lc_client {
	GMainLoop *main_loop;	    /* non-null exactly in private-context mode */
	GMainContext *main_context; /* the handle's own context, or null */
	GDBusProxy *proxy;
};

/*
 * Calls method on the service through the handle's proxy and waits for the
 * reply, at most lc_call_timeout_ms. args is a tuple whose floating
 * reference is consumed, or null. Returns the reply tuple (owned by the
 * caller) or null with *error set; *error must be null on entry.
 */
GVariant *gdbus_call(lc_client *client, const char *method, GVariant *args, GError **error);

/* GLib's fatal assertion, reported under the client's source name with the
 * function name and the expression text given. It does not return. */
[[noreturn]] inline void lc_client_assertion_failed(const char *function, int line,
						    const char *expression)
{
	g_assertion_message_expr(nullptr, lc_client_source, line, function, expression);
}
#define lc_client_assert(expr)                                                                     \
	do {                                                                                       \
		if (G_UNLIKELY(!(expr)))                                                           \
			lc_client_assertion_failed(__func__, __LINE__, #expr);                     \
	} while (0)

/*
 * The two process-wide mutexes of the update callbacks. GMutex lives in
 * GLib, which ThreadSanitizer does not see into, so under TSan the lock
 * and unlock are announced to it; otherwise these are plain GMutex calls.
 */
inline void lc_mutex_lock(GMutex *mutex)
{
#if defined(__SANITIZE_THREAD__)
	__tsan_mutex_pre_lock(mutex, 0);
#endif
	g_mutex_lock(mutex);
#if defined(__SANITIZE_THREAD__)
	__tsan_mutex_post_lock(mutex, 0, 0);
#endif
}

inline void lc_mutex_unlock(GMutex *mutex)
{
#if defined(__SANITIZE_THREAD__)
	__tsan_mutex_pre_unlock(mutex, 0);
#endif
	g_mutex_unlock(mutex);
#if defined(__SANITIZE_THREAD__)
	__tsan_mutex_post_unlock(mutex, 0);
#endif
}

/* Holds a mutex for the lifetime of a scope. */
struct lc_mutex_locker {
	explicit lc_mutex_locker(GMutex *m) : mutex(m) { lc_mutex_lock(mutex); }
	~lc_mutex_locker() { lc_mutex_unlock(mutex); }
	lc_mutex_locker(const lc_mutex_locker &) = delete;
	lc_mutex_locker &operator=(const lc_mutex_locker &) = delete;
	GMutex *mutex;
};

/* The states of the update signal's proxy. */
enum : int { lc_proxy_state_none = 0, lc_proxy_state_creating = 1, lc_proxy_state_ready = 2 };

/* What the update-signal machinery is doing, for tests; the programs ask
 * lc_get_updates_connection(). */
struct lc_updates_snapshot {
	int proxy_state; /* lc_proxy_state_none, lc_proxy_state_creating or lc_proxy_state_ready */
	bool has_proxy;
	uint32_t nbr_callbacks;
	unsigned creations_started;  /* since the process started */
	unsigned creations_finished; /* completed, failed or abandoned */
	bool reconnecting;	     /* a lost connection is being recovered */
	unsigned reconnect_attempts; /* failed attempts of this recovery */
	bool own_connection;	     /* the proxy is on a connection of its own */
	GDBusProxy *proxy;	     /* borrowed: valid until the proxy is cleared */
};
lc_updates_snapshot lc_updates_inspect(void);
