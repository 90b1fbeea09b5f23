/*
 * Computes sound clips from sines and seeded noise, and packs samples as WAV bytes. Synthesize
 * finds the maker for a name, seeds one Noise from that name and passes it in; the maker mixes
 * tones, bursts and filtered noise in a buffer of doubles, then Normalize scales the mix to a
 * fixed peak as floats. EncodeWav is a separate step that turns such floats into 16-bit samples
 * behind a header. A clip's random parts all draw from the one Noise, so adding, removing or
 * reordering a draw changes whatever is drawn after it.
 */
#include "tools/clips/clip_synth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace KagiroRacing {

namespace {

constexpr double Rate = ClipSynth::SampleRate;
constexpr double TwoPi = 2 * std::numbers::pi;
constexpr uint32_t BaseSeed = 0x4B414731u;

// xorshift32 with a seed mixed from the clip name, so each clip has its own sequence.
class Noise {
public:
    // FNV-1a hash of the name. The final | 1 keeps the state nonzero, because xorshift started at
    // zero would return zero forever.
    explicit Noise(std::string_view name) {
        uint32_t h = 2166136261u;
        for (char c : name) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
        state = (h ^ BaseSeed) | 1u;
    }
    uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    // Keeps the top 24 bits and divides by 2^24, so the largest result is 16777215/16777216 and 1
    // itself is never reached.
    double Uniform() { return (Next() >> 8) / 16777216.0; }  // 0..1
    double White() { return Uniform() * 2 - 1; }             // -1..1
    double Range(double a, double b) { return a + (b - a) * Uniform(); }

private:
    uint32_t state;
};

// RBJ biquad.
class Biquad {
public:
    static Biquad LowPass(double hz, double q = std::numbers::sqrt2 / 2) { return Make(hz, q, 0); }
    static Biquad HighPass(double hz, double q = std::numbers::sqrt2 / 2) { return Make(hz, q, 1); }
    static Biquad BandPass(double hz, double q) { return Make(hz, q, 2); }

    // The output depends on the last two inputs and outputs, so an instance must serve one signal
    // in sample order. Filters chained for a steeper slope need an instance per stage.
    double Run(double x) {
        double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

private:
    static Biquad Make(double hz, double q, int kind) {
        double w = TwoPi * hz / Rate;
        double cw = std::cos(w), alpha = std::sin(w) / (2 * q);
        double a0 = 1 + alpha;
        Biquad f;
        if (kind == 0) {
            f.b0 = (1 - cw) / 2;
            f.b1 = 1 - cw;
            f.b2 = (1 - cw) / 2;
        } else if (kind == 1) {
            f.b0 = (1 + cw) / 2;
            f.b1 = -(1 + cw);
            f.b2 = (1 + cw) / 2;
        } else {
            // This band-pass form has a gain of 1 at the centre frequency; a higher q narrows the
            // band without raising its peak.
            f.b0 = alpha;
            f.b1 = 0;
            f.b2 = -alpha;
        }
        f.a1 = -2 * cw;
        f.a2 = 1 - alpha;
        // Dividing by a0 here lets Run leave it out of its per-sample sum.
        f.b0 /= a0;
        f.b1 /= a0;
        f.b2 /= a0;
        f.a1 /= a0;
        f.a2 /= a0;
        return f;
    }
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
};

using Buffer = std::vector<double>;

// Rounds rather than truncates, so a product that lands just under a whole number does not lose a
// sample.
Buffer Make(double seconds) {
    return Buffer(static_cast<size_t>(std::lround(seconds * Rate)), 0.0);
}
double T(size_t i) {
    return static_cast<double>(i) / Rate;
}

// Linear ramps at both ends so no clip starts or stops with a click.
void Fade(Buffer& b, double inSeconds, double outSeconds) {
    size_t in = static_cast<size_t>(inSeconds * Rate), out = static_cast<size_t>(outSeconds * Rate);
    // The outermost sample at either end is multiplied by 0. A ramp length of 0 skips its loop, so
    // the division by it is never reached.
    for (size_t i = 0; i < in && i < b.size(); ++i) b[i] *= static_cast<double>(i) / in;
    for (size_t i = 0; i < out && i < b.size(); ++i) b[b.size() - 1 - i] *= static_cast<double>(i) / out;
}

std::vector<float> Normalize(const Buffer& b, double peak) {
    double max = 0;
    for (double v : b) max = std::max(max, std::abs(v));
    std::vector<float> out(b.size());
    // A silent buffer gets a factor of 0 instead of a division by zero. The makers can therefore
    // mix at any level and still end at the chosen peak.
    double k = max > 0 ? peak / max : 0;
    for (size_t i = 0; i < b.size(); ++i) out[i] = static_cast<float>(b[i] * k);
    return out;
}

// Smooth random control signal: a new target every 1/hz seconds, cosine-interpolated.
class Wander {
public:
    // Draws its first two targets at once and keeps a reference to the caller's Noise, which must
    // outlive it. Later targets come out of the same sequence, in between the caller's own draws.
    Wander(Noise& noise, double hz) : noise(noise), period(Rate / hz), a(noise.White()), b(noise.White()) {}
    double Next() {
        double f = count / period;
        double v = a + (b - a) * (0.5 - 0.5 * std::cos(std::numbers::pi * f));
        // At 3 Hz the period is 16000 samples. The old target b becomes the new start a, so the
        // curve carries on without a jump.
        if (++count >= period) {
            count = 0;
            a = b;
            b = noise.White();
        }
        return v;
    }

private:
    Noise& noise;
    double period, count = 0, a, b;
};

// A loop of length seconds whose end runs into its start: fill gets length + fade seconds, and
// the extra tail is blended (equal power) over the head.
template <class Fill>
Buffer CrossfadedLoop(double seconds, double fadeSeconds, Fill fill) {
    Buffer raw = Make(seconds + fadeSeconds);
    fill(raw);
    size_t n = static_cast<size_t>(std::lround(seconds * Rate));
    // For 2.5 s with a 0.25 s fade at 48 kHz, raw has 132000 samples, n is 120000 and x is 12000.
    size_t x = raw.size() - n;
    Buffer out(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(n));
    for (size_t i = 0; i < x; ++i) {
        double w = static_cast<double>(i) / x;
        // At i = 0 the output is raw[n], the sample that followed raw[n - 1], which is now the
        // last of the loop, so the wrap is continuous. The squares of the two weights add up to 1,
        // which keeps the loudness of noise steady through the blend.
        out[i] =
            raw[i] * std::sin(w * std::numbers::pi / 2) + raw[n + i] * std::cos(w * std::numbers::pi / 2);
    }
    return out;
}

// A decaying sine starting at t0.
void AddTone(Buffer& b, double t0, double hz, double amp, double decay, double phase = 0) {
    size_t start = static_cast<size_t>(std::max(0.0, t0) * Rate);
    for (size_t i = start; i < b.size(); ++i) {
        double t = T(i) - t0;
        double e = std::exp(-t / decay);
        // Stops once the tone is inaudible, after about 11.5 decay times: a decay of 0.015 s ends
        // after roughly 0.17 s.
        if (e < 1e-5) break;
        // The 1.5 ms ramp lets a tone with a nonzero phase start without a jump.
        double attack = std::min(1.0, t / 0.0015);
        b[i] += amp * attack * e * std::sin(TwoPi * hz * t + phase);
    }
}

// A decaying low-passed noise burst starting at t0.
void AddBurst(Buffer& b, Noise& noise, double t0, double lowPassHz, double amp, double decay) {
    Biquad lp = Biquad::LowPass(lowPassHz);
    size_t start = static_cast<size_t>(std::max(0.0, t0) * Rate);
    for (size_t i = start; i < b.size(); ++i) {
        double t = T(i) - t0;
        double e = std::exp(-t / decay);
        // The cut-off also fixes how many noise values the burst uses, so a change of decay shifts
        // all later draws in the clip.
        if (e < 1e-5) break;
        double attack = std::min(1.0, t / 0.001);
        b[i] += amp * attack * e * lp.Run(noise.White());
    }
}

// 35 Hz is the two-revolution cycle of a four-stroke engine at 4200 rpm; six cylinders fire at
// 210 Hz. One second holds exactly 35 cycles, so the loop is seamless.
std::vector<float> EngineCore(Noise& noise) {
    constexpr int Cycles = 35;
    constexpr double F0 = 35;
    Buffer b = Make(1.0);
    const size_t n = b.size();
    constexpr int Harmonics = 40;
    double amp[Harmonics + 1], phase[Harmonics + 1];
    for (int k = 1; k <= Harmonics; ++k) {
        // Harmonics fall off with k, apart from the ones set below: 6, 12 and 18 are 210, 420 and
        // 630 Hz, the firing rate and its multiples.
        amp[k] = 0.35 / std::pow(k, 0.7);
        if (k == 3) amp[k] *= 1.3;
        if (k == 6) amp[k] = 1.0;
        if (k == 12) amp[k] = 0.6;
        if (k == 18) amp[k] = 0.25;
        phase[k] = noise.Uniform() * TwoPi;
    }
    double jitter[Cycles];
    // One level per engine cycle, between 0.92 and 1.08, for a slightly uneven run.
    for (double& j : jitter) j = 1 + 0.08 * noise.White();

    // Noise filtered as a circle (second pass starts from the first pass's end state).
    Buffer white(n);
    for (double& w : white) w = noise.White();
    Buffer filtered(n);
    double a = 1 - std::exp(-TwoPi * 1500 / Rate);
    double y = 0;
    // y is not reset between passes. The second pass overwrites the first and starts from the
    // state at the end of the noise, so the last filtered sample leads smoothly into the first.
    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = 0; i < n; ++i) filtered[i] = y += a * (white[i] - y);

    for (size_t i = 0; i < n; ++i) {
        double t = T(i);
        double u = t * F0;
        int c = static_cast<int>(u) % Cycles;
        double f = u - std::floor(u);
        // Eases from this cycle's level to the next. Cycle 34 eases towards jitter[0], the level
        // the loop starts with, so the envelope closes too.
        double env =
            jitter[c] + (jitter[(c + 1) % Cycles] - jitter[c]) * (0.5 - 0.5 * std::cos(std::numbers::pi * f));
        double s = 0;
        for (int k = 1; k <= Harmonics; ++k) s += amp[k] * std::sin(TwoPi * F0 * k * t + phase[k]);
        // Makes the noise pulse between 0.1 and 1.0 with each firing; 210 whole periods fit in the
        // second. No Fade follows, as it would put a dip at the loop point.
        double am = 0.55 + 0.45 * std::cos(TwoPi * 210 * t);
        b[i] = env * s + 0.9 * am * filtered[i];
    }
    return Normalize(b, 0.5);
}

std::vector<float> CrashTap(Noise& noise) {
    Buffer b = Make(0.25);
    AddTone(b, 0, 120, 1.0, 0.040);
    AddBurst(b, noise, 0, 2000, 1.4, 0.030);
    // Fade comes before Normalize so that the peak is measured on the samples that are kept.
    Fade(b, 0.001, 0.02);
    return Normalize(b, 0.55);
}

std::vector<float> CrashLight(Noise& noise) {
    Buffer b = Make(0.5);
    AddBurst(b, noise, 0, 6000, 0.9, 0.05);
    const double partials[] = {430, 1170, 1710, 2430};
    const double amps[] = {1.0, 0.8, 0.6, 0.45};
    const double decays[] = {0.09, 0.075, 0.06, 0.05};
    // The partials are not multiples of one pitch, which sounds like struck metal. Each is detuned
    // by up to 2 percent, and the higher ones die away sooner.
    for (int k = 0; k < 4; ++k)
        AddTone(b, 0, partials[k] * noise.Range(0.98, 1.02), amps[k] * 0.5, decays[k],
                noise.Uniform() * TwoPi);
    Fade(b, 0.001, 0.03);
    return Normalize(b, 0.5);
}

std::vector<float> CrashMedium(Noise& noise) {
    Buffer b = Make(0.9);
    const double bursts[] = {0.0, 0.05, 0.102};
    const double levels[] = {1.0, 0.85, 0.7};
    // Three hits about 50 ms apart, each weaker than the last, with a noise burst and a low thud
    // starting together.
    for (int k = 0; k < 3; ++k) {
        AddBurst(b, noise, bursts[k], 1200, 1.6 * levels[k], 0.035);
        AddTone(b, bursts[k], 85, 0.9 * levels[k], 0.07);
    }
    const double ring[] = {310, 740, 1280};
    const double decays[] = {0.22, 0.18, 0.14};
    for (int k = 0; k < 3; ++k) AddTone(b, 0.01, ring[k], 0.3, decays[k], noise.Uniform() * TwoPi);
    Fade(b, 0.001, 0.05);
    return Normalize(b, 0.58);
}

std::vector<float> CrashImpact(Noise& noise) {
    Buffer b = Make(1.8);
    // The boom: 70 Hz sliding to 55 Hz.
    double phase = 0;
    for (size_t i = 0; i < b.size(); ++i) {
        double t = T(i);
        double hz = 55 + 15 * std::exp(-t / 0.15);
        // The phase is summed step by step because the pitch changes; sin(TwoPi * hz * t) with a
        // moving hz would not follow the intended slide.
        phase += TwoPi * hz / Rate;
        b[i] += 1.2 * std::min(1.0, t / 0.002) * std::exp(-t / 0.25) * std::sin(phase);
    }
    const double crunch[] = {0.0, 0.03, 0.07, 0.12};
    for (double t0 : crunch) AddBurst(b, noise, t0, 2500, 1.1, 0.04);
    // Debris: knocks thinning out over the tail, over a fading rumble.
    double t = 0.2;
    // Stopping at 1.65 s leaves the last knock at least ten of its 0.015 s decay times before the
    // clip ends.
    while (t < 1.65) {
        double level = 0.5 * std::exp(-(t - 0.2) / 0.55);
        AddTone(b, t, noise.Range(200, 900), level * noise.Range(0.4, 1.0), 0.015, noise.Uniform() * TwoPi);
        AddBurst(b, noise, t, 4000, level * 0.5, 0.004);
        // The gap grows with time: 30 to 120 ms at t = 0.2, but 60 to 240 ms at t = 1.2.
        t += noise.Range(0.03, 0.12) * (1 + (t - 0.2));
    }
    Biquad rumble = Biquad::LowPass(200);
    for (size_t i = 0; i < b.size(); ++i) b[i] += 0.25 * std::exp(-T(i) / 0.6) * rumble.Run(noise.White());
    Fade(b, 0.001, 0.08);
    return Normalize(b, 0.58);
}

std::vector<float> WheelDebris(Noise& noise) {
    Buffer b = Make(2.0);
    double t = 0.02, gap = 0.42, level = 1.0;
    // Shrinking gaps and levels imitate a bouncing object: hits fall at 0.02, 0.44, 0.74, 0.96 s
    // and so on, the seventh near 1.31 s at about a quarter of the first level.
    for (int k = 0; k < 7; ++k) {
        AddTone(b, t, 140 * noise.Range(0.95, 1.05), 0.8 * level, 0.05);
        AddTone(b, t, 260 * noise.Range(0.95, 1.05), 0.4 * level, 0.035);
        AddBurst(b, noise, t, 3000, 0.9 * level, 0.008);
        t += gap;
        gap *= 0.72;
        level *= 0.8;
    }
    Biquad lp1 = Biquad::LowPass(90), lp2 = Biquad::LowPass(90);
    for (size_t i = 0; i < b.size(); ++i) {
        double time = T(i);
        // Rises over 0.3 s and reaches zero at 2.0 s, the clip's full length.
        double env = std::min(1.0, time / 0.3) * std::max(0.0, 1 - time / 2.0);
        b[i] += 3.0 * env * (0.7 + 0.3 * std::sin(TwoPi * 7 * time)) * lp2.Run(lp1.Run(noise.White()));
    }
    Fade(b, 0.001, 0.05);
    return Normalize(b, 0.55);
}

std::vector<float> FireLoop(Noise& noise) {
    Buffer b = CrossfadedLoop(2.5, 0.25, [&](Buffer& raw) {
        Biquad roar1 = Biquad::LowPass(350), roar2 = Biquad::LowPass(350), body = Biquad::LowPass(1200);
        Wander wobble(noise, 3);
        for (size_t i = 0; i < raw.size(); ++i) {
            // One draw feeds both the roar and the body filter, so the two layers move together.
            double w = noise.White();
            raw[i] = (0.85 + 0.15 * wobble.Next()) * (2.5 * roar2.Run(roar1.Run(w)) + 0.25 * body.Run(w));
        }
        // Sparse crackle: short high clicks at random times, about seven a second.
        for (size_t i = 0; i < raw.size(); ++i) {
            // Tests each sample with a chance of 7 / Rate. The tail past the loop length gets
            // clicks as well, and the crossfade carries them into the head.
            if (noise.Uniform() >= 7.0 / Rate) continue;
            double amp = noise.Range(0.3, 1.0) * 0.8;
            double prev = 0;
            for (size_t j = 0; j < 480 && i + j < raw.size(); ++j) {
                double w = noise.White();
                // Subtracting the previous value removes the low end and leaves a sharp click. It
                // fades with a 2 ms decay and is cut after 10 ms, when under 1 percent is left.
                raw[i + j] += amp * std::exp(-static_cast<double>(j) / 96.0) * (w - prev) * 0.5;
                prev = w;
            }
        }
    });
    return Normalize(b, 0.55);
}

// Takes a Noise just to fit the Maker type in Synthesize; nothing is drawn from it.
std::vector<float> DamageAlarm(Noise&) {
    Buffer b = Make(0.7);
    auto beep = [&](double t0, double hz) {
        // A beep must end inside the buffer: the second runs from 0.35 to 0.60 s of 0.7 s. Both
        // are followed by 0.1 s of silence, so the pattern stays even when repeated.
        size_t start = static_cast<size_t>(t0 * Rate), len = static_cast<size_t>(0.25 * Rate);
        size_t fade = static_cast<size_t>(0.005 * Rate);
        for (size_t j = 0; j < len; ++j) {
            double env = 1;
            if (j < fade) env = 0.5 - 0.5 * std::cos(std::numbers::pi * j / fade);
            if (len - 1 - j < fade) env = 0.5 - 0.5 * std::cos(std::numbers::pi * (len - 1 - j) / fade);
            // Dividing by tanh(4) brings the flattened sine back to a peak of 1.
            double s = std::tanh(4 * std::sin(TwoPi * hz * T(j))) / std::tanh(4.0);  // square-ish
            b[start + j] = env * s;
        }
    };
    beep(0.0, 880);
    beep(0.35, 660);
    return Normalize(b, 0.55);
}

std::vector<float> GuardrailScrape(Noise& noise) {
    Buffer b = CrossfadedLoop(1.5, 0.2, [&](Buffer& raw) {
        Biquad hp1 = Biquad::HighPass(1500), hp2 = Biquad::HighPass(1500);
        Biquad lp1 = Biquad::LowPass(5000), lp2 = Biquad::LowPass(5000);
        const double partials[] = {900, 1700, 3100};
        const double amps[] = {0.5, 0.35, 0.25};
        double phases[3] = {0, 0, 0};
        // Different rates keep the three partials from drifting in step. Construction draws two
        // values per Wander, so the order of these declarations matters to the sound.
        Wander pitch0(noise, 5), pitch1(noise, 7), pitch2(noise, 9), level(noise, 6);
        Wander* pitch[] = {&pitch0, &pitch1, &pitch2};
        for (size_t i = 0; i < raw.size(); ++i) {
            double band = lp2.Run(lp1.Run(hp2.Run(hp1.Run(noise.White()))));
            double screech = 0;
            double wobble = 0.8 + 0.2 * level.Next();
            for (int k = 0; k < 3; ++k) {
                // The pitch moves by up to 1.5 percent, 886.5 to 913.5 Hz for the first partial.
                // Adding to a running phase keeps the sine unbroken while it does.
                phases[k] += TwoPi * partials[k] * (1 + 0.015 * pitch[k]->Next()) / Rate;
                screech += amps[k] * std::sin(phases[k]);
            }
            raw[i] = 1.2 * band + wobble * screech;
        }
    });
    return Normalize(b, 0.55);
}

std::vector<float> StartTick(Noise&) {
    Buffer b = Make(0.12);
    AddTone(b, 0, 1000, 1.0, 0.03);
    AddTone(b, 0, 2000, 0.3, 0.02);
    Fade(b, 0.002, 0.01);
    return Normalize(b, 0.55);
}

std::vector<float> StartGo(Noise&) {
    Buffer b = Make(0.6);
    for (size_t i = 0; i < b.size(); ++i) {
        double t = T(i);
        // Holds full level until 0.45 s, then decays to about 5 percent at 0.6 s; the Fade below
        // takes the rest to zero. The 5 ms attack is in here, hence the fade-in of 0.
        double env = std::min(1.0, t / 0.005) * (t < 0.45 ? 1.0 : std::exp(-(t - 0.45) / 0.05));
        b[i] = env * (std::sin(TwoPi * 1320 * t) + 0.35 * std::sin(TwoPi * 2640 * t));
    }
    Fade(b, 0.0, 0.01);
    return Normalize(b, 0.55);
}

// A short cry: a glottal harmonic series shaped by the formants of an open "a", pitch rising then
// falling, with vibrato and breath.
std::vector<float> CrewScream(Noise& noise) {
    Buffer b = Make(0.8);
    const double formants[] = {850, 1300, 2700, 3500};
    const double widths[] = {110, 130, 180, 250};
    const double gains[] = {1.0, 0.7, 0.35, 0.2};
    // Sums a resonance curve per formant, each at half its gain one width from the centre: 960 Hz
    // gets 0.5 from the 850 Hz formant.
    auto shape = [&](double hz) {
        double g = 0;
        for (int f = 0; f < 4; ++f) {
            double d = (hz - formants[f]) / widths[f];
            g += gains[f] / (1 + d * d);
        }
        return g;
    };
    Wander rough(noise, 25);
    Biquad breath = Biquad::BandPass(1300, 1.5);
    double phase = 0;
    for (size_t i = 0; i < b.size(); ++i) {
        double t = T(i);
        // Rises from 420 to 560 Hz in the first 0.15 s, then falls to 380 Hz at 0.8 s.
        double contour = t < 0.15 ? 420 + 140 * (t / 0.15) : 560 - 180 * ((t - 0.15) / 0.65);
        double f0 = contour * (1 + 0.03 * std::sin(TwoPi * 6 * t));
        phase += f0 / Rate;
        // The phase counts cycles, not radians. Dropping whole cycles changes no harmonic, because
        // k is an integer.
        phase -= std::floor(phase);
        double s = 0;
        // The number of harmonics follows the pitch: 8 at 560 Hz, 13 at 380 Hz.
        for (int k = 1; k * f0 < 5000; ++k)
            s += shape(k * f0) / std::pow(k, 0.6) * std::sin(TwoPi * k * phase);
        double env = std::min(1.0, t / 0.04) * (t < 0.6 ? 1.0 : std::exp(-(t - 0.6) / 0.07));
        b[i] = env * ((1 + 0.12 * rough.Next()) * s + 0.6 * breath.Run(noise.White()));
    }
    Fade(b, 0.0, 0.02);
    return Normalize(b, 0.55);
}

}  // namespace

// These names must match the table in Synthesize. One listed only here would give no samples, and
// so a WAV with just a header.
const std::vector<std::string>& ClipSynth::Names() {
    static const std::vector<std::string> names = {
        "EngineCore", "CrashTap",    "CrashLight",      "CrashMedium", "CrashImpact", "WheelDebris",
        "FireLoop",   "DamageAlarm", "GuardrailScrape", "StartTick",   "StartGo",     "CrewScream"};
    return names;
}

std::vector<float> ClipSynth::Synthesize(std::string_view name) {
    using Maker = std::vector<float> (*)(Noise&);
    static const std::pair<std::string_view, Maker> makers[] = {
        {"EngineCore", EngineCore},   {"CrashTap", CrashTap},       {"CrashLight", CrashLight},
        {"CrashMedium", CrashMedium}, {"CrashImpact", CrashImpact}, {"WheelDebris", WheelDebris},
        {"FireLoop", FireLoop},       {"DamageAlarm", DamageAlarm}, {"GuardrailScrape", GuardrailScrape},
        {"StartTick", StartTick},     {"StartGo", StartGo},         {"CrewScream", CrewScream}};
    for (const auto& [n, make] : makers) {
        if (n != name) continue;
        // A fresh Noise per call makes a clip independent of which clips were made before it.
        Noise noise(name);
        return make(noise);
    }
    // An unknown name gives an empty vector, not an error.
    return {};
}

std::vector<unsigned char> ClipSynth::EncodeWav(const std::vector<float>& samples) {
    std::vector<unsigned char> out;
    // Writes the low byte first, as WAV requires; u32 builds on it by writing the low half first.
    auto u16 = [&](uint32_t v) {
        out.push_back(static_cast<unsigned char>(v & 0xFF));
        out.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
    };
    auto u32 = [&](uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    auto tag = [&](const char* t) { out.insert(out.end(), t, t + 4); };
    const uint32_t dataSize = static_cast<uint32_t>(samples.size() * 2);
    tag("RIFF");
    // The RIFF size leaves out its own 8-byte start, so the 44-byte header counts as 36.
    u32(36 + dataSize);
    tag("WAVE");
    tag("fmt ");
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(SampleRate);
    // Bytes per second, followed by bytes per sample frame and bits per sample. All three must
    // change together with the sample format.
    u32(SampleRate * 2);
    u16(2);
    u16(16);
    tag("data");
    u32(dataSize);
    for (float s : samples) {
        // 1.0 would scale to 32768, one above the 16-bit maximum, so it is clamped to 32767; -1.0
        // fits exactly as -32768.
        long q = std::clamp(std::lround(static_cast<double>(s) * 32768.0), -32768L, 32767L);
        u16(static_cast<uint16_t>(static_cast<int16_t>(q)));
    }
    return out;
}

}  // namespace KagiroRacing
