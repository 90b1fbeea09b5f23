#pragma once

#include <vector>

namespace engine {

// Keeps frames within a time budget by the scale the scene is drawn at. Every few frames it takes their
// median. Over the budget, it draws one step smaller, down to the lowest scale, and keeps the step only when
// the frames got shorter for it: a frame held up by something other than the pixels goes back to the
// larger scale and stays there a while. Under the budget, it steps back up towards the highest when the
// frames would still fit with room to spare even if every millisecond grew with the pixels, or when they
// have room and the larger scale has not run over the budget for a while (a busy spell that ended). One
// slow frame on its own changes nothing.
class ScaleGovernor {
public:
    static constexpr float Step = 0.05f;
    static constexpr int Frames = 6;         // frames a decision looks at, all drawn at the scale in force
    static constexpr float Headroom = 0.9f;  // share of the budget a step up may fill
    static constexpr float MinGain = 0.04f;  // share of the frame a step down must save to be kept
    static constexpr int Retry = 10;         // decisions before a scale that ran over the budget, or a step
                                             // down that saved nothing, is tried again

    // budget <= 0 holds the scale at highest.
    void Configure(float budgetMs, float lowest, float highest);
    void Frame(float ms);
    float Scale() const { return scale_; }
    float BudgetMs() const { return budget_; }
    float Lowest() const { return lowest_; }

private:
    float budget_ = 0.0f;
    float lowest_ = 1.0f;
    float highest_ = 1.0f;
    float scale_ = 1.0f;
    float overAt_ = 2.0f;       // the last scale whose frames ran over the budget (none: above any scale)
    int sinceOver_ = 0;         // decisions since
    float steppedFrom_ = 0.0f;  // the scale before a step down, until the next decision judges it
    float fromMs_ = 0.0f;       // the median there
    int hold_ = 0;              // decisions left without a step down
    std::vector<float> window_;
};

}  // namespace engine
