-- game_code_bench's global_array program: the array_scattered program over
-- a global table, made anew each run.
dofile((arg[0]:match("^(.*/)") or "./") .. "game_run.lua")
run(function()
  local k = 0
  a = {}
  for i = 0, 1000000 - 1 do
    a[k + 1] = i
    k = (k + 7919) % 1000000
  end
  local sum = 0.0
  for i = 0, 1000000 - 1 do sum = sum + a[i + 1] end
  return sum
end, 1000000 * 999999 / 2)
