// Point and rectangle containment tests of the instance built-ins, in single
// precision: 1 inside, 0 outside, and for rectangles 2 when they only meet.
#pragma once

bool Point_InTriangle(float px, float py, float x1, float y1, float x2, float y2, float x3, float y3);
int Geometry_PointInRectangle(float px, float py, float x1, float y1, float x2, float y2);
int Geometry_PointInCircle(float px, float py, float cx, float cy, float r);
int Geometry_RectangleInRectangle(float sx1, float sy1, float sx2, float sy2, float dx1, float dy1, float dx2,
                                  float dy2);
int Geometry_RectangleInTriangle(float sx1, float sy1, float sx2, float sy2, float x1, float y1, float x2, float y2,
                                 float x3, float y3);
int Geometry_RectangleInCircle(float sx1, float sy1, float sx2, float sy2, float cx, float cy, float r);
