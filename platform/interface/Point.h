/*
 * Gives a coordinate pair arithmetic that works on x and y separately, so (5, 7) - (2, 3) is (3,
 * 4).
 */
#pragma once

// BPoint: a position in a view's or the screen's coordinate system, in pixels as floats.

#include <SupportDefs.h>

class BPoint {
public:
	float x;
	float y;

	BPoint() : x(0), y(0) {}
	// In the initialisers the outer x is the member and the inner one the parameter.
	BPoint(float x, float y) : x(x), y(y) {}

	void Set(float newX, float newY)
	{
		x = newX;
		y = newY;
	}

	BPoint operator+(const BPoint& other) const { return BPoint(x + other.x, y + other.y); }
	BPoint operator-(const BPoint& other) const { return BPoint(x - other.x, y - other.y); }
	BPoint& operator+=(const BPoint& other)
	{
		x += other.x;
		y += other.y;
		return *this;
	}
	BPoint& operator-=(const BPoint& other)
	{
		x -= other.x;
		y -= other.y;
		return *this;
	}
	// Exact float comparison: results of rounded arithmetic may differ slightly and then count as
	// unequal.
	bool operator==(const BPoint& other) const { return x == other.x && y == other.y; }
	bool operator!=(const BPoint& other) const { return !(*this == other); }
};

const BPoint B_ORIGIN(0, 0);
