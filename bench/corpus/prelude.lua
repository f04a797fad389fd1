-- The Lua side of the game-code corpus: the world a twin runs in (its
-- instances, the global scope) and the built-ins the corpus's programs
-- call, as the runner answers them. bench/game_corpus.py writes each twin
-- to load this first. Runs under luajit -joff and lua5.4.
G = {}
local strlib = string
host = {x = 0, y = 0, id = 0}
local by_object = {}
local steps = {}

-- The room's instances: {object, x, y} each, ids from 100001 in order.
function place(placed, objects)
  for o = 0, objects - 1 do by_object[o] = {} end
  for n, p in ipairs(placed) do
    local list = by_object[p[1]]
    list[#list + 1] = {x = p[2], y = p[3], id = 100000 + n, object_index = p[1]}
  end
end

-- A with-statement's instances: an object's, or the one instance given.
function scope(target)
  if type(target) == "table" then return {target} end
  return by_object[target]
end

function on_step(object, f) steps[object] = f end
function event_perform(self, kind, number) steps[self.object_index](self) end
function instance_find(object, n) return by_object[object][n + 1] end
function instance_number(object) return #by_object[object] end

local floor, sqrt, sin, cos, atan2 = math.floor, math.sqrt, math.sin, math.cos, math.atan2 or math.atan
local pi = math.pi
function idiv(a, b) local q = a / b; return q >= 0 and floor(q) or -floor(-q) end
if bit then
  band, bor, bxor, bshl, bshr, bnot = bit.band, bit.bor, bit.bxor, bit.lshift, bit.rshift, bit.bnot
else
  band, bor, bxor, bshl, bshr, bnot = load([[return
    function(a, b) return (a // 1 | 0) & (b // 1 | 0) end, function(a, b) return (a // 1 | 0) | (b // 1 | 0) end,
    function(a, b) return (a // 1 | 0) ~ (b // 1 | 0) end, function(a, b) return (a // 1 | 0) << (b // 1 | 0) end,
    function(a, b) return (a // 1 | 0) >> (b // 1 | 0) end, function(a) return ~(a // 1 | 0) end]])()
end

function point_distance(x1, y1, x2, y2) local dx, dy = x2 - x1, y2 - y1; return sqrt(dx * dx + dy * dy) end
function point_direction(x1, y1, x2, y2)
  local d = atan2(-(y2 - y1), x2 - x1) * 180 / pi
  if d < 0 then d = d + 360 end
  return d
end
function lengthdir_x(len, dir) return len * cos(dir * pi / 180) end
function lengthdir_y(len, dir) return -len * sin(dir * pi / 180) end
function dsin(d) return sin(d * pi / 180) end
function dcos(d) return cos(d * pi / 180) end
_G.abs, _G.sqrt, _G.floor = math.abs, math.sqrt, math.floor
function min(a, b) return a < b and a or b end
function max(a, b) return a > b and a or b end
function clamp(v, lo, hi) return v < lo and lo or (v > hi and hi or v) end
function sqr(v) return v * v end
function power(a, b) return a ^ b end
function sign(v) return v > 0 and 1 or (v < 0 and -1 or 0) end

function is_string(v) return type(v) == "string" end
function is_real(v) return type(v) == "number" end
-- string(): a whole number without decimals, else two.
function string(v)
  if type(v) == "string" then return v end
  if v == floor(v) then return ("%d"):format(v) end
  return ("%.2f"):format(v)
end
string_length = strlib.len
function string_char_at(s, i) return s:sub(i, i) end
function string_copy(s, i, n) return s:sub(i, i + n - 1) end
string_upper = strlib.upper
function string_pos(sub, s) return s:find(sub, 1, true) or 0 end
function ord(s) return s:byte(1) end
chr = strlib.char

-- ds maps and lists: handles into a table of tables.
local ds = {}
function ds_map_create() ds[#ds + 1] = {}; return #ds - 1 end
function ds_map_set(m, k, v) ds[m + 1][k] = v end
ds_map_add = ds_map_set
function ds_map_find_value(m, k) return ds[m + 1][k] end
function ds_map_exists(m, k) return ds[m + 1][k] ~= nil end
function ds_map_destroy(m) ds[m + 1] = false end
function ds_list_create() ds[#ds + 1] = {n = 0}; return #ds - 1 end
function ds_list_add(l, v) local t = ds[l + 1]; t[t.n] = v; t.n = t.n + 1 end
function ds_list_find_value(l, i) return ds[l + 1][i] end
function ds_list_size(l) return ds[l + 1].n end
ds_list_destroy = ds_map_destroy

function array_length_1d(a) return a[0] == nil and 0 or #a + 1 end

-- The object runtime's arrays: 0-based with their length in n.
function anew(items)
  local a = {n = #items}
  for i = 1, #items do a[i - 1] = items[i] end
  return a
end
function alen(a) return a.n end
function apush(a, v) a[a.n] = v; a.n = a.n + 1; return a.n end
function apop(a) local n = a.n - 1; local v = a[n]; a[n] = nil; a.n = n; return v end

-- Runs the program RUNS times, then prints the CPU seconds of one run and
-- its answer as the runner's side prints them.
function run(program, runs)
  local answer
  local start = os.clock()
  for _ = 1, runs do answer = program() end
  print(("corpus_time %.9f"):format((os.clock() - start) / runs))
  if type(answer) == "string" then print("corpus_answer " .. answer)
  else print(("corpus_answer %.6f"):format(answer)) end
end
