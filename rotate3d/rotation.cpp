#include "rotation.h"

#include <cmath>

namespace {

Rotation current;

}  // namespace

void set_rotation(double xA, double yA, double zA, double v1, double v2, double v3, double theta) {
  const double ct = std::cos(theta);
  const double st = std::sin(theta);
  const double kt = 1 - ct;

  double L = std::sqrt(v1 * v1 + v2 * v2 + v3 * v3);
  // Squares that leave the range of a double would make a tiny axis read as no
  // axis at all and a huge one as horizontal. Scaling v by a power of two is
  // exact and changes neither v2 / v1 nor v3 / L, so only those vectors are scaled.
  const bool nonzero = v1 != 0 || v2 != 0 || v3 != 0;
  const bool finite = std::isfinite(v1) && std::isfinite(v2) && std::isfinite(v3);
  if (nonzero && finite && !(L >= 0x1p-500 && L <= 0x1p500)) {
    const double big = std::fmax(std::fabs(v1), std::fmax(std::fabs(v2), std::fabs(v3)));
    int e = 0;
    std::frexp(big, &e);
    v1 = std::ldexp(v1, -e);
    v2 = std::ldexp(v2, -e);
    v3 = std::ldexp(v3, -e);
    L = std::sqrt(v1 * v1 + v2 * v2 + v3 * v3);
  }

  const double pi = 4.0f * std::atan(1.0);
  double phi, cz, sz;
  if (L == 0) {
    // No axis vector: turn about the line through A parallel to z, as for (0, 0, 1).
    phi = 0;
    cz = 1;
    sz = 0;
  } else {
    if (v1 == 0) {
      phi = v2 >= 0 ? 0.5f * pi : 1.5f * pi;
    } else {
      phi = std::atan(v2 / v1);
      if (v1 < 0) phi = pi + phi;
    }
    cz = v3 / L;
    sz = std::sqrt(1 - cz * cz);
  }

  const double cp = std::cos(phi);
  const double sp = std::sin(phi);
  const double cz2 = cz * cz;
  const double az = 1 - cz2;
  const double cp2 = cp * cp;
  const double ap = 1 - cp2;

  double &m11 = current.m11, &m12 = current.m12, &m13 = current.m13;
  double &m21 = current.m21, &m22 = current.m22, &m23 = current.m23;
  double &m31 = current.m31, &m32 = current.m32, &m33 = current.m33;

  m11 = (ct * cz2 + az) * cp2 + ct * ap;
  m12 = az * cp * sp * kt - st * cz;
  m13 = (cz * cp * kt + st * sp) * sz;
  m21 = st * cz + kt * az * cp * sp;
  m22 = (ct * cz2 + az) * ap + ct * cp2;
  m23 = (cz * sp * kt - st * cp) * sz;
  m31 = (cz * cp * kt - st * sp) * sz;
  m32 = (cz * sp * kt + st * cp) * sz;
  m33 = ct * az + cz2;

  // Keeps A where it is.
  current.t1 = xA - xA * m11 - yA * m12 - zA * m13;
  current.t2 = yA - xA * m21 - yA * m22 - zA * m23;
  current.t3 = zA - xA * m31 - yA * m32 - zA * m33;
}

const Rotation& current_rotation() { return current; }

void rotate_point(double x, double y, double z, double& xr, double& yr, double& zr) {
  current.apply(x, y, z, xr, yr, zr);
}
