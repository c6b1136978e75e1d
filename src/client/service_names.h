/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

/*
 * The lens-correction service on D-Bus: its well-known name, object,
 * interface and signal, the type of its parameter set and the error names
 * its methods answer with. One copy for the client, the service and their
 * tests, so that the two ends cannot drift apart.
 */

inline constexpr char lc_service_name[] = "com.tovo.LensCorrection";
inline constexpr char lc_service_path[] = "/com/tovo/LensCorrection";
inline constexpr char lc_service_interface[] = "com.tovo.LensCorrection";
inline constexpr char lc_updated_signal[] = "LensCorrectionUpdated";

/* A parameter set: the mode, count, the values, two integers. */
inline constexpr char lc_parameter_set_type[] = "(uuadii)";

/* The service's own error, and the standard ones it answers with. */
inline constexpr char lc_error_not_supported[] = "com.tovo.LensCorrection.Error.NotSupported";
inline constexpr char lc_error_invalid_args[] = "org.freedesktop.DBus.Error.InvalidArgs";
inline constexpr char lc_error_failed[] = "org.freedesktop.DBus.Error.Failed";
inline constexpr char lc_error_access_denied[] = "org.freedesktop.DBus.Error.AccessDenied";
inline constexpr char lc_error_unknown_method[] = "org.freedesktop.DBus.Error.UnknownMethod";
