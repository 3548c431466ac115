// The window's geometry as the engine sets it up when the view size
// changes: the column of every view angle and the angle of every column.
#include "model.h"

namespace {

// Fine angles across the full window: 90 degrees.
constexpr int kFieldOfView = 2048;

void SetWindowSize(const ViewWindow& window, Projection& p) {
  int width, height;
  if (window.screen_size >= 11) {
    width = 320;
    height = 200;
  } else {
    width = window.screen_size * 32;
    height = (window.screen_size * 168 / 10) & ~7;
  }
  p.detail_shift = window.low_detail ? 1 : 0;
  p.view_width = width >> p.detail_shift;
  p.view_height = height;
  p.center_x = p.view_width / 2;
  p.center_y = p.view_height / 2;
  p.center_x_frac = p.center_x << kFracBits;
  p.center_y_frac = p.center_y << kFracBits;
  p.projection = p.center_x_frac;
}

// The column where each view angle lands, one past the last when it is off
// the right edge and -1 off the left, then the smallest angle of each column;
// the off-screen marks are then pulled onto the edge columns.
void MapAnglesToColumns(Projection& p) {
  int32_t focal_length = FixedDiv(p.center_x_frac, FineTangent(kFineAngles / 4 + kFieldOfView / 2));
  p.angle_to_x.assign(kFineAngles / 2, 0);
  for (int i = 0; i < kFineAngles / 2; ++i) {
    int32_t tangent = FineTangent(i);
    int x;
    if (tangent > kFracUnit * 2) {
      x = -1;
    } else if (tangent < -kFracUnit * 2) {
      x = p.view_width + 1;
    } else {
      int32_t offset = FixedMul(tangent, focal_length);
      x = WrapAdd(WrapSub(p.center_x_frac, offset), kFracUnit - 1) >> kFracBits;
      if (x < -1) x = -1;
      if (x > p.view_width + 1) x = p.view_width + 1;
    }
    p.angle_to_x[i] = x;
  }
  p.x_to_angle.assign(p.view_width + 1, 0);
  for (int x = 0; x <= p.view_width; ++x) {
    int i = 0;
    while (p.angle_to_x[i] > x) {
      ++i;
    }
    p.x_to_angle[x] = (static_cast<uint32_t>(i) << kAngleToFineShift) - kAng90;
  }
  for (int& x : p.angle_to_x) {
    if (x == -1) {
      x = 0;
    } else if (x == p.view_width + 1) {
      x = p.view_width;
    }
  }
  p.clip_angle = p.x_to_angle[0];
}

}  // namespace

void ProjectionDeleter::operator()(Projection* projection) const { delete projection; }

ProjectionPtr MakeProjection(const ViewWindow& window) {
  ProjectionPtr p(new Projection);
  SetWindowSize(window, *p);
  MapAnglesToColumns(*p);
  return p;
}
