-- The with program of interp_bench: per pass over 1,000 movers, each takes
-- its distance from the room's centre; past 300 it jumps to a random place,
-- else it moves by its speed; its name becomes the distance's whole part as
-- text and its count rises. Prints the CPU seconds of one pass (median of
-- 5 runs of 200 passes).
local sqrt, floor, random, tostring = math.sqrt, math.floor, math.random, tostring
local movers = {}
for i = 0, 999 do
  local id = 100001 + i
  movers[i + 1] = {x = (i % 40) * 25 + 12.0, y = math.floor(i / 40) * 30 + 15.0, vx = id % 7 - 3.0, vy = id % 5 - 2.0,
                   count = 0.0, name = ""}
end

local function pass()
  for i = 1, #movers do
    local t = movers[i]
    local dx, dy = t.x - 512, t.y - 384
    local d = sqrt(dx * dx + dy * dy)
    if d > 300 then
      t.x = random(0, 1023)
      t.y = random(0, 767)
    else
      t.x = t.x + t.vx
      t.y = t.y + t.vy
    end
    t.name = tostring(floor(d))
    t.count = t.count + 1
  end
end

local passes = 200
for _ = 1, 20 do pass() end
local runs = {}
for r = 1, 5 do
  local start = os.clock()
  for _ = 1, passes do pass() end
  runs[r] = (os.clock() - start) / passes
end
table.sort(runs)
print(runs[3], passes)
