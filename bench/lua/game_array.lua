-- game_code_bench's array program: a million elements written in order
-- (k steps by 7919 modulo a million as in the scattered twin), then summed.
dofile((arg[0]:match("^(.*/)") or "./") .. "game_run.lua")
run(function()
  local a, k = {}, 0
  for i = 0, 1000000 - 1 do
    a[i + 1] = i
    k = (k + 7919) % 1000000
  end
  local sum = 0.0
  for i = 0, 1000000 - 1 do sum = sum + a[i + 1] end
  return sum
end, 1000000 * 999999 / 2)
