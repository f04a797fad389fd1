-- game_code_bench's target program: the other program's million steps with
-- the target instance's table found once, adding i * 0.5 to its acc.
dofile((arg[0]:match("^(.*/)") or "./") .. "game_run.lua")
local instances = {}
for id = 100001, 101002 do instances[id] = {id = id, x = 0.0, y = 0.0} end
run(function()
  local t = instances[100002]
  t.acc = 0.0
  for i = 0, 1000000 - 1 do
    t.acc = t.acc + i * 0.5
  end
  return t.acc
end, 0.5 * (1000000 * 999999 / 2))
