// Kinetic scrolling: DragTracker records a pen drag as timed samples and
// turns its last part into a flick; FlickVelocity carries the flick and
// slows it down, one step per 10 ms tick, until it stops.
//
// The flick is taken over the last 150 ms or so of the drag (never more than
// 400 ms), scaled to pixels per step, capped and cut to the axis the drag
// mostly followed; friction is shared between the axes in proportion to the
// speed. Both are tuned per screen class, read when they are made. Pure
// arithmetic in single-precision floats, as the numbers in the tables were
// tuned for; UI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gdi_types.h"

class FlickVelocity {
public:
    FlickVelocity();
    void reset() { vx = vy = fx = fy = 0.0f; }
    bool isZero() const { return vx == 0.0f && vy == 0.0f; }
    // One deceleration step; 0 when the flick has ended.
    int step();
    // A bounce off an end: half the speed, reversed, and 30 % more friction.
    void damp();
    void dampY();

    float vx = 0, vy = 0;  // pixels per step
    float fx = 0, fy = 0;  // friction per step
    float minFriction, factor, limit;
};

class DragTracker {
public:
    struct Sample {
        int32_t t;  // ms since startTick
        int32_t x, y;
    };
    enum Axis { kUndecided = 0, kVertical = 1, kHorizontal = 2, kBoth = 3 };

    DragTracker();
    void begin(int x, int y);
    void clear();
    void addSample(int x, int y);
    bool isEmpty() const { return samples_.empty(); }
    int lastSampleTime() const { return samples_.empty() ? 0 : samples_.back().t; }
    // Newest minus second-newest; (0, 0) under three samples.
    POINT getDelta() const;
    // Newest minus first; (0, 0) under three samples.
    POINT getTotalDelta() const;
    void computeFlick(FlickVelocity& out) const;
    int axis() const { return axis_; }
    const std::vector<Sample>& samples() const { return samples_; }

    float maxSpeed, frictionSpeed, minDrag;

private:
    uint32_t startTick_;
    std::vector<Sample> samples_;
    int axis_ = kUndecided;
};
