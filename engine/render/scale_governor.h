#pragma once

#include <map>
#include <vector>

namespace engine {

// Keeps frames within a time budget by the scale the scene is drawn at, moving only on evidence. It judges
// windows of frames drawn at the scale in force by their median and the median's own noise (from the spread
// of the window), and keeps for each scale the mean of its last few windows. Clearly over the budget for two
// windows, it draws one step smaller, down to the lowest scale, and keeps the step only while the frames drawn
// smaller are clearly shorter than those drawn larger (judged after every window for the first few): a step
// that saved nothing goes back to the larger scale, and is tried again only after a wait that doubles with
// every try that fails. Clearly under the budget, it steps back up towards the highest when the frames would
// still fit with room to spare even if every millisecond grew with the pixels, or when the larger scale has
// not run over the budget for a while (a busy spell that ended). Between the two it holds still, and so does a
// slow frame on its own. Each change is logged with the median that made it.
class ScaleGovernor {
public:
    static constexpr float Step = 0.05f;
    static constexpr int Frames = 24;         // frames a decision looks at, all drawn at the scale in force
    static constexpr float Over = 1.03f;      // share of the budget the median must pass to step down
    static constexpr float Headroom = 0.88f;  // share of the budget the median must stay under to step up,
                                              // and that the frames at the larger scale may fill
    static constexpr float MinGain = 0.04f;   // share of the frame a step down must save to be kept
    static constexpr float Evidence = 2.0f;   // standard errors a median must lie from a bound or a gain
    static constexpr int Retry = 10;          // decisions before a failed try is made again (the first time)
    static constexpr int MaxRetry = 80;       // the longest such wait
    static constexpr int Judged = 8;          // windows after a step down that may still take it back
    static constexpr int Kept = 8;            // windows a scale's mean is taken over
    static constexpr int Stale = 60;          // decisions after which a scale's windows no longer count

    // budget <= 0 holds the scale at highest.
    void Configure(float budgetMs, float lowest, float highest);
    void Frame(float ms);
    float Scale() const { return scale_; }
    float BudgetMs() const { return budget_; }
    float Lowest() const { return lowest_; }
    // Changes of scale so far, and the median of the last window judged.
    int Changes() const { return changes_; }
    float LastMedian() const { return lastMedian_; }

private:
    void Change(float to, float median, const char* why);

    float budget_ = 0.0f;
    float lowest_ = 1.0f;
    float highest_ = 1.0f;
    float scale_ = 1.0f;
    float overAt_ = 2.0f;       // the last scale whose frames ran over the budget (none: above any scale)
    int sinceOver_ = 0;         // decisions since
    // The last windows at each scale (by thousandths): median, its standard error and the decision it was.
    struct Window {
        float median, error;
        int decision;
    };
    struct Means {
        float ms = 0.0f, error = 0.0f;
        int count = 0;
    };
    Means MeansAt(float scale) const;
    std::map<int, std::vector<Window>> windows_;
    int decisions_ = 0;
    int stayCount_ = 0;  // windows at the scale in force since it was reached
    bool steppedUp_ = false;    // the last decision stepped up
    int holdDown_ = 0;          // decisions left without a step down
    int downWait_ = Retry;      // the wait after the next step down that does not pay
    int upWait_ = Retry;        // decisions the larger scale must stay clear of the budget before a try
    int changes_ = 0;
    float lastMedian_ = 0.0f;
    std::vector<float> window_;
};

}  // namespace engine
