-- game_code_bench's array_scattered program: the i-th write goes to element
-- k, which steps by 7919 modulo a million; then the elements summed in order.
dofile((arg[0]:match("^(.*/)") or "./") .. "game_run.lua")
run(function()
  local a, k = {}, 0
  for i = 0, 1000000 - 1 do
    a[k + 1] = i
    k = (k + 7919) % 1000000
  end
  local sum = 0.0
  for i = 0, 1000000 - 1 do sum = sum + a[i + 1] end
  return sum
end, 1000000 * 999999 / 2)
