-- game_code_bench's other program: a million steps, each finding another
-- instance's table by its id and adding i * 0.5 to its acc.
dofile((arg[0]:match("^(.*/)") or "./") .. "game_run.lua")
local instances = {}
for id = 100001, 101002 do instances[id] = {id = id, x = 0.0, y = 0.0} end
run(function()
  local target = 100002
  instances[target].acc = 0.0
  for i = 0, 1000000 - 1 do
    local t = instances[target]
    t.acc = t.acc + i * 0.5
  end
  return instances[target].acc
end, 0.5 * (1000000 * 999999 / 2))
