#include "engine/render/scale_governor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/core/log.h"

namespace engine {

void ScaleGovernor::Configure(float budgetMs, float lowest, float highest) {
    budget_ = std::max(0.0f, budgetMs);
    highest_ = highest;
    lowest_ = std::min(lowest, highest);
    // A lowered scale stays lowered under a new ceiling.
    scale_ = budget_ > 0.0f ? std::clamp(scale_, lowest_, highest_) : highest_;
    steppedUp_ = false;
    trial_ = Trial::None;
    kept_ = false;
    overSince_ = 0;
    stay_.clear();
    window_.clear();
}

std::string ScaleGovernor::Against(float ms, float scale, const char* verdict) {
    char text[96];
    std::snprintf(text, sizeof text, "against %.1f ms at %.2f (%s), over", static_cast<double>(ms),
                  static_cast<double>(scale), verdict);
    return text;
}

void ScaleGovernor::Change(float to, float median, const std::string& why) {
    char line[200];
    std::snprintf(line, sizeof line, "Render scale %.2f -> %.2f: frames' median %.1f ms %s the %.0f ms budget",
                  static_cast<double>(scale_), static_cast<double>(to), static_cast<double>(median), why.c_str(),
                  static_cast<double>(budget_));
    Log::Info(line);
    scale_ = to;
    ++changes_;
    stay_.clear();
    overSince_ = 0;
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
    ++sinceOver_;
    if (holdDown_ > 0) --holdDown_;
    const bool wasUp = steppedUp_;
    steppedUp_ = false;
    stay_.push_back({median, error});
    if (static_cast<int>(stay_.size()) > Judged) stay_.erase(stay_.begin());
    // The mean of the last windows here and its standard error.
    float hereMs = 0.0f, hereError2 = 0.0f;
    for (const Window& w : stay_) {
        hereMs += w.median;
        hereError2 += w.error * w.error;
    }
    const float n = static_cast<float>(stay_.size());
    hereMs /= n;
    const float hereError = std::sqrt(hereError2) / n;

    if (trial_ != Trial::None) {
        if (static_cast<int>(stay_.size()) < Judged) return;
        const float smallMs = trial_ == Trial::Down ? hereMs : fromMs_;
        const float largeMs = trial_ == Trial::Down ? fromMs_ : hereMs;
        const bool pays = largeMs - smallMs >=
                          std::max(largeMs * MinGain, Evidence * std::sqrt(fromError_ * fromError_ + hereError2 / (n * n)));
        const Trial trial = trial_;
        trial_ = Trial::None;
        if (trial == Trial::Down) {
            if (!pays) {
                // Back to the larger scale, not to be left for a while.
                Change(trialFrom_, hereMs, Against(fromMs_, trialFrom_, "too little saved"));
                holdDown_ = downWait_;
                downWait_ = std::min(downWait_ * 2, MaxRetry);
                return;
            }
            downWait_ = Retry;
            kept_ = true;
        } else if (pays) {
            // The smaller scale still pays: back to it, and the next such try waits longer.
            Change(trialFrom_, hereMs, Against(fromMs_, trialFrom_, "the larger scale is slower"));
            probeWait_ = std::min(probeWait_ * 2, MaxRetry);
            kept_ = true;
            return;
        } else {
            // The step down it came from saved nothing any more: stay, and step down from here only later (the
            // scale above may be tried in turn).
            holdDown_ = downWait_;
            downWait_ = std::min(downWait_ * 2, MaxRetry);
            probeWait_ = Retry;
            kept_ = scale_ < highest_;
        }
    }
    const bool over = median > budget_ * Over && median - budget_ > Evidence * error;
    const bool under = median < budget_ * Headroom && budget_ * Headroom - median > Evidence * error;
    if (over) {
        // A try of the larger scale that ran over waits longer before the next.
        if (wasUp) upWait_ = std::min(upWait_ * 2, MaxRetry);
        overAt_ = scale_;
        sinceOver_ = 0;
        if (static_cast<int>(stay_.size()) < Judged) return;
        if (scale_ > lowest_ && holdDown_ == 0) {
            // (kept_ stays the larger scale's until the trial is judged.)
            trial_ = Trial::Down;
            trialFrom_ = scale_;
            fromMs_ = hereMs;
            fromError_ = hereError;
            Change(std::max(lowest_, scale_ - Step), median, "over");
            return;
        }
        // Over for long at a scale a step down brought: the larger one is tried again.
        if (kept_ && scale_ < highest_ && ++overSince_ >= probeWait_) {
            trial_ = Trial::Up;
            trialFrom_ = scale_;
            fromMs_ = hereMs;
            fromError_ = hereError;
            kept_ = false;
            Change(std::min(highest_, scale_ + Step), median, "(trying the larger scale again) over");
        }
        return;
    }
    if (wasUp) upWait_ = Retry;
    if (!under || scale_ >= highest_) return;
    const float up = std::min(highest_, scale_ + Step);
    const float grown = median * (up / scale_) * (up / scale_);
    const bool ranOver = up >= overAt_ - Step * 0.5f && sinceOver_ < upWait_;
    if (grown < budget_ * Headroom || !ranOver) {
        Change(up, median, "under");
        kept_ = false;
        steppedUp_ = true;
    }
}

}  // namespace engine
