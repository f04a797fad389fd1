// A whole windowed game that makes, plays, stops and frees every kind of
// run-time sound each step (streams, buffer sounds, play queues, emitters,
// sync groups, and a buffer sound over each network packet it receives),
// run by the runner program to its end. Under the sanitizers the program
// is checked too: the address checker and, at its end, the leak checker
// (nothing the game made may be left), or the thread checker (every field
// the audio threads share with the game thread).
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../support/child_process.h"
#include "../support/manifest_text.h"
#include "../support/window_required.h"
#include "manifest.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSteps = 90;

// Byte-code snippets: each value pushes one variable item.
std::string Num(double x) { return "push.d " + std::to_string(x) + "\nconv.d.v\n"; }
std::string Var(const std::string& name) { return "push.v self." + name + "\n"; }
std::string Str(const std::string& text) { return "push.s \"" + text + "\"\nconv.s.v\n"; }
std::string Set(const std::string& name, const std::string& value) { return value + "pop.v.v self." + name + "\n"; }
// Arguments are pushed last first.
std::string Call(const std::string& name, const std::vector<std::string>& args)
{
    std::string out;
    for (auto it = args.rbegin(); it != args.rend(); ++it) out += *it;
    return out + "call.i " + name + " " + std::to_string(args.size()) + "\n";
}
std::string Do(const std::string& name, const std::vector<std::string>& args) { return Call(name, args) + "popz.v\n"; }
std::string Show(const std::string& value) { return Do("show_debug_message", {value}); }
// Runs body when `name` compares with x (set.OP: ge, lt, eq, ...).
std::string When(const std::string& name, const char* op, double x, const std::string& body)
{
    static int labels = 0;
    const std::string skip = "skip" + std::to_string(labels++);
    return Var(name) + "push.d " + std::to_string(x) + "\nset." + op + ".d.v\nbf " + skip + "\n" + body + skip + ":\n";
}
std::string Joined(const std::string& a, const std::string& b)
{
    return a + Call("string", {b}) + "add.v.v\n";
}

// Sound 0 is an Ogg from memory; the stream is the same file beside the game.
std::string CreateCode(int port)
{
    std::string c;
    for (const char* name : {"sv", "s", "bs", "b", "q", "e", "g", "nbs", "srv"}) c += Set(name, Num(-1));
    c += Set("n", Num(0));
    c += Set("shown", Num(0));
    c += Set("qb", Call("buffer_create", {Num(6400), Num(0), Num(1)}));
    c += Do("buffer_fill", {Var("qb"), Num(0), Num(4), Num(3000), Num(6400)});
    // Kept to the end: a looping Ogg voice whose position is read each step,
    // and a sync group.
    c += Set("av", Call("audio_play_sound", {Num(0), Num(1), Num(1)}));
    c += Set("keep", Call("audio_create_sync_group", {Num(1)}));
    c += Do("audio_play_in_sync_group", {Var("keep"), Num(0), Num(0), Num(0)});
    c += Do("audio_start_sync_group", {Var("keep")});
    // The sync group overlay, drawn each frame, reads the group as it plays.
    c += Do("audio_sync_group_debug", {Var("keep")});
    // A server on the first free port from `port`, and a client of it.
    c += Set("p", Num(port));
    c += "find_port:\n";
    c += When("srv", "ge", 0, "b found_port\n");
    c += When("p", "ge", port + 20, "b found_port\n");
    c += Set("srv", Call("network_create_server", {Num(0), Var("p"), Num(4)}));
    c += Var("p") + "push.d 1\nadd.d.v\npop.v.v self.p\nb find_port\nfound_port:\n";
    c += Set("cli", Call("network_create_socket", {Num(0)}));
    c += Do("network_connect", {Var("cli"), Str("127.0.0.1"), Var("p") + "push.d 1\nsub.d.v\n"});
    c += Set("pb", Call("buffer_create", {Num(4), Num(0), Num(1)}));
    c += Do("buffer_write", {Var("pb"), Num(5), Num(0x40404040)});
    return c;
}

std::string StepCode()
{
    std::string c = Var("n") + "push.d 1\nadd.d.v\npop.v.v self.n\n";
    c += Do("audio_sound_get_track_position", {Var("av")});
    // A stream: the last one stopped and destroyed, a new one played.
    c += When("sv", "ge", 0, Do("audio_sound_get_track_position", {Var("sv")}) + Do("audio_stop_sound", {Var("sv")}));
    c += When("s", "ge", 0, Do("audio_destroy_stream", {Var("s")}));
    c += Set("s", Call("audio_create_stream", {Str("tone.ogg")}));
    c += Set("sv", Call("audio_play_sound", {Var("s"), Num(1), Num(1)}));
    // A buffer sound over a grow buffer, which cannot grow while it plays.
    c += When("bs", "ge", 0, Do("audio_free_buffer_sound", {Var("bs")}) + Do("buffer_delete", {Var("b")}));
    c += Set("b", Call("buffer_create", {Num(4800), Num(1), Num(1)}));
    c += Do("buffer_fill", {Var("b"), Num(0), Num(1), Num(200), Num(4800)});
    c += Set("bs", Call("audio_create_buffer_sound", {Var("b"), Num(1), Num(48000), Num(0), Num(4800), Num(0)}));
    c += Do("audio_play_sound", {Var("bs"), Num(1), Num(1)});
    c += Do("buffer_seek", {Var("b"), Num(0), Num(4800)});
    c += Set("w", Call("buffer_write", {Var("b"), Num(1), Num(9)}));
    c += When("n", "eq", 2, Show(Joined(Joined(Str("grow "), Var("w")) + Str(" size ") + "add.v.v\n",
                                        Call("buffer_get_size", {Var("b")}))));
    // A play queue of two buffers, the last one freed.
    c += When("q", "ge", 0, Do("audio_free_play_queue", {Var("q")}));
    c += Set("q", Call("audio_create_play_queue", {Num(4), Num(48000), Num(0)}));
    c += Do("audio_queue_sound", {Var("q"), Var("qb"), Num(0), Num(3200)});
    c += Do("audio_queue_sound", {Var("q"), Var("qb"), Num(3200), Num(3200)});
    c += Do("audio_play_sound", {Var("q"), Num(1), Num(0)});
    // An emitter; every other one is left to the end.
    c += Set("e", Call("audio_emitter_create", {}));
    c += Do("audio_emitter_position", {Var("e"), Var("n"), Num(0), Num(0)});
    c += Do("audio_play_sound_on", {Var("e"), Num(0), Num(0), Num(1)});
    c += Var("n") + "push.d 2\nmod.d.v\npush.d 0\nset.eq.d.v\nbf keep_emitter\n" + Do("audio_emitter_free", {Var("e")}) +
         "keep_emitter:\n";
    // A sync group, the last one destroyed.
    c += When("g", "ge", 0, Do("audio_sync_group_get_track_pos", {Var("g")}) + Do("audio_destroy_sync_group", {Var("g")}));
    c += Set("g", Call("audio_create_sync_group", {Num(1)}));
    c += Do("audio_play_in_sync_group", {Var("g"), Num(0), Num(0), Num(0)});
    c += Do("audio_start_sync_group", {Var("g")});
    c += Do("network_send_packet", {Var("cli"), Var("pb"), Num(4)});
    c += When("n", "ge", kSteps, Show(Str("done")) + Do("game_end", {}));
    return c;
}

// Each packet's buffer (lent for the event) made into a sound and played.
std::string NetworkingCode()
{
    std::string c = Set("t", Call("ds_map_find_value", {"push.v builtin.async_load\n", Str("type")}));
    std::string body = When("nbs", "ge", 0, Do("audio_free_buffer_sound", {Var("nbs")}));
    body += Set("nbs", Call("audio_create_buffer_sound", {Call("ds_map_find_value", {"push.v builtin.async_load\n", Str("buffer")}),
                                                          Num(1), Num(8000), Num(0), Num(0), Num(0)}));
    body += Do("audio_play_sound", {Var("nbs"), Num(1), Num(0)});
    body += When("shown", "ne", 1, Show(Joined(Str("packet sound "), Var("nbs"))) + Set("shown", Num(1)));
    return c + When("t", "eq", 3, body);
}

std::string Manifest(int port)
{
    auto code = [](const char* name, const std::string& text) {
        return std::string("{\"name\": \"") + name + "\", \"text\": \"" + ManifestText(text) + "\"}";
    };
    return std::string(R"({"header": {"name": "soundplay", "room_order": [0], "window": {"width": 64, "height": 64}},
 "options": {"flags": ["new_audio"]},
 "sounds": [{"name": "snd_tone", "kind": 102, "file": "tone.ogg"}],
 "objects": [{"name": "obj", "events": [{"type": "create", "code": "obj_create"}, {"type": "step", "code": "obj_step"},
   {"type": "other", "number": 68, "code": "obj_net"}]}],
 "rooms": [{"name": "room_only", "width": 64, "height": 64, "speed": 60, "instances": [{"object": "obj", "x": 0, "y": 0}]}],
 "code": [)") +
           code("obj_create", CreateCode(port)) + ",\n" + code("obj_step", StepCode()) + ",\n" +
           code("obj_net", NetworkingCode()) + "]}";
}

// A hostile game: every step it tries each way a buffer's block could move
// or go while a sound or queue plays it, stops and frees sounds, queues and
// emitters mid-play and uses them after, and makes sync groups past their
// bound; a room restart and a game restart fall in the middle.
std::string G(const std::string& name) { return "push.v global." + name + "\n"; }
std::string SetG(const std::string& name, const std::string& value) { return value + "pop.v.v global." + name + "\n"; }
std::string Inc(const std::string& name) { return Var(name) + "push.d 1\nadd.d.v\npop.v.v self." + name + "\n"; }
std::string WhenG(const std::string& name, const char* op, double x, const std::string& body)
{
    static int labels = 0;
    const std::string skip = "gskip" + std::to_string(labels++);
    return G(name) + "push.d " + std::to_string(x) + "\nset." + op + ".d.v\nbf " + skip + "\n" + body + skip + ":\n";
}
// Every `every` steps (at phase `at`) of the game's step count t.
std::string Every(int every, int at, const std::string& body)
{
    static int labels = 0;
    const std::string skip = "every" + std::to_string(labels++);
    return G("t") + "push.d " + std::to_string(every) + "\nmod.d.v\npush.d " + std::to_string(at) + "\nset.eq.d.v\nbf " +
           skip + "\n" + body + skip + ":\n";
}

// The size of a buffer: where its end is now.
std::string End(const std::string& buffer) { return Call("buffer_get_size", {Var(buffer)}); }

std::string HostileCreateCode()
{
    std::string c = Call("variable_global_exists", {Str("t")}) + "conv.v.b\nbt have_t\n" + SetG("t", Num(0)) + "have_t:\n";
    c += Set("b", Call("buffer_create", {Num(4800), Num(1), Num(1)}));
    c += Do("buffer_fill", {Var("b"), Num(0), Num(1), Num(200), Num(4800)});
    c += Set("bs", Call("audio_create_buffer_sound", {Var("b"), Num(1), Num(48000), Num(0), Num(4800), Num(0)}));
    c += Do("audio_play_sound", {Var("bs"), Num(1), Num(1)});
    c += Set("src", Call("buffer_create", {Num(20000), Num(0), Num(1)}));
    c += Do("buffer_fill", {Var("src"), Num(0), Num(1), Num(90), Num(20000)});
    c += Do("buffer_save", {Var("src"), Str("big.bin")});
    c += Set("text", Call("buffer_base64_encode", {Var("src"), Num(0), Num(20000)}));
    c += Set("qb", Call("buffer_create", {Num(96000), Num(1), Num(1)}));
    c += Do("buffer_fill", {Var("qb"), Num(0), Num(4), Num(3000), Num(96000)});
    // Bytes at the slowest rate: each half plays 48 s, longer than any run.
    c += Set("q", Call("audio_create_play_queue", {Num(1), Num(1000), Num(0)}));
    c += Do("audio_queue_sound", {Var("q"), Var("qb"), Num(0), Num(48000)});
    c += Do("audio_queue_sound", {Var("q"), Var("qb"), Num(48000), Num(48000)});
    c += Do("audio_play_sound", {Var("q"), Num(1), Num(0)});
    c += Set("groups", Call("ds_list_create", {}));
    c += Set("surf", Call("surface_create", {Num(64), Num(64)}));
    c += Set("g", Num(-1));
    c += Set("gs", Num(-1));
    return c;
}

std::string HostileStepCode()
{
    std::string c = G("t") + "push.d 1\nadd.d.v\npop.v.v global.t\n";
    // Every way to move or free the blocks a sound and a queue play from.
    // (None writes inside them: the mixer reads the bytes in place, so what
    // a game writes there meanwhile is its own race.)
    c += Do("buffer_resize", {Var("b"), Num(1e6)});
    c += Do("buffer_resize", {Var("b"), Num(2147483647.0)});
    c += Do("buffer_resize", {Var("b"), Num(16)});
    c += Do("buffer_seek", {Var("b"), Num(0), End("b")});
    c += Set("w", Call("buffer_write", {Var("b"), Num(5), Num(9)}));
    c += Do("buffer_fill", {Var("b"), End("b"), Num(1), Num(7), Num(100000)});
    c += Do("buffer_copy", {Var("src"), Num(0), Num(20000), Var("b"), Num(0)});
    c += Do("buffer_copy", {Var("src"), Num(0), Num(100), Var("b"), End("b") + "push.d 10\nsub.d.v\n"});
    c += Do("buffer_copy", {Var("src"), Num(0), Num(100), Var("b"), Num(2e9)});
    c += Do("buffer_load_ext", {Var("b"), Str("big.bin"), Num(0)});
    c += Do("buffer_load_partial", {Var("b"), Str("big.bin"), Num(0), Num(20000), Num(100)});
    c += Do("buffer_base64_decode_ext", {Var("b"), Var("text"), Num(0)});
    c += Do("buffer_set_surface", {Var("b"), Var("surf"), Num(0), Num(0), Num(0)});
    c += Do("buffer_delete", {Var("b")});
    c += Do("buffer_resize", {Var("qb"), Num(100)});
    c += Do("buffer_copy", {Var("src"), Num(0), Num(20000), Var("qb"), Num(90000)});
    c += Do("buffer_delete", {Var("qb")});
    c += WhenG("t", "eq", 3,
               Show(Joined(Joined(Joined(Str("kept "), Call("buffer_get_size", {Var("b")})) + Str(" ") + "add.v.v\n", Var("w")) +
                               Str(" ") + "add.v.v\n",
                           Call("buffer_get_size", {Var("qb")}))));
    // The sound freed as it plays: then its buffer may change, and a new sound plays the new block.
    c += Every(10, 5, Do("audio_free_buffer_sound", {Var("bs")}) +
                          Do("buffer_resize", {Var("b"), G("t") + "push.d 10\nmul.d.v\npush.d 4800\nadd.d.v\n"}) +
                          Do("buffer_fill", {Var("b"), Num(0), Num(1), Num(100), Num(0)}) +
                          Set("bs", Call("audio_create_buffer_sound", {Var("b"), Num(1), Num(48000), Num(0), Num(0), Num(0)})) +
                          Do("audio_play_sound", {Var("bs"), Num(1), Num(1)}));
    c += WhenG("t", "eq", 5, Show(Joined(Str("regrown "), Call("buffer_get_size", {Var("b")}))));
    // The queue fed, stopped with everything, fed again, freed and used after.
    c += Do("audio_queue_sound", {Var("q"), Var("qb"), Num(0), Num(48000)});
    c += Every(7, 3, Do("audio_stop_all", {}) + Do("audio_queue_sound", {Var("q"), Var("qb"), Num(48000), Num(48000)}) +
                         Do("audio_play_sound", {Var("q"), Num(1), Num(0)}));
    c += Every(11, 4, Do("audio_free_play_queue", {Var("q")}) + Do("audio_queue_sound", {Var("q"), Var("qb"), Num(0), Num(48000)}) +
                          Do("audio_free_play_queue", {Var("q")}) + Do("buffer_resize", {Var("qb"), Num(100000)}) +
                          Set("q", Call("audio_create_play_queue", {Num(1), Num(1000), Num(0)})) +
                          Do("audio_queue_sound", {Var("q"), Var("qb"), Num(0), Num(96000)}) +
                          Do("audio_play_sound", {Var("q"), Num(1), Num(0)}));
    c += WhenG("t", "eq", 4, Show(Joined(Str("queue freed "), Call("buffer_get_size", {Var("qb")}))));
    // Ranges far past the buffers' ends, and the queue's own buffer sounds
    // (their ids are guessable) freed under it now and then.
    for (const auto& [offset, length] : {std::pair{1e9, 10.0}, {0.0, 1e9}, {-5.0, 2147483647.0}, {2147483600.0, 100.0}}) {
        c += Do("audio_queue_sound", {Var("q"), Var("qb"), Num(offset), Num(length)});
        c += Do("audio_create_buffer_sound", {Var("b"), Num(1), Num(48000), Num(offset), Num(length), Num(0)});
    }
    std::string sweep = Set("i", Num(100000)) + "sweep_loop:\n" + When("i", "ge", 100040, "b sweep_end\n");
    sweep += Do("audio_free_buffer_sound", {Var("i")}) + Inc("i") + "b sweep_loop\nsweep_end:\n";
    sweep += Do("audio_play_sound", {Var("bs"), Num(1), Num(0)}) + Do("audio_sound_length", {Var("bs")});
    sweep += Do("audio_play_in_sync_group", {Var("g"), Var("bs"), Num(0), Num(0)});
    sweep += Set("bs", Call("audio_create_buffer_sound", {Var("b"), Num(1), Num(48000), Num(0), Num(0), Num(0)}));
    sweep += Do("audio_play_sound", {Var("bs"), Num(1), Num(1)});
    c += Every(13, 6, sweep);
    // An emitter freed while its sound plays, then used.
    c += Set("e", Call("audio_emitter_create", {}));
    c += Do("audio_play_sound_on", {Var("e"), Var("bs"), Num(1), Num(1)});
    c += Do("audio_play_sound_on", {Var("e"), Num(0), Num(1), Num(1)});
    c += Do("audio_emitter_free", {Var("e")});
    c += Do("audio_emitter_position", {Var("e"), Num(1e9), Num(-1e9), Num(0)});
    c += Do("audio_emitter_gain", {Var("e"), Num(0.5)});
    c += Do("audio_play_sound_on", {Var("e"), Num(0), Num(0), Num(1)});
    c += Do("audio_emitter_free", {Var("e")});
    c += Do("audio_emitter_free", {Num(1e9)});
    c += Do("audio_listener_position", {G("t"), Num(1e30), Num(0)});
    // Sync groups: last step's destroyed as they play (one holds a stream
    // destroyed at once), then used; now and then as many as can be made.
    c += When("g", "ge", 0, Do("audio_destroy_sync_group", {Var("g")}) + Do("audio_start_sync_group", {Var("g")}) +
                                Do("audio_play_in_sync_group", {Var("g"), Num(0), Num(0), Num(0)}) +
                                Do("audio_sync_group_get_track_pos", {Var("g")}) +
                                Do("audio_sync_group_is_playing", {Var("g")}) + Do("audio_stop_sync_group", {Var("g")}) +
                                Do("audio_destroy_sync_group", {Var("g")}));
    c += When("gs", "ge", 0, Do("audio_destroy_sync_group", {Var("gs")}));
    c += Do("audio_destroy_sync_group", {Num(1e9)});
    c += Do("audio_destroy_sync_group", {Num(32)});
    c += Set("g", Call("audio_create_sync_group", {Num(1)}));
    c += Do("audio_play_in_sync_group", {Var("g"), Num(0), Num(0), Num(0)});
    c += Do("audio_start_sync_group", {Var("g")});
    // The overlay draws the group each frame until it is destroyed under it.
    c += Do("audio_sync_group_debug", {Var("g")});
    c += Set("s", Call("audio_create_stream", {Str("tone.ogg")}));
    c += Set("gs", Call("audio_create_sync_group", {Num(0)}));
    c += Do("audio_play_in_sync_group", {Var("gs"), Var("s"), Num(0), Num(0)});
    c += Do("audio_start_sync_group", {Var("gs")});
    c += Do("audio_destroy_stream", {Var("s")});
    std::string many = Set("i", Num(0)) + Set("made", Num(0)) + Do("ds_list_clear", {Var("groups")}) + "make_loop:\n";
    many += When("i", "ge", 40, "b make_end\n");
    many += Set("k", Call("audio_create_sync_group", {Num(1)})) + Do("ds_list_add", {Var("groups"), Var("k")});
    many += When("k", "ge", 0, Inc("made") + Do("audio_play_in_sync_group", {Var("k"), Num(0), Num(0), Num(0)}) +
                                   Do("audio_start_sync_group", {Var("k")}));
    many += Inc("i") + "b make_loop\nmake_end:\n";
    many += Show(Joined(Str("sync made "), Var("made")));
    many += Set("i", Num(0)) + "free_loop:\n" + When("i", "ge", 40, "b free_end\n");
    many += Set("k", Call("ds_list_find_value", {Var("groups"), Var("i")}));
    many += Do("audio_pause_sync_group", {Var("k")}) + Do("audio_resume_sync_group", {Var("k")});
    many += Var("i") + "push.d 2\nmod.d.v\npush.d 0\nset.eq.d.v\nbf keep_playing\n" +
            Do("audio_stop_sync_group", {Var("k")}) + "keep_playing:\n";
    many += Do("audio_destroy_sync_group", {Var("k")});
    many += Inc("i") + "b free_loop\nfree_end:\n";
    c += Every(10, 8, many);
    c += WhenG("t", "eq", 20, Do("room_restart", {}));
    c += WhenG("t", "eq", 40, Do("game_restart", {}));
    c += WhenG("t", "ge", 60, Show(Str("done")) + Do("game_end", {}));
    return c;
}

std::string HostileManifest()
{
    auto code = [](const char* name, const std::string& text) {
        return std::string("{\"name\": \"") + name + "\", \"text\": \"" + ManifestText(text) + "\"}";
    };
    return std::string(R"({"header": {"name": "hostilesound", "room_order": [0], "window": {"width": 64, "height": 64}},
 "options": {"flags": ["new_audio"]},
 "sounds": [{"name": "snd_tone", "kind": 102, "file": "tone.ogg"}],
 "objects": [{"name": "obj", "events": [{"type": "create", "code": "obj_create"}, {"type": "step", "code": "obj_step"}]}],
 "rooms": [{"name": "room_only", "width": 64, "height": 64, "speed": 240, "instances": [{"object": "obj", "x": 0, "y": 0}]}],
 "code": [)") +
           code("obj_create", HostileCreateCode()) + ",\n" + code("obj_step", HostileStepCode()) + "]}";
}

// A port nobody listens on now (the game tries the next ones too).
int FreePort()
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 40000;
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(s);
    return port;
}

std::string ReadAll(const fs::path& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

struct GameRun {
    int status = -1;
    std::string out, errors;
};

// Builds the game beside the Ogg it streams and runs the runner program on it.
GameRun RunGame(const fs::path& dir, const std::string& manifest)
{
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(fs::path(AUDIO_FIXTURE_DIR) / "long_tone.ogg", dir / "tone.ogg");
    const std::vector<uint8_t> bytes = BuildDataFile(manifest, dir.string(), dir.string());
    std::ofstream(dir / "game.win", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const std::string command = std::string(RUNNER_PROGRAM) + " -noerrors -game '" + (dir / "game.win").string() + "' -output '" +
                                (dir / "out.txt").string() + "' >'" + (dir / "stdout.txt").string() + "' 2>'" +
                                (dir / "stderr.txt").string() + "'";
    GameRun run;
    run.status = child_process::Run(command, 300);
    run.out = ReadAll(dir / "out.txt");
    run.errors = ReadAll(dir / "stderr.txt");
    return run;
}

TEST(AudioGame, EveryRunTimeSoundMadeAndFreedEachStepToTheEnd)
{
    if (std::getenv("DISPLAY") == nullptr) SKIP_OR_FAIL_WITHOUT_WINDOW() << "no display for the game's window";
    const fs::path dir = fs::temp_directory_path() / ("audio_game_" + std::to_string(getpid()));
    const GameRun run = RunGame(dir, Manifest(FreePort()));
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << "status " << run.status << "\n" << run.errors;
    EXPECT_EQ(run.errors.find("Sanitizer"), std::string::npos) << run.errors;
    EXPECT_NE(run.out.find("grow -2 size 4800\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("packet sound 1000"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("done\n"), std::string::npos) << run.out;
    if (!HasFailure()) fs::remove_all(dir);
}

TEST(AudioGame, HostileGameNeverMovesOrFreesWhatASoundPlays)
{
    if (std::getenv("DISPLAY") == nullptr) SKIP_OR_FAIL_WITHOUT_WINDOW() << "no display for the game's window";
    const fs::path dir = fs::temp_directory_path() / ("audio_hostile_" + std::to_string(getpid()));
    const GameRun run = RunGame(dir, HostileManifest());
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << "status " << run.status << "\n" << run.errors;
    EXPECT_EQ(run.errors.find("Sanitizer"), std::string::npos) << run.errors;
    // Sizes of the played buffer and the queued one, and the growing write's answer.
    EXPECT_NE(run.out.find("kept 4800 -2 96000\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("regrown 4850\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("queue freed 100000\n"), std::string::npos) << run.out;
    // Each round of many groups made some and no more than the bound.
    size_t rounds = 0;
    for (size_t at = run.out.find("sync made "); at != std::string::npos; at = run.out.find("sync made ", at + 1)) {
        const int made = std::atoi(run.out.c_str() + at + 10);
        EXPECT_GT(made, 0);
        EXPECT_LE(made, 32);
        ++rounds;
    }
    EXPECT_GE(rounds, 5u) << run.out;
    EXPECT_NE(run.out.find("done\n"), std::string::npos) << run.out;
    if (!HasFailure()) fs::remove_all(dir);
}

}  // namespace
