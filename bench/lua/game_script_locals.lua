-- game_code_bench's script_locals program: a million calls of a function of
-- four arguments and two locals.
dofile((arg[0]:match("^(.*/)") or "./") .. "game_run.lua")
local function sum4_locals(a, b, c, d)
  local x = a + b
  local y = c * d
  return x + y
end
run(function()
  local acc = 0.0
  for i = 0, 1000000 - 1 do acc = sum4_locals(acc, i, 0.5, 2) end
  return acc
end, 1000000 * 999999 / 2 + 1000000)
