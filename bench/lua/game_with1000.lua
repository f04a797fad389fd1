-- game_code_bench's with1000 program: 1,000 passes over 1,000 movers' tables,
-- each adding k * 0.5 to its v (k the pass); answers the sum of every v.
dofile((arg[0]:match("^(.*/)") or "./") .. "game_run.lua")
local movers = {}
for i = 1, 1000 do movers[i] = {id = 100002 + i, x = 0.0, y = 0.0, v = 0.0} end
run(function()
  for j = 1, #movers do movers[j].v = 0.0 end
  for k = 0, 999 do
    for j = 1, #movers do
      local t = movers[j]
      t.v = t.v + k * 0.5
    end
  end
  local total = 0.0
  for j = 1, #movers do total = total + movers[j].v end
  return total
end, 1000 * 0.5 * (1000 * 999 / 2))
