// Distances, directions and dot products in the screen's plane (x right, y
// down; directions in degrees counter-clockwise as seen: 0 right, 90 up).
// Distances and directions are single precision, as positions are; dot
// products are doubles except for the lengths of the normalised forms.
#pragma once

float Math_PointDistance(float x1, float y1, float x2, float y2);
float Math_PointDistance3D(float x1, float y1, float z1, float x2, float y2, float z2);
// Direction from the first point to the second, in [0, 360).
float Math_PointDirection(float x1, float y1, float x2, float y2);
// Components of a vector of that length and direction; results within 0.0001
// above an integer (in magnitude) snap to it.
float Math_LengthDirX(float length, float direction);
float Math_LengthDirY(float length, float direction);

double Math_DotProduct(double x1, double y1, double x2, double y2);
double Math_DotProduct3D(double x1, double y1, double z1, double x2, double y2, double z2);
// Divided by the product of the lengths: two zero vectors give NaN.
double Math_DotProductNormalised(float x1, float y1, float x2, float y2);
double Math_DotProduct3DNormalised(float x1, float y1, float z1, float x2, float y2, float z2);
