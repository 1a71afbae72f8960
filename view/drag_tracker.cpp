/*
 * Turns a pen drag into a scroll speed that dies away. begin() restarts the clock and stores the
 * first point, further addSample() calls extend the list and settle the axis, and computeFlick()
 * fills a FlickVelocity from the stored samples. step() then takes that speed down until it
 * answers 0, with damp() and dampY() turning it round on one axis each.
 */
#include "view/drag_tracker.h"

#include <cmath>
#include <cstdlib>

#include "render/render_env.h"

FlickVelocity::FlickVelocity() {
    const bool large = isLargeScreen(MRenderEnv::screenClass());
    minFriction = large ? 0.2f : 0.1f;
    factor = large ? 2.0f : 1.0f;
    limit = large ? 12.0f : 8.0f;
}

namespace {

// Moves v towards 0 by f; false when it reached or crossed 0 (v is then 0).
bool slow(float& v, float f) {
    if (v > 0) {
        v -= f;
        if (v <= 0) {
            v = 0;
            return false;
        }
    } else {
        v += f;
        if (v >= 0) {
            v = 0;
            return false;
        }
    }
    return true;
}

}  // namespace

int FlickVelocity::step() {
    // Friction eases off near the end: below 12 * 2 = 24 pixels per step on a large screen, 8 on
    // others, it drops by minFriction per step until it is no longer above 0.8 or 0.4.
    const float L = limit * factor;
    if (float(std::abs(int(vy))) < L && double(fy) > double(factor) * 0.4) fy -= minFriction;
    if (float(std::abs(int(vx))) < L && double(fx) > double(factor) * 0.4) fx -= minFriction;
    if (vy != 0.0f && !slow(vy, fy)) return 0;
    if (vx == 0.0f) return 1;
    return slow(vx, fx) ? 1 : 0;
}

void FlickVelocity::damp() {
    fx *= 1.3f;
    vx = -(vx * 0.5f);
}

void FlickVelocity::dampY() {
    fy *= 1.3f;
    vy = -(vy * 0.5f);
}

DragTracker::DragTracker() : startTick_(MRenderEnv::tickCount()) {
    const int cls = MRenderEnv::screenClass();
    if (cls == SCREEN_HVGA) {
        maxSpeed = 120.0f, frictionSpeed = 4.8f, minDrag = 12.0f;
    } else if (cls == SCREEN_VGA) {
        maxSpeed = 160.0f, frictionSpeed = 4.0f, minDrag = 20.0f;
    } else {
        maxSpeed = 40.0f, frictionSpeed = 1.6f, minDrag = 10.0f;
    }
}

void DragTracker::clear() {
    startTick_ = MRenderEnv::tickCount();
    samples_.clear();
    axis_ = kUndecided;
}

void DragTracker::begin(int x, int y) {
    clear();
    addSample(x, y);
}

void DragTracker::addSample(int x, int y) {
    samples_.push_back({int32_t(MRenderEnv::tickCount() - startTick_), x, y});
    if (samples_.size() < 2 || axis_ != kUndecided) return;
    const int64_t dx = int64_t(samples_.back().x) - samples_.front().x;
    const int64_t dy = int64_t(samples_.back().y) - samples_.front().y;
    const double d = std::trunc(std::sqrt(double(dx * dx + dy * dy)));
    // The first sample at least minDrag from the start settles the axis until clear(). 20 across
    // and 9 down is horizontal, 20 and 10 is both.
    if (d < double(minDrag)) return;
    const int64_t ax = std::llabs(dx), ay = std::llabs(dy);
    axis_ = ax > 2 * ay ? kHorizontal : ay > 2 * ax ? kVertical : kBoth;
}

POINT DragTracker::getDelta() const {
    if (samples_.size() < 3) return POINT{};
    const Sample& a = samples_.back();
    const Sample& b = samples_[samples_.size() - 2];
    return POINT{a.x - b.x, a.y - b.y};
}

POINT DragTracker::getTotalDelta() const {
    if (samples_.size() < 3) return POINT{};
    return POINT{samples_.back().x - samples_.front().x, samples_.back().y - samples_.front().y};
}

void DragTracker::computeFlick(FlickVelocity& out) const {
    if (samples_.empty()) {
        out.vx = out.vy = 0.0f;
        return;
    }
    const size_t n = samples_.size();
    const Sample& newest = samples_.back();
    size_t base = 0;
    // Finds the newest sample over 150 ms old; if it is over 400 ms old, the one after it serves.
    // When the pen rested that long before its last sample, this is the newest itself, so dt is 0
    // and no speed results. Sample 0 is not tested: it is the fallback.
    for (size_t i = n - 1; i-- > 1;) {
        const int32_t age = newest.t - samples_[i].t;
        if (age > 150) {
            base = age > 400 ? i + 1 : i;
            break;
        }
    }
    const int32_t dt = newest.t - samples_[base].t;
    float vx = 0.0f, vy = 0.0f;
    if (dt != 0) {
        // A pen moving up gives a positive vy: 80 pixels in 160 ms make 80 * 36 / 160 = 18.
        vx = float(samples_[base].x - newest.x) * 36.0f / float(dt);
        vy = float(samples_[base].y - newest.y) * 36.0f / float(dt);
    }
    auto cap = [&](float& v) {
        if (std::fabs(v) > maxSpeed) v = v < 0 ? -maxSpeed : maxSpeed;
        if (std::fabs(v) < maxSpeed * 0.125f) v = 0.0f;
    };
    cap(vx);
    cap(vy);
    // 10 across and 16 down keep only vy, as 15 < 16. The second test sees the cut vx, so it
    // cannot cut vy as well.
    if (!(std::fabs(1.5 * double(vx)) >= std::fabs(double(vy)))) vx = 0.0f;
    if (!(std::fabs(1.2 * double(vy)) >= std::fabs(double(vx)))) vy = 0.0f;
    const float norm = std::sqrt(vx * vx + vy * vy);
    out.fx = norm == 0.0f ? 0.0f : std::fabs(frictionSpeed * vx / norm);
    out.fy = norm == 0.0f ? 0.0f : std::fabs(frictionSpeed * vy / norm);
    // Under three samples the total is (0, 0), so such a drag gives no flick.
    const POINT drag = getTotalDelta();
    if (std::fabs(minDrag * 0.2f) >= float(std::abs(drag.x))) vx = 0.0f;
    if (std::fabs(minDrag * 0.2f) >= float(std::abs(drag.y))) vy = 0.0f;
    out.vx = vx;
    out.vy = vy;
}
