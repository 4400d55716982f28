// The rotation about an arbitrary axis: set once, applied to every point.
#pragma once

// Axis through A = (xA, yA, zA) with direction v = (v1, v2, v3); theta in radians.
void set_rotation(double xA, double yA, double zA, double v1, double v2, double v3, double theta);

// Must follow set_rotation.
void rotate_point(double x, double y, double z, double& xr, double& yr, double& zr);
