/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * The fuzz targets' syslog(): formats every message, so that a bad format
 * argument is still seen by the sanitizers, and then drops it. Millions of
 * inputs must neither reach the system logger nor pile up in memory.
 */
#include <stdarg.h>
#include <stdio.h>
#include <syslog.h>

extern "C" {

void __vsyslog_chk(int priority, int flag, const char *format, va_list args);
void __syslog_chk(int priority, int flag, const char *format, ...);

void vsyslog(int, const char *format, va_list args)
{
	char text[1024];
	vsnprintf(text, sizeof text, format, args);
}

void syslog(int priority, const char *format, ...)
{
	va_list args;
	va_start(args, format);
	vsyslog(priority, format, args);
	va_end(args);
}

void __vsyslog_chk(int priority, int, const char *format, va_list args)
{
	vsyslog(priority, format, args);
}

void __syslog_chk(int priority, int, const char *format, ...)
{
	va_list args;
	va_start(args, format);
	vsyslog(priority, format, args);
	va_end(args);
}

} /* extern "C" */
