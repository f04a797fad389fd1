-- game_code_bench's grid_scattered program: the n-th write goes to cell
-- (k div 1000, k mod 1000), k stepping by 7919 modulo a million; then the
-- cells summed row by row.
dofile((arg[0]:match("^(.*/)") or "./") .. "game_run.lua")
local floor = math.floor
run(function()
  local g, k = {}, 0
  for n = 0, 1000000 - 1 do
    local r = floor(k / 1000)
    local row = g[r + 1]
    if not row then row = {}; g[r + 1] = row end
    row[k % 1000 + 1] = n
    k = (k + 7919) % 1000000
  end
  local sum = 0.0
  for r = 0, 999 do
    for c = 0, 999 do sum = sum + g[r + 1][c + 1] end
  end
  return sum
end, 1000000 * 999999 / 2)
