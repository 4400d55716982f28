// The rotation about an arbitrary axis: set once, applied to every point.
#pragma once

// Row i is the output coordinate, column j the input one; t keeps A in place.
struct Rotation {
  double m11, m12, m13, m21, m22, m23, m31, m32, m33;
  double t1, t2, t3;

  void apply(double x, double y, double z, double& xr, double& yr, double& zr) const {
    xr = x * m11 + y * m12 + z * m13 + t1;
    yr = x * m21 + y * m22 + z * m23 + t2;
    zr = x * m31 + y * m32 + z * m33 + t3;
  }
};

// Axis through A = (xA, yA, zA) with direction v = (v1, v2, v3); theta in radians.
void set_rotation(double xA, double yA, double zA, double v1, double v2, double v3, double theta);

// The rotation set last, for a loop that applies it inline.
const Rotation& current_rotation();

// Must follow set_rotation.
void rotate_point(double x, double y, double z, double& xr, double& yr, double& zr);
