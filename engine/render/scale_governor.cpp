#include "engine/render/scale_governor.h"

#include <algorithm>

namespace engine {

void ScaleGovernor::Configure(float budgetMs, float lowest, float highest) {
    budget_ = std::max(0.0f, budgetMs);
    highest_ = highest;
    lowest_ = std::min(lowest, highest);
    // A lowered scale stays lowered under a new ceiling.
    scale_ = budget_ > 0.0f ? std::clamp(scale_, lowest_, highest_) : highest_;
    steppedFrom_ = 0.0f;
    window_.clear();
}

void ScaleGovernor::Frame(float ms) {
    if (budget_ <= 0.0f) return;
    window_.push_back(ms);
    if (static_cast<int>(window_.size()) < Frames) return;
    std::nth_element(window_.begin(), window_.begin() + Frames / 2, window_.end());
    const float median = window_[Frames / 2];
    window_.clear();
    ++sinceOver_;
    if (hold_ > 0) --hold_;
    if (steppedFrom_ > 0.0f) {
        // The last step down is kept only if it paid.
        const float from = steppedFrom_;
        steppedFrom_ = 0.0f;
        if (fromMs_ - median < fromMs_ * MinGain) {
            scale_ = from;
            hold_ = Retry;
            return;
        }
    }
    if (median > budget_) {
        overAt_ = scale_;
        sinceOver_ = 0;
        if (scale_ > lowest_ && hold_ == 0) {
            steppedFrom_ = scale_;
            fromMs_ = median;
            scale_ = std::max(lowest_, scale_ - Step);
        }
        return;
    }
    if (scale_ >= highest_ || median >= budget_ * Headroom) return;
    const float up = std::min(highest_, scale_ + Step);
    const float grown = median * (up / scale_) * (up / scale_);
    const bool ranOver = up >= overAt_ - Step * 0.5f && sinceOver_ < Retry;
    if (grown < budget_ * Headroom || !ranOver) scale_ = up;
}

}  // namespace engine
