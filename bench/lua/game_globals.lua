-- game_code_bench's globals program: the locals loop with acc and i global.
dofile((arg[0]:match("^(.*/)") or "./") .. "game_run.lua")
run(function()
  acc, i = 0.0, 0
  while i < 10000000 do
    acc = acc + i * 0.5
    i = i + 1
  end
  return acc
end, 0.5 * (10000000 * 9999999 / 2))
