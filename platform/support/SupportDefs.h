/*
 * Short integer names and the aliases built on them, declared ahead of Errors.h so that it can use
 * them.
 */
#pragma once

// Basic types of the platform layer: fixed-width integers, status codes, time values.

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

typedef int8_t int8;
typedef uint8_t uint8;
typedef int16_t int16;
typedef uint16_t uint16;
typedef int32_t int32;
typedef uint32_t uint32;
typedef int64_t int64;
typedef uint64_t uint64;

typedef int32 status_t;
typedef int64 bigtime_t;
typedef uint32 type_code;
typedef uint32 perform_code;

#include <Errors.h>

#ifndef B_EMPTY_STRING
#define B_EMPTY_STRING ""
#endif

// T is deduced from both arguments, so mixing int32 with size_t does not compile.
template <typename T>
inline T
min_c(T a, T b)
{
	return a < b ? a : b;
}
template <typename T>
inline T
max_c(T a, T b)
{
	return a > b ? a : b;
}
