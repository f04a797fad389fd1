#!/usr/bin/env python3
# gen.py OUT_DIR threads mode action end_at [async_action]
# action: end | restart | fatal | none | change
import json, sys, os
out, threads, mode, action, end_at = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], int(sys.argv[5])
async_action = sys.argv[6] if len(sys.argv) > 6 else ""
def call(name, args):  # args: list of asm lines pushing each (first arg last pushed)
    s = ""
    for a in reversed(args): s += a
    return s + f"call.i {name} {len(args)}\n"
num = lambda v: f"push.d {v}\nconv.d.v\n"
txt = lambda v: f"push.s \"{v}\"\nconv.s.v\n"
act = {
 "end": call("game_end", []) + "popz.v\n",
 "restart": call("hl_round", []) + "push.d 3\n" + "set.ge.d.v\nbf do_restart\n" + call("game_end", []) + "popz.v\nb after\ndo_restart:\n" + call("game_restart", []) + "popz.v\nafter:\n",
 "fatal": call("matrix_build_projection_perspective", [num(0), num(0), num(1), num(2)]) + "popz.v\n",
 "showerr": call("show_error", [txt("boom"), num(1)]) + "popz.v\n",
 "none": "",
 "change": call("hl_round", []) + "push.d 1\n" + "set.eq.d.v\nbf no_change\n" + call("kxg_player_run", [txt("b.win"), txt(""), num(0), num(0)]) + "popz.v\nb after_change\nno_change:\n" + call("game_end", []) + "popz.v\nafter_change:\n",
 "join": call("hl_join_now", []) + "popz.v\n",
 "crash": call("hl_crash", []) + "popz.v\n",
}
create = call("hl_start", [num(threads), num(mode)]) + "popz.v\n" + num(0) + "pop.v.v global.steps\nexit.i\n"
step = ("push.v global.steps\npush.d 1\nadd.d.v\npop.v.v global.steps\n"
        "push.v global.steps\n" + f"push.d {end_at}\n" + "set.eq.d.v\nbf skip\n" + act[action] + "skip:\nexit.i\n")
asyncev = "push.s \"n\"\nconv.s.v\npush.v self.async_load\ncall.i ds_map_find_value 2\npopz.v\n"
if async_action:
    asyncev += "push.v global.steps\n" + f"push.d {end_at}\n" + "set.ge.d.v\nbf askip\n" + act[async_action] + "askip:\n"
asyncev += "exit.i\n"
m = {
 "header": {"name": "hostile", "display_name": "hostile", "window": {"width": 64, "height": 64}, "room_order": [0]},
 "objects": [{"name": "obj_ctl", "events": [{"type": "create", "code": "c_create"}, {"type": "step", "code": "c_step"},
              {"type": "other", "number": 70, "code": "c_async"}]}],
 "rooms": [{"name": "room0", "width": 64, "height": 64, "speed": 60, "instances": [{"object": "obj_ctl", "x": 0, "y": 0}]}],
 "code": [{"name": "c_create", "text": create}, {"name": "c_step", "text": step}, {"name": "c_async", "text": asyncev}],
 "extensions": [{"name": "hostile", "files": [{"file": "libhostile.so", "final": "hl_stop", "functions": [
   {"name": "RegisterCallbacks", "id": 1, "args": ["real", "real", "real", "real"]},
   {"name": "hl_start", "id": 2, "args": ["real", "real"]},
   {"name": "hl_stop", "id": 3, "args": []},
   {"name": "hl_join_now", "id": 4, "args": []},
   {"name": "hl_posted", "id": 5, "args": []},
   {"name": "hl_round", "id": 6, "args": []},
   {"name": "hl_crash", "id": 7, "args": []}]}]}],
}
os.makedirs(out, exist_ok=True)
json.dump(m, open(os.path.join(out, "game.json"), "w"), indent=1)
