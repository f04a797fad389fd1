-- game_code_bench's own program: the locals loop with acc and i fields of
-- the running instance's table.
dofile((arg[0]:match("^(.*/)") or "./") .. "game_run.lua")
local self = {id = 100001, x = 8.0, y = 8.0, acc = 0.0, i = 0}
run(function()
  self.acc, self.i = 0.0, 0
  while self.i < 10000000 do
    self.acc = self.acc + self.i * 0.5
    self.i = self.i + 1
  end
  return self.acc
end, 0.5 * (10000000 * 9999999 / 2))
