-- game_code_bench's own_array program: the array program over a field of
-- the running instance's table, made anew each run.
dofile((arg[0]:match("^(.*/)") or "./") .. "game_run.lua")
local self = {id = 100001, x = 8.0, y = 8.0}
run(function()
  local k = 0
  self.a = {}
  for i = 0, 1000000 - 1 do
    self.a[i + 1] = i
    k = (k + 7919) % 1000000
  end
  local sum = 0.0
  for i = 0, 1000000 - 1 do sum = sum + self.a[i + 1] end
  return sum
end, 1000000 * 999999 / 2)
