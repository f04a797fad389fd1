// The pages a game maker reads teach by small games: every one on
// docs/object-runtime.md, docs/assembly.md and docs/manifest.md is built by
// the datafile program and played headless by the runner here, and what it
// writes must be the text the page shows, so a page cannot drift from the
// assembler, the manifest reader or the runtime.
//
// How a page is read: a ```json block holding a "header" is the manifest of
// the games that follow; a ```json block whose fence names a path
// ("```json art/fonts/fnt_score.json") is that file beside the manifest (a
// font's glyph table also gets its page, a blank 256 x 256 PNG); an ```asm
// block whose first line is "; FILE.s" is that file (a later one of the same
// name replaces it); a ```text block is what the game made of them so far
// writes, the last lines of the -output file. The games of a page are played
// at once, each in a folder of its own.
#include <cctype>
#include <future>
#include <set>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "program_fixture.h"

namespace {

namespace fs = std::filesystem;

struct Block {
    std::string info;  // after the opening fence
    std::string body;
    std::string section;  // the "## " heading it stands under
};

std::vector<Block> FencedBlocks(const std::string& page)
{
    std::vector<Block> blocks;
    std::istringstream in(page);
    std::string line, section;
    Block* open = nullptr;
    while (std::getline(in, line)) {
        if (open != nullptr) {
            if (line == "```") open = nullptr;
            else open->body += line + "\n";
        } else if (line.rfind("```", 0) == 0) {
            blocks.push_back(Block{line.substr(3), "", section});
            open = &blocks.back();
        } else if (line.rfind("## ", 0) == 0) {
            section = line.substr(3);
        }
    }
    return blocks;
}

struct Example {
    std::string section;
    std::string manifest;
    std::map<std::string, std::string> files;
    std::string writes;
};

std::vector<Example> Examples(const std::string& page)
{
    std::vector<Example> examples;
    Example now;
    for (const Block& b : FencedBlocks(page)) {
        if (b.info.rfind("json ", 0) == 0) {
            now.files[b.info.substr(5)] = b.body;
        } else if (b.info == "json" && b.body.find("\"header\"") != std::string::npos) {
            now.manifest = b.body;
        } else if (b.info == "asm") {
            const std::string first = b.body.substr(0, b.body.find('\n'));
            EXPECT_TRUE(first.rfind("; ", 0) == 0 && first.size() > 4 && first.compare(first.size() - 2, 2, ".s") == 0)
                << b.section << ": an assembly block starts with the name of its file: " << first;
            now.files[first.substr(2)] = b.body;
        } else if (b.info == "text") {
            now.section = b.section;
            now.writes = b.body;
            examples.push_back(now);
        }
    }
    return examples;
}

struct Played {
    Result build, run;
    std::string out;  // the -output file
};

Result RunIn(const fs::path& folder, const std::string& program, const std::string& args)
{
    const fs::path out = folder / "stdout.txt", err = folder / "stderr.txt";
    // Without a display: a failing runner would otherwise wait on an error box.
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY '" + program + "' " + args + " >'" + out.string() +
                                "' 2>'" + err.string() + "'";
    const int raw = child_process::Run(command, 120);
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadAll(out), ReadAll(err)};
}

Played PlayGame(const fs::path& folder, const Example& e)
{
    fs::create_directories(folder / "art");
    for (const auto& [name, text] : e.files) {
        const fs::path path = folder / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
        if (path.parent_path().filename() == "fonts" && path.extension() == ".json") {
            const std::vector<uint8_t> page = SolidPNG(256, 256, 0xFFFFFF00u);
            std::ofstream(fs::path(path).replace_extension(".png"), std::ios::binary)
                .write(reinterpret_cast<const char*>(page.data()), std::streamsize(page.size()));
        }
    }
    std::ofstream(folder / "game.json") << e.manifest;
    auto quote = [](const fs::path& p) { return "'" + p.string() + "'"; };
    Played p;
    p.build = RunIn(folder, DATAFILE_PROGRAM,
                    "build " + quote(folder / "game.json") + " --art " + quote(folder / "art") + " -o " + quote(folder / "game.win"));
    if (p.build.status != 0) return p;
    p.run = RunIn(folder, RUNNER_PROGRAM,
                  "-headless -game " + quote(folder / "game.win") + " -output " + quote(folder / "out.txt"));
    p.out = ReadAll(folder / "out.txt");
    return p;
}

struct DocPages : ProgramRunTest {
    // Plays every game of the page and answers the text of all the files
    // they were made of.
    std::string PlayPage(const char* name, size_t at_least)
    {
        std::ifstream file(std::string(DOCS_DIR "/") + name, std::ios::binary);
        EXPECT_TRUE(file) << name;
        std::stringstream read;
        read << file.rdbuf();
        const std::vector<Example> examples = Examples(read.str());
        EXPECT_GE(examples.size(), at_least) << name << ": the page's games were not found";
        std::vector<std::future<Played>> running;
        for (size_t i = 0; i < examples.size(); ++i)
            running.push_back(std::async(std::launch::async, [&, i] { return PlayGame(dir / std::to_string(i), examples[i]); }));
        std::string files;
        for (size_t i = 0; i < examples.size(); ++i) {
            const Example& e = examples[i];
            const Played p = running[i].get();
            SCOPED_TRACE(std::string(name) + ": " + e.section);
            for (const auto& [file_name, text] : e.files) files += text;
            EXPECT_FALSE(e.manifest.empty());
            EXPECT_EQ(p.build.status, 0) << p.build.out << p.build.err;
            EXPECT_NE(p.build.out.find("good"), std::string::npos) << p.build.out << p.build.err;
            if (p.build.status != 0) continue;
            EXPECT_EQ(p.run.status, 0) << p.out << p.run.err;
            const std::string& out = p.out;
            const bool ends = out.size() > e.writes.size() &&
                              out.compare(out.size() - e.writes.size(), e.writes.size(), e.writes) == 0 &&
                              out[out.size() - e.writes.size() - 1] == '\n';
            EXPECT_TRUE(ends) << "the page says the game writes:\n" << e.writes << "its output ends:\n"
                              << out.substr(out.size() > 400 ? out.size() - 400 : 0) << p.run.err;
        }
        return files;
    }
};

struct ObjectRuntimePage : DocPages {};

TEST_F(ObjectRuntimePage, EveryGameOnThePageWritesWhatThePageSays)
{
    const std::string played = PlayPage("object-runtime.md", 9);
    // Every form the page teaches is in a game it played.
    for (const char* form : {"@@NewObject@@", "@@NewArray@@", "push.v member.", "pop.v.v member.", "push.v element.#0",
                             "pop.v.v element.#0", "call.v ", "@@script_ref@@", "@@This@@", "@@new@@", "@@throw@@",
                             "@@try_hook@@", "@@try_unhook@@", "@@finish_catch@@", "@@finish_finally@@", "push.i caught",
                             "@@ForInIterator@@", "@@ForInIteratorGetNext@@", "@@ForInIteratorDelete@@", "@@typeof@@",
                             "member.stringify", "member.parse", "member.sort"})
        EXPECT_NE(played.find(form), std::string::npos) << form;
}

struct AssemblyPage : DocPages {};

TEST_F(AssemblyPage, EveryGameOnThePageWritesWhatThePageSays)
{
    const std::string played = PlayPage("assembly.md", 5);
    for (const char* form : {"pushenv ", "popenv ", "call.i scr_clamp 3", "ret.v", ".line ", "self.arr[]",
                             "push.v *self.", "push.int32 ", "call.i draw_circle 4", "push.v builtin.score"})
        EXPECT_NE(played.find(form), std::string::npos) << form;
}

// The table of what each instruction takes and leaves, each row put to the
// runner's verifier through `datafile check`: the row's form between pushes
// of the types it takes and drops of the types it leaves must be taken, and
// one type changed anywhere (a near miss: an int32 where a bool is said, an
// int64 for a double) must be refused. And every instruction the page's
// table of instructions names has a row.
struct StackRow {
    std::string form;
    std::vector<std::vector<std::string>> takes;  // deepest first; each item's kinds ("int32 or bool")
    std::vector<std::string> leaves;              // deepest first
};

std::vector<std::string> TableCells(const std::string& line)
{
    std::vector<std::string> cells;
    std::string cell;
    for (size_t i = 1; i < line.size(); ++i) {
        if (line[i] != '|') {
            cell += line[i];
            continue;
        }
        const size_t a = cell.find_first_not_of(' '), b = cell.find_last_not_of(' ');
        cells.push_back(a == std::string::npos ? "" : cell.substr(a, b - a + 1));
        cell.clear();
    }
    return cells;
}

std::vector<std::string> SplitBy(const std::string& text, const std::string& by)
{
    std::vector<std::string> parts;
    if (text.empty()) return parts;
    size_t at = 0;
    for (size_t next; (next = text.find(by, at)) != std::string::npos; at = next + by.size())
        parts.push_back(text.substr(at, next - at));
    parts.push_back(text.substr(at));
    return parts;
}

// The rows of the table under `heading` (the lines from its header to the
// first line that is no row).
std::vector<std::vector<std::string>> TableUnder(const std::string& page, const std::string& heading)
{
    std::vector<std::vector<std::string>> rows;
    const size_t start = page.find("\n## " + heading + "\n");
    if (start == std::string::npos) return rows;
    std::istringstream in(page.substr(start + 1));
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (line.rfind("|", 0) != 0) {
            if (inside) break;
            continue;
        }
        if (inside && line.rfind("|---", 0) != 0) rows.push_back(TableCells(line));
        inside = true;
    }
    if (!rows.empty()) rows.erase(rows.begin());  // the header
    return rows;
}

std::string Unquoted(const std::string& cell) { return cell.size() >= 2 && cell[0] == '`' ? cell.substr(1, cell.size() - 2) : cell; }

// The assembly that leaves one item of a kind, and the one that drops it.
std::string PushOf(const std::string& kind, const std::string& label)
{
    static const std::map<std::string, std::string> pushes = {
        {"double", "push.d 1\n"},   {"float", "push.f 1\n"},      {"int32", "push.int32 1\n"}, {"int64", "push.int64 1\n"},
        {"bool", "push.bool true\n"}, {"string", "push.s \"a\"\n"}, {"variable", "push.v self.x\n"}};
    if (kind == "with-block") return "push.i 0\npushenv " + label + "\n" + label + ":\n";
    const auto found = pushes.find(kind);
    EXPECT_NE(found, pushes.end()) << kind;
    return found != pushes.end() ? found->second : "";
}

std::string DropOf(const std::string& kind, const std::string& label)
{
    static const std::map<std::string, std::string> drops = {
        {"double", "d"}, {"float", "f"}, {"int32", "i"}, {"int64", "l"}, {"bool", "b"}, {"string", "s"}, {"variable", "v"}};
    if (kind == "with-block") return label + ":\npopenv " + label + "\n";
    const auto found = drops.find(kind);
    EXPECT_NE(found, drops.end()) << kind;
    return found != drops.end() ? "popz." + found->second + "\n" : "";
}

// The kind a near miss puts in another's place.
std::string NearMiss(const std::string& kind)
{
    static const std::map<std::string, std::string> misses = {
        {"double", "int64"}, {"float", "int32"}, {"int32", "bool"}, {"int64", "double"}, {"bool", "int32"},
        {"string", "variable"}, {"variable", "double"}, {"with-block", "variable"}};
    return misses.at(kind);
}

// A probe: the pushes, the form (its label L right after it, or on it for
// popenv, which jumps back to its own loop), the drops from the top down.
std::string StackProbe(const StackRow& row, const std::vector<std::string>& takes, const std::vector<std::string>& leaves,
                  const std::string& name)
{
    std::string code;
    for (size_t i = 0; i < takes.size(); ++i) code += PushOf(takes[i], name + "_w" + std::to_string(i));
    const bool back = row.form.rfind("popenv", 0) == 0;
    std::string form = row.form;
    const size_t label = form.find(" L");
    if (label != std::string::npos) form.replace(label, 2, " " + name + "_at");
    code += (back ? name + "_at:\n" : "") + form + "\n" + (back || label == std::string::npos ? "" : name + "_at:\n");
    for (size_t i = leaves.size(); i-- > 0;) code += DropOf(leaves[i], name + "_d" + std::to_string(i));
    return code + "exit.i\n";
}

TEST_F(AssemblyPage, EveryInstructionTakesAndLeavesTheTypesThePageSays)
{
    std::ifstream file(std::string(DOCS_DIR "/assembly.md"), std::ios::binary);
    std::stringstream read;
    read << file.rdbuf();
    const std::string page = read.str();
    std::vector<StackRow> rows;
    for (const std::vector<std::string>& cells : TableUnder(page, "What each instruction takes and leaves")) {
        ASSERT_EQ(cells.size(), 3u);
        StackRow row{Unquoted(cells[0]), {}, SplitBy(cells[2], ", ")};
        for (const std::string& item : SplitBy(cells[1], ", ")) row.takes.push_back(SplitBy(item, " or "));
        rows.push_back(row);
    }
    ASSERT_GE(rows.size(), 40u) << "the table was not found";

    // Every instruction of the table of instructions has a row.
    std::set<std::string> named;
    for (const StackRow& row : rows) named.insert(row.form.substr(0, row.form.find_first_of(". ")));
    for (const std::vector<std::string>& cells : TableUnder(page, "Instructions")) {
        if (cells.back().find("small games do not need them") != std::string::npos) continue;
        for (const std::string& quoted : SplitBy(cells[0], "`")) {
            const std::string name = quoted.substr(0, quoted.find_first_of(". "));
            if (name.empty() || !std::islower(static_cast<unsigned char>(name[0])) || quoted.find('|') != std::string::npos ||
                name == "le" || name == "k0" || name == "k255" || name == "lt")
                continue;
            EXPECT_TRUE(named.count(name)) << name << " has no row of what it takes and leaves";
        }
    }

    // The probes as code entries of one game: good ones must pass, each near miss be refused.
    std::string code;
    std::vector<std::pair<std::string, std::string>> good, bad;  // entry name, what it shows
    auto add = [&](std::vector<std::pair<std::string, std::string>>& into, const std::string& name, const std::string& text,
                   const std::string& what) {
        code += std::string(code.empty() ? "" : ",\n") + R"({"name": ")" + name + R"(", "text": ")" + Escape(text) + "\"}";
        into.emplace_back(name, what + ":\n" + text);
    };
    for (size_t r = 0; r < rows.size(); ++r) {
        const StackRow& row = rows[r];
        const std::string base = "probe" + std::to_string(r);
        // Each kind of each item taken, the others at their first.
        std::vector<std::string> takes;
        for (const auto& kinds : row.takes) takes.push_back(kinds.front());
        add(good, base, StackProbe(row, takes, row.leaves, base), row.form);
        for (size_t i = 0; i < row.takes.size(); ++i) {
            for (size_t k = 1; k < row.takes[i].size(); ++k) {
                std::vector<std::string> other = takes;
                other[i] = row.takes[i][k];
                const std::string name = base + "_t" + std::to_string(i) + "_" + std::to_string(k);
                add(good, name, StackProbe(row, other, row.leaves, name), row.form + " taking " + other[i]);
            }
            std::vector<std::string> missed = takes;
            missed[i] = NearMiss(row.takes[i].front());
            if (row.takes[i].size() > 1) missed[i] = "double";
            const std::string name = base + "_mt" + std::to_string(i);
            add(bad, name, StackProbe(row, missed, row.leaves, name), row.form + " given " + missed[i] + " for item " + std::to_string(i));
        }
        for (size_t i = 0; i < row.leaves.size(); ++i) {
            std::vector<std::string> missed = row.leaves;
            missed[i] = NearMiss(row.leaves[i]);
            const std::string name = base + "_ml" + std::to_string(i);
            add(bad, name, StackProbe(row, takes, missed, name), row.form + " taken as leaving " + missed[i] + " at " + std::to_string(i));
        }
    }
    std::ofstream(dir / "game.json") << R"({"header": {"name": "probes", "room_order": [0]},
 "objects": [{"name": "obj_probe"}],
 "rooms": [{"name": "room_probe"}],
 "code": [)" << code << "]}\n";
    const Result build = Run(DATAFILE_PROGRAM, "build '" + (dir / "game.json").string() + "' -o '" + (dir / "game.win").string() + "'");
    ASSERT_EQ(build.status, 0) << build.err;
    const Result check = Run(DATAFILE_PROGRAM, "check '" + (dir / "game.win").string() + "'");
    std::set<std::string> refused;
    std::istringstream lines(check.err);
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find(": code.");
        if (at == std::string::npos) continue;
        const size_t start = at + 7;
        refused.insert(line.substr(start, line.find_first_of(" :", start) - start));
    }
    for (const auto& [name, what] : good) EXPECT_FALSE(refused.count(name)) << "refused: " << what << check.err;
    for (const auto& [name, what] : bad) EXPECT_TRUE(refused.count(name)) << "taken: " << what;
}

struct ManifestPage : DocPages {};

TEST_F(ManifestPage, EveryGameOnThePageWritesWhatThePageSays)
{
    const std::string played = PlayPage("manifest.md", 1);
    for (const char* form : {"\"glyphs\"", "\"shift\"", "\"offset\"", "call.i string_width 1"})
        EXPECT_NE(played.find(form), std::string::npos) << form;
}

}  // namespace
