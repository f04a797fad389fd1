-- game_code_bench's locals program: acc += i * 0.5, ten million steps.
dofile((arg[0]:match("^(.*/)") or "./") .. "game_run.lua")
run(function()
  local acc = 0.0
  for i = 0, 10000000 - 1 do acc = acc + i * 0.5 end
  return acc
end, 0.5 * (10000000 * 9999999 / 2))
