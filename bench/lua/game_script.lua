-- game_code_bench's script program: a million calls of a function of four
-- arguments without locals.
dofile((arg[0]:match("^(.*/)") or "./") .. "game_run.lua")
local function sum4(a, b, c, d) return a + b + c * d end
run(function()
  local acc = 0.0
  for i = 0, 1000000 - 1 do acc = sum4(acc, i, 0.5, 2) end
  return acc
end, 1000000 * 999999 / 2 + 1000000)
