// Every asset is one task; tasks run on a few threads and each writes its own
// files, so the output does not depend on the order they finish in.
#include "generate.h"

#include <json-c/json.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

#include "files.h"
#include "fonts.h"
#include "manifest_load.h"
#include "sheets.h"

namespace {

// Turns manifest entries into asset files in two passes. Artgen_Run first reads and checks the
// sprite, background, sound and font entries and queues a Task for each one to be made, so a bad
// entry stops the run before a file is written. RunAll then has threads take tasks off a shared
// counter; a task draws or synthesises, encodes, and saves through Task::Write, keeping its own
// counters and error text. The helpers report trouble by throwing std::runtime_error, caught
// around the checking pass or inside RunAll. Pictures kept in Drawn slots feed the contact sheets
// once all tasks have finished.
constexpr int kMaxSide = 4096;
constexpr int kMaxFrames = 512;
constexpr double kMaxSeconds = 600.0;

// FNV-1a of a name: colours and seeds that stay put from run to run.
uint32_t NameHash(const std::string& s)
{
    uint32_t h = 2166136261u;
    // Unsigned arithmetic wraps modulo 2^32, which the hash depends on. Reading bytes as unsigned
    // char gives the same result whether plain char is signed or not.
    for (unsigned char c : s) h = (h ^ c) * 16777619u;
    return h;
}

// Each channel takes seven bits of the hash, starting at bits 0, 8 and 16, which gives 64 to 191
// before `shade` is added and the sum clamped. A shade of -60 yields 4 to 131 and a shade of 40
// yields 104 to 231, so shades of one name stay related.
Rgba HashColour(const std::string& name, int shade)
{
    const uint32_t h = NameHash(name);
    auto ch = [&](int shift) { return uint8_t(std::clamp(int(64 + ((h >> shift) & 0x7F)) + shade, 0, 255)); };
    return Rgba{ch(0), ch(8), ch(16), 255};
}

// An explicit JSON null counts as absent, so callers have one null test for both cases. The
// pointer is borrowed from the tree and is valid only while the root is held.
json_object* Field(json_object* o, const char* key)
{
    json_object* v = nullptr;
    return json_object_object_get_ex(o, key, &v) && !json_object_is_type(v, json_type_null) ? v : nullptr;
}

// Builds the prefix of error messages, for example "sprites.3 (hero)". The index comes first
// because the name may itself be what is missing.
std::string Where(const char* list, size_t i, const std::string& name)
{
    return std::string(list) + "." + std::to_string(i) + (name.empty() ? "" : " (" + name + ")");
}

// Reads the value as a double so that 12 and 12.0 are both accepted while 12.5 is refused. An
// absent or null key gives the fallback; a value of the wrong type throws instead of falling back.
int GetInt(json_object* o, const char* key, int fallback, const std::string& where)
{
    json_object* v = Field(o, key);
    if (!v) return fallback;
    if (!json_object_is_type(v, json_type_int) && !json_object_is_type(v, json_type_double))
        throw std::runtime_error(where + ": \"" + key + "\" must be a number");
    const double d = json_object_get_double(v);
    // The bounds keep the cast to int within range. NaN passes both bounds but differs from its
    // own floor, so it is refused as well.
    if (d < -1e9 || d > 1e9 || d != std::floor(d)) throw std::runtime_error(where + ": \"" + key + "\" must be a whole number");
    return int(d);
}

double GetDouble(json_object* o, const char* key, double fallback, const std::string& where)
{
    json_object* v = Field(o, key);
    if (!v) return fallback;
    if (!json_object_is_type(v, json_type_int) && !json_object_is_type(v, json_type_double))
        throw std::runtime_error(where + ": \"" + key + "\" must be a number");
    return json_object_get_double(v);
}

// There is no type check here: json-c converts the value, so a nonzero number or a nonempty string
// counts as true.
bool GetBool(json_object* o, const char* key, bool fallback)
{
    json_object* v = Field(o, key);
    return v ? json_object_get_boolean(v) != 0 : fallback;
}

// A value that is not a string reads as empty, the same as a missing key. For names, CheckName
// then turns that into an error.
std::string GetString(json_object* o, const char* key)
{
    json_object* v = Field(o, key);
    return v && json_object_is_type(v, json_type_string) ? json_object_get_string(v) : std::string();
}

// An empty result means the optional key was absent, which callers test with empty(); a list that
// is present must have exactly `count` numbers. Fractions are cut toward zero, so 1.7 becomes 1,
// whereas GetInt refuses them.
std::vector<int> GetInts(json_object* o, const char* key, size_t count, const std::string& where, bool required)
{
    json_object* v = Field(o, key);
    if (!v) {
        if (required) throw std::runtime_error(where + ": \"" + key + "\" is missing");
        return {};
    }
    if (!json_object_is_type(v, json_type_array) || json_object_array_length(v) != count)
        throw std::runtime_error(where + ": \"" + key + "\" must be a list of " + std::to_string(count) + " numbers");
    std::vector<int> out;
    for (size_t k = 0; k < count; ++k) {
        json_object* e = json_object_array_get_idx(v, k);
        if (!json_object_is_type(e, json_type_int) && !json_object_is_type(e, json_type_double))
            throw std::runtime_error(where + ": \"" + key + "\" must be a list of numbers");
        const double d = json_object_get_double(e);
        if (d < -1e9 || d > 1e9) throw std::runtime_error(where + ": \"" + key + "\" is out of range");
        out.push_back(int(d));
    }
    return out;
}

// Names become file names: nothing that could leave the output folder.
void CheckName(const std::string& name, const std::string& where)
{
    if (name.empty()) throw std::runtime_error(where + ": a drawn asset needs a \"name\"");
    // The cast is needed because isalnum is undefined for negative values, which a plain char
    // above 127 can be. Slashes fail this test, so a name stays a single path component.
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.'))
            throw std::runtime_error(where + ": the name cannot be used as a file name");
    // Dots are allowed inside a name, so this is what stops "." and "..", along with hidden files.
    if (name[0] == '.') throw std::runtime_error(where + ": the name cannot be used as a file name");
}

void CheckSize(int w, int h, const std::string& where)
{
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide)
        throw std::runtime_error(where + ": size " + std::to_string(w) + "x" + std::to_string(h) + " is out of range");
}

// An absent list has length 0, so the loops in Artgen_Run do not touch their null list pointer. A
// key that holds something other than a list is an error.
size_t ListLength(json_object* root, const char* key)
{
    json_object* list = Field(root, key);
    if (!list) return 0;
    if (!json_object_is_type(list, json_type_array)) throw std::runtime_error(std::string("\"") + key + "\" must be a list");
    return json_object_array_length(list);
}

void FlatSprite(const SpriteJob& job, int32_t frame, Canvas& c)
{
    int l = job.bbox[0], t = job.bbox[1], r = job.bbox[2], b = job.bbox[3];
    // The box edges are inclusive. An inverted box, or one wholly outside the frame, is replaced
    // by the full frame: for a 32x32 sprite, {40, 0, 50, 10} becomes {0, 0, 31, 31}. A box that
    // only partly overlaps is kept as given.
    if (r < l || b < t || r < 0 || b < 0 || l >= job.width || t >= job.height) l = 0, t = 0, r = job.width - 1, b = job.height - 1;
    // The shade runs -18, -6, 6, 18 and repeats every four frames, so neighbouring frames can be
    // told apart.
    const Rgba fill = HashColour(job.name, (frame % 4) * 12 - 18);
    const Rgba edge = HashColour(job.name, -60);
    c.FillRect(l, t, r - l + 1, b - t + 1, edge);
    // Inset by one pixel on each side, so the edge colour remains as an outline. A box from 0 to 9
    // has a 10 pixel edge rectangle and an 8 pixel fill.
    c.FillRect(l + 1, t + 1, r - l - 1, b - t - 1, fill);
    // The origin as a small white cross with a dark centre.
    const Rgba mark{255, 255, 255, 255};
    c.Line(job.origin_x - 2, job.origin_y, job.origin_x + 2, job.origin_y, mark);
    c.Line(job.origin_x, job.origin_y - 2, job.origin_x, job.origin_y + 2, mark);
    c.Set(job.origin_x, job.origin_y, Rgba{20, 20, 20, 255});
}

// One unit of work with its own results, so threads share no counters and need no lock. `run` is
// handed the task as an argument because tasks can move while the vector is still growing, and a
// captured pointer would go stale.
struct Task {
    std::string error;
    int32_t written = 0, unchanged = 0, fallback = 0;
    std::function<void(Task&)> run;
    void Write(const std::string& path, const std::vector<uint8_t>& bytes)
    {
        // A failed write throws, which ends the task; RunAll stores the message in `error`.
        switch (File_WriteIfChanged(path, bytes)) {
        case WriteResult::kWritten: ++written; break;
        case WriteResult::kUnchanged: ++unchanged; break;
        case WriteResult::kFailed: throw std::runtime_error("cannot write " + path);
        }
    }
};

// The vector must keep its size and place until this returns, since the workers index into it.
// With no tasks the caller's own worker simply finds nothing to do.
void RunAll(std::vector<Task>& tasks, int threads)
{
    std::atomic<size_t> next{0};
    auto worker = [&] {
        // fetch_add hands each index to exactly one worker, so no task runs twice. A worker stops
        // once its index is past the end.
        for (size_t i; (i = next.fetch_add(1)) < tasks.size();) {
            try {
                tasks[i].run(tasks[i]);
            } catch (const std::exception& e) {
                // An exception leaving a thread function would terminate the program. Storing it
                // here also lets the remaining tasks go on.
                tasks[i].error = e.what();
            }
        }
    };
    // The calling thread works too, so only n - 1 threads are started. With 8 threads allowed and
    // 3 tasks, n is 3 and two are started.
    const int n = std::max(1, std::min<int>(threads, int(tasks.size())));
    std::vector<std::thread> pool;
    for (int k = 1; k < n; ++k) pool.emplace_back(worker);
    worker();
    // Joining is what makes the tasks' results readable by the caller without further
    // synchronisation.
    for (std::thread& t : pool) t.join();
}

}  // namespace

Canvas Artgen_DrawStrip(const SpriteJob& job, std::string* module)
{
    Canvas strip(job.width * job.frame_count, job.height);
    // The first frame picks the module; it draws every frame of the sprite.
    enum { kNone, kFighter, kEffect, kFlat } used = kNone;
    for (int32_t f = 0; f < job.frame_count; ++f) {
        Canvas frame(job.width, job.height);
        bool ok = false;
        if (used == kNone || used == kFighter) {
            ok = Art_DrawFighterFrame(job, f, frame);
            if (ok && used == kNone) used = kFighter;
        }
        if (!ok && (used == kNone || used == kEffect)) {
            // A fresh canvas drops whatever the fighter module may have drawn before it declined
            // the frame.
            frame = Canvas(job.width, job.height);
            ok = Art_DrawEffectFrame(job, f, frame);
            if (ok && used == kNone) used = kEffect;
        }
        // Once a module has been picked, a later frame it declines gets the flat shape without
        // trying the other module. `used` stays as it was, so the sprite still reports the picked
        // module and not "fallback".
        if (!ok) {
            if (used == kNone) used = kFlat;
            frame = Canvas(job.width, job.height);
            FlatSprite(job, f, frame);
        }
        // A module that drew at another size is cut to the sprite's own.
        for (int y = 0; y < job.height; ++y)
            for (int x = 0; x < job.width; ++x) strip.Set(f * job.width + x, y, frame.Get(x, y));
    }
    if (module) *module = used == kFighter ? "fighter" : used == kEffect ? "effect" : "fallback";
    return strip;
}

Canvas Artgen_DrawBackground(const std::string& name, int width, int height, bool* fallback)
{
    Canvas c(width, height);
    const bool drawn = Art_DrawBackground(name, c);
    if (!drawn || c.width != width || c.height != height) {
        // A vertical gradient of the name's colour with a horizon line.
        c = Canvas(width, height);
        const Rgba top = HashColour(name, 40), bottom = HashColour(name, -50);
        for (int y = 0; y < height; ++y) {
            // Runs from 0 on the first row to 1 on the last. The height test avoids dividing by
            // zero for a picture one row high.
            const float t = height > 1 ? float(y) / float(height - 1) : 0.0f;
            const Rgba row{uint8_t(top.r + (bottom.r - top.r) * t), uint8_t(top.g + (bottom.g - top.g) * t),
                           uint8_t(top.b + (bottom.b - top.b) * t), 255};
            c.FillRect(0, y, width, 1, row);
        }
        c.FillRect(0, height * 3 / 4, width, 1, HashColour(name, -80));
    }
    if (fallback) *fallback = !drawn;
    return c;
}

std::vector<int16_t> Artgen_SynthSound(const std::string& name, double seconds, bool* fallback)
{
    // A negative length counts as zero samples.
    const size_t count = size_t(std::llround(std::max(0.0, seconds) * kArtSampleRate));
    std::vector<int16_t> samples;
    const bool drawn = Art_SynthSound(name, seconds, samples);
    if (!drawn) {
        // A soft tone whose pitch comes from the name, faded at both ends.
        samples.assign(count, 0);
        const double pitch = 220.0 + double(NameHash(name) % 440);
        // Ten milliseconds, or half the sound if that is shorter, so the fade in and the fade out
        // do not overlap.
        const double fade = std::min(0.01 * kArtSampleRate, double(count) / 2);
        for (size_t i = 0; i < count; ++i) {
            double env = 1.0;
            // The envelope is 0 at the first and the last sample, which avoids a click at either
            // end. Peaks stay within 6000, well inside the 16-bit range.
            if (fade > 0) env = std::min({1.0, double(i) / fade, double(count - 1 - i) / fade});
            samples[i] = int16_t(std::lround(6000.0 * env * std::sin(2 * M_PI * pitch * double(i) / kArtSampleRate)));
        }
    }
    // Whatever length the module returned, the result is cut or padded with silence to the
    // promised count.
    samples.resize(count, 0);
    if (fallback) *fallback = !drawn;
    return samples;
}

// `error` must be empty on entry: it is not cleared here, and text left in it would make the run
// report failure after the tasks finish.
bool Artgen_Run(const ArtgenOptions& options, ArtgenStats& stats, std::string& error)
{
    stats = ArtgenStats{};
    json_object* root = nullptr;
    try {
        root = Manifest_LoadMerged(options.manifest);
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    // Releases the JSON tree on each return path below, so `list` and `e` are borrowed pointers
    // that must not outlive this function.
    std::unique_ptr<json_object, decltype(&json_object_put)> guard(root, json_object_put);
    const std::string& out = options.out_dir;

    // Results the contact sheets need, one slot per task.
    struct Drawn {
        std::string name, family;
        Canvas picture;
        int frame_width = 0;
    };
    // Slots are allocated one by one so that the raw pointers held by tasks stay valid while this
    // vector grows.
    std::vector<std::unique_ptr<Drawn>> drawn;
    const bool sheets = !options.sheets_dir.empty();
    std::vector<Task> tasks;
    try {
        json_object* list = Field(root, "sprites");
        for (size_t i = 0, n = ListLength(root, "sprites"); i < n; ++i) {
            json_object* e = json_object_array_get_idx(list, i);
            // An entry with "frames" is skipped, as is anything that is not an object. The index
            // `i` still advances, so default indices and messages follow the position in the
            // manifest.
            if (!e || !json_object_is_type(e, json_type_object) || Field(e, "frames")) continue;
            SpriteJob job;
            job.name = GetString(e, "name");
            const std::string where = Where("sprites", i, job.name);
            CheckName(job.name, where);
            job.index = GetInt(e, "index", int(i), where);
            const std::vector<int> size = GetInts(e, "size", 2, where, true);
            job.width = size[0], job.height = size[1];
            CheckSize(job.width, job.height, where);
            job.frame_count = GetInt(e, "frame_count", 1, where);
            // The strip is one image, so its total width is limited too: at the largest width of
            // 4096, 15 frames pass and 16 frames give 65536 and are refused. CheckSize has already
            // bounded the width, and the product is taken as long.
            if (job.frame_count < 1 || job.frame_count > kMaxFrames || long(job.width) * job.frame_count > 65535)
                throw std::runtime_error(where + ": frame_count " + std::to_string(job.frame_count) + " is out of range");
            if (auto o = GetInts(e, "origin", 2, where, false); !o.empty()) job.origin_x = o[0], job.origin_y = o[1];
            if (auto b = GetInts(e, "bbox", 4, where, false); !b.empty()) job.bbox = {b[0], b[1], b[2], b[3]};
            else job.bbox = {0, 0, job.width - 1, job.height - 1};
            job.bbox_mode = GetInt(e, "bbox_mode", 0, where);
            job.precise = GetBool(e, "precise", false);
            ++stats.sprites;
            drawn.push_back(std::make_unique<Drawn>());
            Drawn* slot = drawn.back().get();
            // The job and the folder are captured by value because the loop's locals are gone by
            // the time the task runs.
            tasks.push_back(Task{{}, 0, 0, 0, [job, slot, out, sheets](Task& t) {
                std::string module;
                Canvas strip = Artgen_DrawStrip(job, &module);
                t.fallback += module == "fallback";
                t.Write(out + "/sprites/" + job.name + ".png", Png_Encode(strip));
                // The strip is moved out last, after it has been encoded. Only this task touches
                // the slot, so no lock is needed.
                if (sheets) *slot = Drawn{job.name, Sheet_Family(job.name, module), std::move(strip), job.width};
            }});
        }
        list = Field(root, "backgrounds");
        for (size_t i = 0, n = ListLength(root, "backgrounds"); i < n; ++i) {
            json_object* e = json_object_array_get_idx(list, i);
            if (!e || !json_object_is_type(e, json_type_object) || Field(e, "image")) continue;
            const std::string name = GetString(e, "name"), where = Where("backgrounds", i, name);
            CheckName(name, where);
            const std::vector<int> size = GetInts(e, "size", 2, where, true);
            CheckSize(size[0], size[1], where);
            ++stats.backgrounds;
            drawn.push_back(std::make_unique<Drawn>());
            Drawn* slot = drawn.back().get();
            tasks.push_back(Task{{}, 0, 0, 0, [name, size, slot, out, sheets](Task& t) {
                bool fallback = false;
                Canvas c = Artgen_DrawBackground(name, size[0], size[1], &fallback);
                t.fallback += fallback;
                t.Write(out + "/backgrounds/" + name + ".png", Png_Encode(c));
                if (sheets) *slot = Drawn{name, "backgrounds", std::move(c), size[0]};
            }});
        }
        list = Field(root, "sounds");
        for (size_t i = 0, n = ListLength(root, "sounds"); i < n; ++i) {
            json_object* e = json_object_array_get_idx(list, i);
            if (!e || !json_object_is_type(e, json_type_object) || Field(e, "file")) continue;
            const std::string name = GetString(e, "name"), where = Where("sounds", i, name);
            CheckName(name, where);
            const double seconds = GetDouble(e, "length", -1, where);
            // An absent length arrives as -1 and fails here, so the key is required. Writing the
            // test as a negated range also refuses NaN.
            if (!(seconds > 0 && seconds <= kMaxSeconds))
                throw std::runtime_error(where + ": \"length\" must be a number of seconds above 0");
            ++stats.sounds;
            tasks.push_back(Task{{}, 0, 0, 0, [name, seconds, out](Task& t) {
                bool fallback = false;
                const std::vector<int16_t> samples = Artgen_SynthSound(name, seconds, &fallback);
                t.fallback += fallback;
                t.Write(out + "/sounds/" + name + ".wav", Wav_Encode(samples, kArtSampleRate));
            }});
        }
        list = Field(root, "fonts");
        for (size_t i = 0, n = ListLength(root, "fonts"); i < n; ++i) {
            json_object* e = json_object_array_get_idx(list, i);
            // The test is the other way round from the lists above: a font entry is handled only
            // when it has a "face".
            if (!e || !json_object_is_type(e, json_type_object) || !Field(e, "face")) continue;
            FontJob job;
            job.name = GetString(e, "name");
            const std::string where = Where("fonts", i, job.name);
            CheckName(job.name, where);
            job.face = GetString(e, "face");
            job.size = GetInt(e, "size", 12, where);
            job.bold = GetBool(e, "bold", false);
            job.italic = GetBool(e, "italic", false);
            job.first = GetInt(e, "first", 32, where);
            job.last = GetInt(e, "last", 127, where);
            ++stats.fonts;
            const std::string font_dir = options.font_dir;
            tasks.push_back(Task{{}, 0, 0, 0, [job, where, font_dir, out](Task& t) {
                FontPage page;
                std::string why;
                if (!Font_Rasterise(job, font_dir, page, why)) throw std::runtime_error(where + ": " + why);
                t.Write(out + "/fonts/" + job.name + ".png", Png_Encode(page.page));
                const std::string json = Font_GlyphJson(page);
                t.Write(out + "/fonts/" + job.name + ".json", std::vector<uint8_t>(json.begin(), json.end()));
            }});
        }
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }

    // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
    const int threads = options.threads > 0 ? options.threads : int(std::max(1u, std::thread::hardware_concurrency()));
    RunAll(tasks, threads);
    // Going through the tasks in list order makes the reported error the first in the manifest,
    // not the first to happen. Files from tasks that succeeded stay on disk and are counted.
    for (const Task& t : tasks) {
        if (!t.error.empty() && error.empty()) error = t.error;
        stats.written += t.written;
        stats.unchanged += t.unchanged;
        stats.fallbacks += t.fallback;
    }
    if (!error.empty()) return false;

    if (sheets) {
        std::vector<SheetItem> items;
        // The items point into the slots, so `drawn` must stay alive and unchanged while the
        // sheets are built.
        for (const auto& d : drawn)
            if (!d->name.empty()) items.push_back(SheetItem{d->name, d->family, &d->picture, d->frame_width});
        const std::vector<Sheet> built = Sheets_Build(items, options.font_dir);
        std::vector<Task> writes;
        for (const Sheet& s : built) {
            // Capturing `s` by reference works because `built` is const and outlives RunAll.
            writes.push_back(Task{{}, 0, 0, 0, [&s, &options](Task& t) {
                t.Write(options.sheets_dir + "/" + s.name + ".png", Png_Encode(s.picture, 1));
                t.Write(options.sheets_dir + "/" + s.name + "_4x.png", Png_Encode(Canvas_Scale(s.picture, 4), 1));
            }});
        }
        RunAll(writes, threads);
        for (const Task& t : writes) {
            if (!t.error.empty() && error.empty()) error = t.error;
            stats.written += t.written;
            stats.unchanged += t.unchanged;
        }
        stats.sheets = int32_t(built.size());
        if (!error.empty()) return false;
    }
    return true;
}
