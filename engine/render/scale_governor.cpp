#include "engine/render/scale_governor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/core/log.h"

namespace engine {

void ScaleGovernor::Configure(float budgetMs, float lowest, float highest) {
    budget_ = std::max(0.0f, budgetMs);
    highest_ = highest;
    lowest_ = std::min(lowest, highest);
    // A lowered scale stays lowered under a new ceiling.
    scale_ = budget_ > 0.0f ? std::clamp(scale_, lowest_, highest_) : highest_;
    steppedUp_ = false;
    stayCount_ = 0;
    window_.clear();
    windows_.clear();
}

namespace {
int Key(float scale) {
    return static_cast<int>(std::lround(scale * 1000.0f));
}
}  // namespace

ScaleGovernor::Means ScaleGovernor::MeansAt(float scale) const {
    Means m;
    const auto found = windows_.find(Key(scale));
    if (found == windows_.end()) return m;
    float error2 = 0.0f;
    for (const Window& w : found->second)
        if (decisions_ - w.decision < Stale) {
            m.ms += w.median;
            error2 += w.error * w.error;
            ++m.count;
        }
    if (m.count == 0) return m;
    m.ms /= static_cast<float>(m.count);
    m.error = std::sqrt(error2) / static_cast<float>(m.count);
    return m;
}

void ScaleGovernor::Change(float to, float median, const char* why) {
    char line[160];
    std::snprintf(line, sizeof line, "Render scale %.2f -> %.2f: frames' median %.1f ms %s the %.0f ms budget",
                  static_cast<double>(scale_), static_cast<double>(to), static_cast<double>(median), why,
                  static_cast<double>(budget_));
    Log::Info(line);
    scale_ = to;
    ++changes_;
    stayCount_ = 0;
}

void ScaleGovernor::Frame(float ms) {
    if (budget_ <= 0.0f) return;
    window_.push_back(ms);
    if (static_cast<int>(window_.size()) < Frames) return;
    std::sort(window_.begin(), window_.end());
    const float median = 0.5f * (window_[Frames / 2 - 1] + window_[Frames / 2]);
    // The median's standard error, from the spread between the quartiles (robust to the odd slow frame).
    const float spread = (window_[(3 * Frames) / 4] - window_[Frames / 4]) / 1.349f;
    const float error = 1.2533f * spread / std::sqrt(static_cast<float>(Frames));
    window_.clear();
    lastMedian_ = median;
    ++decisions_;
    ++sinceOver_;
    if (holdDown_ > 0) --holdDown_;
    const bool wasUp = steppedUp_;
    steppedUp_ = false;
    auto& kept = windows_[Key(scale_)];
    kept.push_back({median, error, decisions_});
    if (static_cast<int>(kept.size()) > Kept) kept.erase(kept.begin());
    ++stayCount_;
    const Means here = MeansAt(scale_);
    if (scale_ < highest_ && stayCount_ <= Judged) {
        // A scale reached by a step down is kept only while its frames are clearly shorter than the larger
        // scale's.
        const float larger = std::min(highest_, scale_ + Step);
        const Means there = MeansAt(larger);
        const float needed =
            std::max(there.ms * MinGain, Evidence * std::sqrt(there.error * there.error + here.error * here.error));
        if (there.count > 0 && !wasUp && there.ms - here.ms < needed) {
            Change(larger, here.ms, "(the smaller scale saved nothing) against");
            holdDown_ = downWait_;
            downWait_ = std::min(downWait_ * 2, MaxRetry);
            return;
        }
        if (there.count > 0 && stayCount_ == Judged) downWait_ = Retry;
    }
    const bool over = median > budget_ * Over && median - budget_ > Evidence * error;
    const bool under = median < budget_ * Headroom && budget_ * Headroom - median > Evidence * error;
    if (over) {
        // A try of the larger scale that ran over waits longer before the next.
        if (wasUp) upWait_ = std::min(upWait_ * 2, MaxRetry);
        overAt_ = scale_;
        sinceOver_ = 0;
        // Two windows at a scale before a step down from it (one is the step's own evidence).
        if (scale_ > lowest_ && holdDown_ == 0 && stayCount_ >= 2)
            Change(std::max(lowest_, scale_ - Step), median, "over");
        return;
    }
    if (wasUp) upWait_ = Retry;
    if (!under || scale_ >= highest_) return;
    const float up = std::min(highest_, scale_ + Step);
    const float grown = median * (up / scale_) * (up / scale_);
    const bool ranOver = up >= overAt_ - Step * 0.5f && sinceOver_ < upWait_;
    if (grown < budget_ * Headroom || !ranOver) {
        Change(up, median, "under");
        steppedUp_ = true;
    }
}

}  // namespace engine
