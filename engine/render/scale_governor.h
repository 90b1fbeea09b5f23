#pragma once

#include <string>
#include <vector>

namespace engine {

// Keeps frames within a time budget by the scale the scene is drawn at, moving only on evidence. It judges
// windows of frames drawn at the scale in force by their median and the median's own noise (from the spread
// of the window), and compares scales by the windows drawn just before and just after a change. Clearly over
// the budget for two windows, it draws one step smaller, down to the lowest scale, and keeps the step only
// when the two windows drawn smaller are clearly shorter than the two before: a step that saved nothing goes
// back to the larger scale, and is tried again only after a wait that doubles with every try that fails.
// Still over the budget a while after a kept step, it tries the larger scale again, and stays there unless
// its frames are clearly longer (what shortened the frames then may have been something else). Clearly under
// the budget, it steps back up towards the highest when the frames would still fit with room to spare even if
// every millisecond grew with the pixels, or when the larger scale has not run over the budget for a while (a
// busy spell that ended). Between the two it holds still, and so does a slow frame on its own. Each change is
// logged with the median that made it.
class ScaleGovernor {
public:
    static constexpr float Step = 0.05f;
    static constexpr int Frames = 24;         // frames a decision looks at, all drawn at the scale in force
    static constexpr float Over = 1.03f;      // share of the budget the median must pass to step down
    static constexpr float Headroom = 0.88f;  // share of the budget the median must stay under to step up,
                                              // and that the frames at the larger scale may fill
    static constexpr float MinGain = 0.04f;   // share of the frame a step down must save to be kept
    static constexpr float Evidence = 2.5f;   // standard errors a median must lie from a bound or a gain
    static constexpr int Judged = 2;          // windows on either side of a change that judge it
    static constexpr int Retry = 10;          // decisions before a failed try is made again (the first time)
    static constexpr int MaxRetry = 80;       // the longest such wait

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
    enum class Trial { None, Down, Up };
    void Change(float to, float median, const std::string& why);
    // "against MS ms at SCALE (VERDICT), over": a trial's verdict beside the frames it was judged against.
    static std::string Against(float ms, float scale, const char* verdict);

    float budget_ = 0.0f;
    float lowest_ = 1.0f;
    float highest_ = 1.0f;
    float scale_ = 1.0f;
    float overAt_ = 2.0f;  // the last scale whose frames ran over the budget (none: above any scale)
    int sinceOver_ = 0;    // decisions since
    bool steppedUp_ = false;  // the last decision stepped up for room under the budget
    int holdDown_ = 0;        // decisions left without a step down
    int downWait_ = Retry;    // the wait after the next step down that does not pay
    int upWait_ = Retry;      // decisions the larger scale must stay clear of the budget before a try
    int probeWait_ = Retry;   // decisions over the budget after a kept step before the larger scale is tried
    // A change under trial: the scale before it, and the mean median there and its standard error.
    Trial trial_ = Trial::None;
    float trialFrom_ = 0.0f;
    float fromMs_ = 0.0f, fromError_ = 0.0f;
    // The last windows at the scale in force since it was reached (median and standard error).
    struct Window {
        float median, error;
    };
    std::vector<Window> stay_;
    int overSince_ = 0;  // decisions over the budget at a scale kept after a step down
    bool kept_ = false;  // the scale in force was reached by a step down that paid
    int changes_ = 0;
    float lastMedian_ = 0.0f;
    std::vector<float> window_;
};

}  // namespace engine
