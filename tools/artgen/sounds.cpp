// Sounds from noise, filters, envelopes and tones. Ambience and music are
// loops: everything in them is periodic over the sound's length (noise is
// filtered around the loop twice, events wrap to the start), so the last
// sample runs straight into the first.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "art.h"
#include "paint.h"

namespace {

using std::string;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kRate = kArtSampleRate;

bool SoundHas(const string& s, const char* w) { return s.find(w) != string::npos; }

// Shared state of one sound: the generators below mix into out by adding, and those that need
// chance draw from the one rng, so changing the order of calls in Compose changes what later ones
// draw.
struct Synth {
    std::vector<double> out;
    ArtRandom rng;
    bool loop;
    Synth(size_t n, const string& name, bool looped) : out(n, 0.0), rng(name), loop(looped) {}
    size_t Size() const { return out.size(); }
    double Noise() { return rng.Unit() * 2.0 - 1.0; }
    // Adds v at sample i: wraps round a loop, dropped past the end of a one-shot.
    void Add(size_t i, double v)
    {
        // A length that rounds to no samples leaves out empty, and the modulo below would divide
        // by zero.
        if (out.empty()) return;
        if (loop) out[i % out.size()] += v;
        else if (i < out.size()) out[i] += v;
    }
};

// One-pole low-pass coefficient for a cut-off frequency.
double Pole(double hz) { return 1.0 - std::exp(-kTwoPi * hz / kRate); }

// White noise through a low-pass and a high-pass, periodic when looping.
std::vector<double> Bed(Synth& s, double low_cut, double high_cut)
{
    const size_t n = s.Size();
    std::vector<double> white(n), out(n);
    // The noise is drawn once and kept, because the second pass of a loop must filter the same
    // samples as the first.
    for (double& w : white) w = s.Noise();
    const double a = Pole(high_cut), b = Pole(low_cut);
    double lp = 0, hp_lp = 0;
    // For a loop, the first pass only brings the filters to the state they have at the end of the
    // sound; the second starts from that state and overwrites out, which closes the seam. A
    // one-shot starts from rest.
    for (int pass = 0; pass < (s.loop ? 2 : 1); ++pass)
        for (size_t i = 0; i < n; ++i) {
            lp += a * (white[i] - lp);
            hp_lp += b * (lp - hp_lp);
            // Taking away the slower low-pass leaves the band between low_cut and high_cut.
            out[i] = lp - hp_lp;
        }
    return out;
}

// A struck tone: partials at ratios of `base`, each with its own decay.
void StrikeSound(Synth& s, double at, double base, const std::vector<double>& ratios, double decay, double gain)
{
    // Six decay times bring the first partial down to about 0.0025 of its level, so stopping there
    // is hardly heard. A decay of 1.4 would need 8.4 seconds and is held to 8.
    const size_t start = size_t(at * kRate), len = size_t(std::min(decay * 6.0, 8.0) * kRate);
    for (size_t k = 0; k < ratios.size(); ++k) {
        // Higher partials are quieter and die sooner: the second has gain / 1.7 and decay / 1.6.
        const double f = base * ratios[k], d = decay / (1.0 + double(k) * 0.6), g = gain / (1.0 + double(k) * 0.7);
        for (size_t i = 0; i < len; ++i) {
            const double t = double(i) / kRate;
            // Rises to full level in half a millisecond. The partials start at different phases,
            // so without this ramp they would begin with a jump.
            const double attack = std::min(1.0, t * 2000.0);
            s.Add(start + i, g * attack * std::exp(-t / d) * std::sin(kTwoPi * f * t + double(k)));
        }
    }
}

// A burst of filtered noise with an attack and an exponential tail.
void Burst(Synth& s, double at, double length, double low_cut, double high_cut, double gain, double attack = 0.002)
{
    if (!(length > 0)) return;  // the sound is shorter than where this would start
    // The extra sample keeps the buffer from being empty for very short bursts. The seed name does
    // not matter, as rng is replaced on the next line.
    Synth tmp(size_t(length * kRate) + 1, "burst", false);
    tmp.rng = s.rng;
    const std::vector<double> noise = Bed(tmp, low_cut, high_cut);
    // The burst's noise is drawn through tmp, and s.rng takes this single explicit step whatever
    // the burst's length.
    s.rng.Next();
    const size_t start = size_t(at * kRate);
    for (size_t i = 0; i < noise.size(); ++i) {
        const double t = double(i) / kRate;
        // The tail has fallen to about 0.05 when the burst is cut at its length.
        const double env = std::min(1.0, t / attack) * std::exp(-3.0 * t / length);
        s.Add(start + i, gain * env * noise[i]);
    }
}

// A whoosh: noise whose band sweeps up and down over a rise-and-fall envelope.
void Whoosh(Synth& s, double at, double length, double peak_hz, double gain)
{
    if (!(length > 0)) return;  // the sound is shorter than where this would start
    const size_t start = size_t(at * kRate), len = size_t(length * kRate);
    double lp = 0, lp2 = 0;
    for (size_t i = 0; i < len; ++i) {
        const double t = double(i) / double(len);
        // The power moves the peak forward, to about 0.31 of the way through, so the sound rises
        // faster than it falls.
        const double env = std::sin(M_PI * std::pow(t, 0.6));
        const double hz = 300.0 + peak_hz * env;
        lp += Pole(hz) * (s.Noise() - lp);
        // The lower edge follows at 0.3 of the upper one: with peak_hz 2500 the band reaches
        // roughly 840 to 2800 Hz at the peak.
        lp2 += Pole(hz * 0.3) * (lp - lp2);
        s.Add(start + i, gain * env * env * (lp - lp2) * 3.0);
    }
}

// A thud: a low sine whose pitch drops, with a little noise.
void Thud(Synth& s, double at, double hz, double length, double gain)
{
    if (!(length > 0)) return;  // the sound is shorter than where this would start
    const size_t start = size_t(at * kRate), len = size_t(length * kRate);
    double phase = 0;
    for (size_t i = 0; i < len; ++i) {
        const double t = double(i) / kRate;
        // The pitch starts at 2.5 times hz and settles towards hz: for 60 it begins at 150 and is
        // near 64 after a tenth of a second. Summing the phase step by step keeps the sine
        // continuous while the pitch moves.
        phase += kTwoPi * hz * (1.0 + 1.5 * std::exp(-t * 30.0)) / kRate;
        s.Add(start + i, gain * std::exp(-t * 5.0 / length) * std::sin(phase));
    }
    Burst(s, at, length * 0.3, 200, 1200, gain * 0.4);
}

// Scatters groups of short notes over the sound. Notes start 0.09 seconds apart and last 0.06, so
// a short silence separates them; in a loop, a group near the end carries on at the start.
void Chirps(Synth& s, int count, double hz, double gain)
{
    for (int k = 0; k < count; ++k) {
        const double at = s.rng.Unit() * double(s.Size()) / kRate, f = hz * (0.8 + 0.4 * s.rng.Unit());
        const int notes = s.rng.Range(2, 5);
        for (int m = 0; m < notes; ++m) {
            const size_t start = size_t((at + m * 0.09) * kRate), len = size_t(0.06 * kRate);
            for (size_t i = 0; i < len; ++i) {
                const double t = double(i) / double(len);
                // Because t also grows inside the phase, the heard pitch climbs to 1.6 times f by
                // the end of the note, not 1.3.
                s.Add(start + i, gain * std::sin(M_PI * t) * std::sin(kTwoPi * f * (1.0 + 0.3 * t) * double(i) / kRate));
            }
        }
    }
}

// Crickets: a high tone pulsed in trains, the trains repeating around the loop.
void Crickets(Synth& s, double gain)
{
    const size_t n = s.Size();
    const double f = 4300.0;
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / kRate;
        const double train = std::fmod(t, 0.8) < 0.35 ? 1.0 : 0.0;
        // Gates the tone 30 times a second, open for about 40 percent of each cycle.
        const double pulse = std::sin(kTwoPi * 30.0 * t) > 0.3 ? 1.0 : 0.0;
        s.out[i] += gain * train * pulse * std::sin(kTwoPi * f * t);
    }
}

// Each drop is a struck tone of a single partial, over within 60 milliseconds, with its time,
// pitch and loudness drawn at random.
void Drops(Synth& s, int count, double gain, double hz_lo, double hz_hi)
{
    for (int k = 0; k < count; ++k) {
        const double at = s.rng.Unit() * double(s.Size()) / kRate;
        const double f = hz_lo + (hz_hi - hz_lo) * s.rng.Unit();
        StrikeSound(s, at, f, {1.0}, 0.01, gain * (0.4 + 0.6 * s.rng.Unit()));
    }
}

void AddBed(Synth& s, double low_cut, double high_cut, double gain, double swell = 0.0)
{
    // Draws one noise value per sample from s.rng, so whatever is drawn after a bed depends on the
    // sound's length.
    const std::vector<double> bed = Bed(s, low_cut, high_cut);
    const size_t n = s.Size();
    for (size_t i = 0; i < n; ++i) {
        // Swells a whole number of times per loop.
        const double m = 1.0 + swell * std::sin(kTwoPi * 2.0 * double(i) / double(n));
        s.out[i] += gain * m * bed[i];
    }
}

// A pentatonic tune over a drone, bars laid so the length holds whole bars.
void Music(Synth& s, const string& name)
{
    const double seconds = double(s.Size()) / kRate;
    static const int kScale[] = {0, 2, 4, 7, 9, 12, 14, 16};
    const double root = name == "m_menu" ? 146.83 : name == "m_m1" ? 130.81 : 164.81;
    const double beat = 0.5;
    // A length of 10.2 seconds holds 20 whole beats, and step becomes 0.51 instead of 0.5.
    const int beats = std::max(1, int(seconds / beat));
    const double step = seconds / double(beats);  // stretched to fill the loop exactly
    ArtRandom r(name, 3);
    int degree = 2;
    for (int b = 0; b < beats; ++b) {
        // Comes before the rest check, so the drone sounds even where the tune is silent.
        if (b % 8 == 0) StrikeSound(s, b * step, root / 2, {1.0, 2.0, 3.0}, 1.4, 0.18);  // the drone's pluck
        if (r.Range(0, 3) == 0) continue;  // rests
        // The tune wanders by small steps from its last note, which rests leave unchanged. The
        // clamp keeps degree a valid index into kScale.
        degree = std::clamp(degree + r.Range(-2, 2), 0, 7);
        // Scale entries are semitones: degree 3 is 7 semitones up, so a root of 146.83 gives about
        // 440 Hz after the doubling.
        const double f = root * std::pow(2.0, kScale[degree] / 12.0) * 2.0;
        StrikeSound(s, b * step, f, {1.0, 2.0, 3.01, 4.2}, 0.35, 0.16);
    }
}

// Scales up as well as down, so gains in Compose only set the balance between layers. Silence is
// left alone, which avoids dividing by zero.
void Normalise(std::vector<double>& v, double peak)
{
    double m = 0;
    for (double x : v) m = std::max(m, std::fabs(x));
    if (m > 0)
        for (double& x : v) x *= peak / m;
}

// One-shots fade over their last milliseconds so nothing clicks at the cut.
void FadeTail(std::vector<double>& v)
{
    // A sound shorter than 5 milliseconds fades over its whole length. The last sample is
    // multiplied by 0.
    const size_t f = std::min<size_t>(v.size(), size_t(0.005 * kRate));
    for (size_t i = 0; i < f; ++i) v[v.size() - 1 - i] *= double(i) / double(f);
}

// The answer decides whether Add wraps, whether Bed runs twice, the final peak and the fade.
// "s_snow" is compared whole so that "s_snowstep" stays a one-shot.
bool IsLoop(const string& n)
{
    return n.rfind("m_", 0) == 0 || SoundHas(n, "rain") || n == "s_snow" || SoundHas(n, "morning") || SoundHas(n, "evening") ||
           SoundHas(n, "waterfall") || SoundHas(n, "interior") || SoundHas(n, "night") || SoundHas(n, "wind") || SoundHas(n, "ambience");
}

// Picks the recipe by exact name, except that the "m_" prefix goes to Music. Returns false for a
// name without a recipe.
bool Compose(Synth& s, const string& n)
{
    const double len = double(s.Size()) / kRate;
    if (n.rfind("m_", 0) == 0) return Music(s, n), true;
    if (n == "s_swing") return Whoosh(s, 0.0, len * 0.9, 2500, 0.8), true;
    if (n == "s_dodge") return Whoosh(s, 0.0, len * 0.8, 1200, 0.6), true;
    if (n == "s_block") {
        StrikeSound(s, 0.0, 620, {1.0, 2.31, 3.7}, 0.08, 0.6);
        Burst(s, 0.0, 0.05, 800, 6000, 0.5);
        return true;
    }
    if (n == "s_parry" || n == "s_parry2" || n == "s_counter") {
        const double base = n == "s_parry2" ? 1180 : n == "s_counter" ? 900 : 1020;
        StrikeSound(s, 0.0, base, {1.0, 2.76, 5.4, 8.93}, 0.22, 0.7);
        Burst(s, 0.0, 0.04, 2000, 9000, 0.5);
        if (n == "s_counter") Whoosh(s, 0.05, 0.25, 1800, 0.4);
        return true;
    }
    if (n == "s_kill" || n == "s_kill2") {
        Whoosh(s, 0.0, 0.18, 3000, 0.6);
        Burst(s, 0.08, 0.35, 150, 1400, 0.8, 0.004);
        Thud(s, 0.1, n == "s_kill" ? 70 : 55, 0.4, 0.7);
        return true;
    }
    if (n == "s_blood" || n == "s_blood2") {
        // Nine short splashes, starting within the first 60 percent of the sound and lasting 60 to
        // 120 milliseconds each.
        for (int k = 0; k < 9; ++k) Burst(s, len * 0.6 * s.rng.Unit(), 0.06 + 0.06 * s.rng.Unit(), 120, 900, 0.5, 0.003);
        return true;
    }
    if (n == "s_shove") {
        Thud(s, 0.0, 90, len * 0.8, 0.6);
        Burst(s, 0.0, 0.12, 400, 3000, 0.3);
        return true;
    }
    if (n == "s_ui" || n == "s_ui2") return StrikeSound(s, 0.0, n == "s_ui" ? 880 : 1320, {1.0, 2.0}, 0.03, 0.5), true;
    if (n == "s_draw") {
        for (size_t i = 0; i < s.Size(); ++i) {  // a scrape rising in pitch
            const double t = double(i) / double(s.Size());
            // Noise shaped by a sine whose rate, since t is also in the phase, climbs from 2000
            // towards 8000 Hz.
            s.out[i] += 0.3 * std::sin(M_PI * t) * s.Noise() * (0.5 + 0.5 * std::sin(kTwoPi * (2000 + 3000 * t) * double(i) / kRate));
        }
        StrikeSound(s, len * 0.7, 2400, {1.0, 2.7}, 0.12, 0.4);
        return true;
    }
    if (n == "s_sworddrop") {
        // Bounces that close up and weaken: strikes at 0, 0.105 and 0.14 seconds with gains 0.6,
        // 0.3 and 0.2.
        for (int k = 0; k < 3; ++k) StrikeSound(s, 0.14 * k * (1.0 - 0.25 * k), 1300, {1.0, 2.4, 4.1}, 0.08, 0.6 / (1 + k));
        return true;
    }
    if (n == "s_start") return StrikeSound(s, 0.0, 82, {1.0, 1.47, 2.09, 2.56, 3.9}, 0.6, 0.8), true;
    if (n == "s_stop") return Thud(s, 0.0, 60, len * 0.8, 0.9), true;
    if (n == "s_score") {
        StrikeSound(s, 0.0, 784, {1.0, 2.0, 3.0}, 0.25, 0.5);
        StrikeSound(s, 0.18, 1175, {1.0, 2.0, 3.0}, 0.3, 0.5);
        return true;
    }
    if (n == "s_footstep") return Burst(s, 0.0, len * 0.7, 300, 3500, 0.6, 0.004), true;
    if (n == "s_snowstep") {
        for (int k = 0; k < 6; ++k) Burst(s, len * 0.5 * s.rng.Unit(), 0.03, 1000, 6000, 0.4);
        return true;
    }
    if (n == "s_fall" || n == "s_fall2") {
        Thud(s, 0.0, 50, std::min(len, 0.5), 0.9);
        Burst(s, 0.02, std::min(len, 0.4), 200, 2000, 0.4);
        // The second impact starts at 0.35 seconds, so it is added only when the sound is long
        // enough to hold it.
        if (n == "s_fall" && len > 0.4) Thud(s, 0.35, 65, std::min(len - 0.35, 0.3), 0.5);
        return true;
    }
    // Ambience loops.
    if (n == "s_rain" || n == "s_waterfall2") {
        AddBed(s, 400, 6000, 0.5, 0.1);
        Drops(s, int(len * 40), 0.2, 1500, 4000);
        if (n == "s_waterfall2") AddBed(s, 40, 900, 0.8, 0.05);
        return true;
    }
    if (n == "s_rainindoors") {
        AddBed(s, 100, 1500, 0.6, 0.1);
        Drops(s, int(len * 3), 0.3, 700, 1500);
        return true;
    }
    if (n == "s_waterfall") return AddBed(s, 40, 1200, 1.0, 0.05), true;
    if (n == "s_snow") return AddBed(s, 80, 600, 0.8, 0.5), true;
    if (n == "s_morning" || n == "s_morning2") {
        AddBed(s, 100, 1500, 0.15, 0.3);
        // The count grows with the length to keep the density steady: 10 seconds of "s_morning"
        // get 20 groups.
        Chirps(s, int(len * (n == "s_morning" ? 2 : 3)), n == "s_morning" ? 3200 : 2600, 0.25);
        return true;
    }
    if (n == "s_evening" || n == "s_field_night" || n == "s_interiornight") {
        AddBed(s, 60, n == "s_interiornight" ? 400 : 900, 0.25, 0.4);
        Crickets(s, n == "s_interiornight" ? 0.06 : 0.12);
        return true;
    }
    if (n == "s_interior") {
        AddBed(s, 50, 300, 0.15, 0.2);
        for (size_t i = 0; i < s.Size(); ++i) s.out[i] += 0.05 * std::sin(kTwoPi * 60.0 * double(i) / kRate);
        return true;
    }
    return false;
}

}  // namespace

bool Art_SynthSound(const std::string& name, double seconds, std::vector<int16_t>& samples)
{
    // Written this way round so that a NaN length is refused too.
    if (!(seconds > 0)) return false;
    const size_t n = size_t(std::llround(seconds * kRate));
    Synth s(n, name, IsLoop(name));
    // An unknown name returns before samples is touched.
    if (!Compose(s, name)) return false;
    Normalise(s.out, IsLoop(name) ? 0.45 : 0.8);
    // Runs after Normalise and for one-shots only; fading a loop would leave a dip at its seam.
    if (!s.loop) FadeTail(s.out);
    samples.resize(n);
    // The clamp keeps the product within 16 bits: a peak of 0.8 becomes 26214.
    for (size_t i = 0; i < n; ++i) samples[i] = int16_t(std::lround(std::clamp(s.out[i], -1.0, 1.0) * 32767.0));
    return true;
}
